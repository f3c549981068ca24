#include "Markdown/MarkdownRenderPolicy.h"

namespace quarn {

std::string MarkdownRenderPolicy::oversizeNotice() const {
  return "This file is too large to render as markdown (over " + std::to_string(maxReadingBytes / 1'048'576) +
         " MB). Switch to the text lens to view it.";
}

std::optional<std::string> MarkdownRenderPolicy::truncationNotice(int64_t blockCount) const {
  if (blockCount <= maxRenderedBlocks) return std::nullopt;
  const int64_t hidden = blockCount - maxRenderedBlocks;
  return "\n\u2026 " + std::to_string(hidden) + " more block" + (hidden == 1 ? "" : "s") +
         " not shown \u2014 too large to render as markdown. Switch to the text lens to view all of it.";
}

}  // namespace quarn
