/*
 * Counts what a tree of blocks costs to show and words the notices for text past the limits.
 * truncationNotice compares the limit with a count of the kind renderedBlockCount makes by
 * descending into lists and quotes.
 */
#include "Markdown/MarkdownRenderPolicy.h"

#include <algorithm>
#include <variant>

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

int64_t MarkdownRenderPolicy::renderedBlockCount(std::span<const MarkdownBlock> blocks) {
  int64_t count = 0;
  for (const MarkdownBlock& block : blocks) {
    if (auto* list = std::get_if<MarkdownBlock::List>(&block.value)) {
      for (const std::vector<MarkdownBlock>& item : list->items) {
        const bool sharesMarkerLine =
            !item.empty() && (std::holds_alternative<MarkdownBlock::Paragraph>(item.front().value) ||
                              std::holds_alternative<MarkdownBlock::Heading>(item.front().value));
        // A leading paragraph or heading is skipped because the 1 for the marker already covers
        // it: an item with a paragraph and a code block counts 1 + 1 = 2, and an empty item counts
        // 1.
        count += 1 + renderedBlockCount(std::span(item).subspan(sharesMarkerLine ? 1 : 0));
      }
    } else if (auto* quote = std::get_if<MarkdownBlock::Blockquote>(&block.value)) {
      // The floor of 1 also covers a quote that holds only an empty list, which counts 0.
      count += std::max<int64_t>(renderedBlockCount(quote->blocks), 1);
    } else {
      ++count;
    }
  }
  return count;
}

}  // namespace quarn
