#pragma once
// A window for the palette and the quick pick to float over, shown and active, with a text view
// that holds the focus before a panel opens.
#include <QAction>
#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <string>
#include <vector>

#include "ui/Commands/PickerPanel.h"
#include "ui/TextRecorder.h"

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

// The texts a row is drawn with by the panel's own delegate, on a device of the given resolution,
// joined in drawing order: a title cut short shows up as its start and an ellipsis.
inline QString paintedRow(const PickerPanel& panel, int row, int dpi) {
  const QListView& list = panel.list();
  QStyleOptionViewItem option;
  option.initFrom(list.viewport());
  option.widget = &list;
  option.rect = QRect(0, 0, list.viewport()->width(), PickerPanel::kRowHeight);
  TextRecorder recorder({option.rect.width(), option.rect.height()}, dpi);
  QPainter painter(&recorder);
  list.itemDelegate()->paint(&painter, option, list.model()->index(row, 0));
  painter.end();
  return recorder.texts().join(QString());
}

// Titles as short as a word, and as long as the commands' longest, that fit a panel's row.
inline const std::vector<std::string> kShortAndLongTitles{"N",
                                                          "T",
                                                          "New",
                                                          "Open…",
                                                          "Close",
                                                          "Save As…",
                                                          "Go to Line…",
                                                          "Cut",
                                                          "Undock Shell",
                                                          "Dock Inspector",
                                                          "Toggle Comment",
                                                          "Move Performance to Left",
                                                          "Revert to Saved"};
// A 13-point title at 10, 13, 17.3, 21.7 and 26 pixels.
inline const std::vector<int> kResolutions{55, 72, 96, 120, 144};

}  // namespace quarn::test
