/*
 * Enables the clear button at once on a visible field, else through an event filter that waits for
 * the first Show event.
 */
#include "ui/Chrome/DeferredClearButton.h"

#include <QEvent>
#include <QLineEdit>

namespace quarn {

namespace {

class ClearButtonOnShow final : public QObject {
 public:
  // The field is the parent, so a filter whose field is never shown goes with it.
  explicit ClearButtonOnShow(QLineEdit* field) : QObject(field) { field->installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      static_cast<QLineEdit*>(watched)->setClearButtonEnabled(true);
      watched->removeEventFilter(this);
      // Deferred, since this object is still running its own eventFilter.
      deleteLater();
    }
    return false;
  }
};

}  // namespace

void enableClearButtonWhenShown(QLineEdit* field) {
  if (field->isVisible()) {
    field->setClearButtonEnabled(true);
    return;
  }
  new ClearButtonOnShow(field);
}

}  // namespace quarn
