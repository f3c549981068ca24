/*
 * Makes the buttons of a review and routes Return and Enter within it to the default one.
 */
#include "ui/Edits/ReviewControls.h"

#include <QBoxLayout>
#include <QShortcut>

namespace quarn::ReviewControls {

QPushButton* addButton(QBoxLayout* bar, const QString& title, const QString& toolTip, std::function<void()> action) {
  auto* button = new QPushButton(title);
  button->setToolTip(toolTip);
  // Only the default button answers Return, as in the review's own shortcut.
  button->setAutoDefault(false);
  // The button is also the connection's context, so the action is destroyed with it.
  QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] { action(); });
  bar->addWidget(button);
  return button;
}

void makeDefault(QPushButton* button, QWidget* scope) {
  button->setDefault(true);
  // Qt reports the main Return key and the keypad's Enter as different keys, so each needs a
  // shortcut.
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), scope);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, button, &QPushButton::click);
  }
}

}  // namespace quarn::ReviewControls
