#include "ui/Chrome/DropTargetView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>

namespace quarn {

DropTargetView::DropTargetView(QWidget* parent) : QWidget(parent) { setAcceptDrops(true); }

std::optional<std::filesystem::path> DropTargetView::fileURL(const QMimeData* data) {
  if (!data || !data->hasUrls()) return std::nullopt;
  const QList<QUrl> urls = data->urls();
  if (urls.isEmpty() || !urls.front().isLocalFile()) return std::nullopt;
  std::filesystem::path file(QFile::encodeName(urls.front().toLocalFile()).toStdString());
  if (file.empty()) return std::nullopt;
  // A path whose kind cannot be read is handed on: opening it reports what is wrong.
  std::error_code error;
  if (std::filesystem::is_directory(file, error)) return std::nullopt;
  return file;
}

namespace {

// A drag of a file is offered the copy; anything else is refused, so no copy cursor shows.
void offerCopy(QDragMoveEvent* event) {
  if (DropTargetView::fileURL(event->mimeData()) && (event->possibleActions() & Qt::CopyAction)) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace

void DropTargetView::dragEnterEvent(QDragEnterEvent* event) { offerCopy(event); }

void DropTargetView::dragMoveEvent(QDragMoveEvent* event) { offerCopy(event); }

void DropTargetView::dropEvent(QDropEvent* event) {
  std::optional<std::filesystem::path> file = fileURL(event->mimeData());
  if (!file) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  if (onFileDropped) onFileDropped(*file);
}

}  // namespace quarn
