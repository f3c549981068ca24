#pragma once
// The limits that bound Markdown rendering and the notices shown when a limit is reached. The
// defaults are the application's values; the lens, the reader view and the document session each
// carry a copy.
#include <cstdint>
#include <optional>
#include <string>

namespace quarn {

struct MarkdownRenderPolicy {
  // Largest document, in bytes, read and rendered as Markdown (and opened in the reading lens).
  int64_t maxReadingBytes = 8'388'608;
  // Most blocks a reader view renders.
  int64_t maxRenderedBlocks = 3'000;
  // Per-block size limit of a reader view.
  int64_t maxBlockChars = 20'000;

  // Shown for a document over the reading limit; the limit in whole MiB, rounded toward zero.
  std::string oversizeNotice() const;
  // Shown after the rendered blocks when there are more than maxRenderedBlocks; nothing otherwise.
  std::optional<std::string> truncationNotice(int64_t blockCount) const;

  friend bool operator==(const MarkdownRenderPolicy&, const MarkdownRenderPolicy&) = default;
};

}  // namespace quarn
