#include "ui/Clipboard/DesktopPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quarn {

void DesktopPasteboard::writePlainText(std::string text) {
  QString converted = QString::fromStdString(text);
  // A copy may be hundreds of megabytes: hold it once, not twice.
  std::string().swap(text);
  QGuiApplication::clipboard()->setText(converted, QClipboard::Clipboard);
}

}  // namespace quarn
