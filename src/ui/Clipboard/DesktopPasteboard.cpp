#include "ui/Clipboard/DesktopPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace quarn {

void DesktopPasteboard::writePlainText(std::string text) {
  QString converted = QString::fromStdString(text);
  // A copy may be hundreds of megabytes: hold it once, not twice.
  std::string().swap(text);
  QGuiApplication::clipboard()->setText(converted, QClipboard::Clipboard);
}

std::optional<std::string> DesktopPasteboard::readPlainText() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  if (!data || !data->hasText()) return std::nullopt;
  return data->text().toStdString();
}

}  // namespace quarn
