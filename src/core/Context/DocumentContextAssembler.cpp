/*
 * Builds the chat context from one document source and the project metadata. The source is the
 * selection if there is one; otherwise it is built from the enclosing node, or the visible lines
 * when no node is given. It goes to the budgeted assembler ahead of the metadata.
 */
#include "Context/DocumentContextAssembler.h"

#include <algorithm>

#include "Context/ContextAssembler.h"
#include "Context/ContextSource.h"

namespace quarn {

std::string DocumentContextRequest::untitledDocumentLabel(uint64_t windowNumber) {
  return "an untitled document (#" + std::to_string(windowNumber) + ")";
}

std::optional<ByteRange> DocumentContextAssembler::visibleRange(const TextBuffer& buffer, int64_t topLine) {
  const int64_t lines = buffer.lineCount();
  // The inner max keeps the upper bound at 0 for a line count of 0, since clamp needs ordered
  // bounds. With 10 lines, topLine 50 gives first 9 and last 10, so the range ends at the byte
  // count.
  const int64_t first = std::clamp<int64_t>(topLine, 0, std::max<int64_t>(lines - 1, 0));
  const int64_t last = std::min(first + kVisibleLines, lines);
  const ByteRange range{buffer.byteOffset(first), last >= lines ? buffer.byteCount() : buffer.byteOffset(last)};
  if (range.isEmpty()) return std::nullopt;
  return range;
}

ChatContext DocumentContextAssembler::assemble(const DocumentContextRequest& request) const {
  if (!request.buffer) return {};
  const std::shared_ptr<DocumentByteReader> reader = request.buffer;
  std::optional<SelectionContextSource> selection;
  std::optional<EnclosingNodeContextSource> node;
  if (request.selection) {
    selection.emplace(reader, *request.selection);
  } else {
    // The visible lines are worked out only when they may be needed.
    node.emplace(reader, request.enclosingNode,
                 request.enclosingNode ? std::nullopt : visibleRange(*request.buffer, request.topLine));
  }
  ProjectMetadataContextSource project;
  project.activePath = request.activePath;
  project.language = request.language;
  project.openPaths = request.openPaths;

  // Exactly one of the two optionals was filled above, so node holds a value whenever selection
  // does not.
  const ContextSource* documentSource = selection ? static_cast<const ContextSource*>(&*selection) : &*node;
  ChatContext context;
  context.chunks = ContextAssembler{request.budgetBytes}.assemble({documentSource, &project});
  context.system = kSystemPrompt;
  context.documentLabel = request.documentLabel;
  return context;
}

}  // namespace quarn
