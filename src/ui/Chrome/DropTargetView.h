#pragma once
// The root of a document window's content: it takes one file dropped from a file manager and hands
// it to the window. Only the first dropped item counts, and a folder is refused.
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>

class QMimeData;

namespace quarn {

class DropTargetView : public QWidget {
  Q_OBJECT

 public:
  explicit DropTargetView(QWidget* parent = nullptr);

  std::function<void(const std::filesystem::path&)> onFileDropped;

  // The local file the drag carries: its first item, unless that is not a local file or is a
  // folder.
  static std::optional<std::filesystem::path> fileURL(const QMimeData* data);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

}  // namespace quarn
