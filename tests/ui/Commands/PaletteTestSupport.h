#pragma once
// A window for the palette and the quick pick to float over, shown and active, with a text view
// that holds the focus before a panel opens.
#include <QAction>
#include <QApplication>
#include <QListView>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <string>
#include <vector>

#include "ui/Commands/PickerPanel.h"

namespace quarn::test {

struct PanelHost {
  PanelHost() {
    window.resize(900, 600);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(editor);
    window.show();
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    editor->setFocus();
  }

  QWidget window;
  QPlainTextEdit* editor = new QPlainTextEdit;
};

inline std::vector<std::string> listed(const PickerPanel& panel) {
  std::vector<std::string> rows;
  const QAbstractItemModel& model = *panel.list().model();
  for (int row = 0; row < model.rowCount(); ++row) rows.push_back(model.index(row, 0).data().toString().toStdString());
  return rows;
}

}  // namespace quarn::test
