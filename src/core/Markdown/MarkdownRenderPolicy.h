#pragma once
// The limits that bound Markdown rendering and the notices shown when a limit is reached. The
// defaults are the application's values; the lens, the reader view and the document session each
// carry a copy.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Markdown/MarkdownBlock.h"

namespace quarn {

struct MarkdownRenderPolicy {
  // Largest document, in bytes, read and rendered as Markdown (and opened in the reading lens).
  int64_t maxReadingBytes = 8'388'608;
  // Most blocks a reader view renders, counted as renderedBlockCount counts them.
  int64_t maxRenderedBlocks = 3'000;
  // Per-block size limit of a reader view.
  int64_t maxBlockChars = 20'000;

  // Cells a reader view shows of all the tables of one text together. Qt paints every cell of the
  // table rows in view, at 15 to 35 us a cell, so a frame of the widest table this allows (two
  // rows of 1,000 columns) still takes well under 50 ms. Tables past it show the table notice.
  static constexpr int64_t kMaxTableCells = 2'000;
  // Columns a reader view shows of one table; a wider row shows its first ones and the table
  // notice. Qt walks every cell of each row in view when it paints, seen or not, so a header of
  // 100,000 cells made every frame take seconds.
  static constexpr int64_t kMaxTableColumns = kMaxTableCells / 2;

  // Shown for a document over the reading limit; the limit in whole MiB, rounded toward zero.
  std::string oversizeNotice() const;
  // Shown after the rendered blocks when there are more than maxRenderedBlocks; nothing otherwise.
  std::optional<std::string> truncationNotice(int64_t blockCount) const;

  // What blocks cost against maxRenderedBlocks: one for each heading, paragraph, code block, table,
  // HTML block, rule and empty quote, and one for each list item (its first paragraph or heading
  // shares the marker's line and costs nothing more), with the blocks inside items and quotes
  // counted the same way. So a long list costs what its lines cost, not one block.
  static int64_t renderedBlockCount(std::span<const MarkdownBlock> blocks);

  friend bool operator==(const MarkdownRenderPolicy&, const MarkdownRenderPolicy&) = default;
};

// What a reader is given of a text: the blocks it may show, and what all of the text's blocks
// count as MarkdownRenderPolicy::renderedBlockCount counts them (for the truncation notice), also
// when a parse for the reader's policy left some out.
struct MarkdownReading {
  std::vector<MarkdownBlock> blocks;
  int64_t blockCount = 0;

  MarkdownReading() = default;
  // Every block of a text.
  MarkdownReading(std::vector<MarkdownBlock> all)  // NOLINT(google-explicit-constructor): the whole text
      : blockCount(MarkdownRenderPolicy::renderedBlockCount(all)) {
    blocks = std::move(all);
  }
  MarkdownReading(std::vector<MarkdownBlock> shown, int64_t count) : blocks(std::move(shown)), blockCount(count) {}
};

}  // namespace quarn
