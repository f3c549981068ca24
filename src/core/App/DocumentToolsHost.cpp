/*
 * Lets a tool stamp the editor and its undo revision before slow work and ask, before it applies
 * the result, whether the document is still the same, and works out the whole lines of a selection
 * and the folder of a document.
 */
#include "App/DocumentToolsHost.h"

#include "Editing/EditController.h"
#include "Model/PieceTableBuffer.h"
#include "platform/XDGDirectories.h"

namespace quarn {

DocumentEditStamp DocumentEditStamp::of(const std::shared_ptr<EditController>& controller) {
  return DocumentEditStamp{controller, controller ? controller->undo->revision() : 0};
}

bool DocumentEditStamp::stillHolds(const DocumentToolsHost& host) const {
  auto stamped = controller.lock();
  auto current = host.documentEditController();
  return stamped && !host.documentIsClosed() && current == stamped && current->undo->revision() == revision &&
         host.documentBuffer() != nullptr;
}

namespace DocumentTools {

std::optional<ByteRange> selectedLineByteRange(const PieceTableBuffer& buffer, const EditController& controller) {
  const Selection selection = controller.carets().primary;
  if (selection.isCaret()) return std::nullopt;
  const int64_t firstLine = buffer.position(selection.lower()).line;
  // The last selected byte decides, so a selection that ends at a line's start leaves that line
  // out: in "ab\ncd\nef", bytes 1 to 3 give the range 0 to 3, while 1 to 4 give 0 to 6.
  const int64_t lastLine = buffer.position(selection.upper() - 1).line;
  const int64_t start = buffer.byteOffset(firstLine);
  const int64_t end = lastLine + 1 >= buffer.lineCount() ? buffer.byteCount() : buffer.byteOffset(lastLine + 1);
  if (end < start) return std::nullopt;
  return ByteRange{start, end};
}

std::filesystem::path documentDirectory(const std::optional<std::filesystem::path>& fileURL) {
  if (fileURL) return fileURL->parent_path();
  return XDG::home().value_or("/");
}

}  // namespace DocumentTools

}  // namespace quarn
