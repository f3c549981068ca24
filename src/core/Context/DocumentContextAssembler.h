#pragma once
// The context of one document window: the selection, else the innermost structure node around the
// caret, else the 60 lines from the top of the screen; then the file's path, its language and the
// other open files with what the budget leaves. Two line-offset lookups and at most the budget's
// bytes read, however large the document.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Context/ContextChunk.h"
#include "Model/PieceTableBuffer.h"

namespace quarn {

// What a document window knows when it asks for context.
struct DocumentContextRequest {
  std::shared_ptr<PieceTableBuffer> buffer;
  // The primary selection, only when it is not empty.
  std::optional<ByteRange> selection;
  // The first line on screen, 0-based.
  int64_t topLine = 0;
  // The innermost structure node around the caret (only without a selection).
  std::optional<ByteRange> enclosingNode;
  // The document's file path.
  std::optional<std::string> activePath;
  // The name of its language, as the window's type pill shows it.
  std::optional<std::string> language;
  // The file paths of every window that has a file, in window order, this one included.
  std::vector<std::string> openPaths;
  // The file path, or untitledDocumentLabel of the window for an untitled document.
  std::optional<std::string> documentLabel;
  int64_t budgetBytes = 0;

  // "an untitled document (#<number>)", with a number unique to the window.
  static std::string untitledDocumentLabel(uint64_t windowNumber);
};

// What the chat is handed. With no chunks, no system prompt and no label it is the empty context
// (no document window).
struct ChatContext {
  std::vector<ContextChunk> chunks;
  std::optional<std::string> system;
  std::optional<std::string> documentLabel;

  friend bool operator==(const ChatContext&, const ChatContext&) = default;
};

struct DocumentContextAssembler {
  static constexpr const char* kSystemPrompt = "You are an assistant inside the Quarn text editor. Be concise.";
  // What the chat panel and the selection rewrite ask with.
  static constexpr int64_t kDefaultBudgetBytes = 12288;
  static constexpr int64_t kVisibleLines = 60;

  // The empty context when the request has no buffer.
  ChatContext assemble(const DocumentContextRequest& request) const;

  // The lines [topLine, topLine + 60) of the document as far as they exist (topLine lowered to the
  // last line); to the end of the document when they reach it; nothing when that is empty.
  static std::optional<ByteRange> visibleRange(const TextBuffer& buffer, int64_t topLine);
};

}  // namespace quarn
