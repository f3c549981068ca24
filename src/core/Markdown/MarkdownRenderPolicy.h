#pragma once
// The limits that bound Markdown rendering, and the notices shown when one is reached. The
// defaults are the application's values.
#include <cstdint>
#include <optional>
#include <string>

namespace quarn {

struct MarkdownRenderPolicy {
  // Largest document, in bytes, that is read and rendered as Markdown.
  int64_t maxReadingBytes = 8'388'608;
  // Most top-level blocks a reader renders.
  int64_t maxRenderedBlocks = 3'000;
  // Per-block size limit of a reader.
  int64_t maxBlockChars = 20'000;

  // Shown instead of a document over the reading limit; the limit in whole MiB, rounded down.
  std::string oversizeNotice() const;
  // Shown after the rendered blocks when a document has more than maxRenderedBlocks.
  std::optional<std::string> truncationNotice(int64_t blockCount) const;

  friend bool operator==(const MarkdownRenderPolicy&, const MarkdownRenderPolicy&) = default;
};

}  // namespace quarn
