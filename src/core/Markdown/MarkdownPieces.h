#pragma once
// Markdown that grows at its end (a streamed reply of the assistant), cut into pieces that what
// arrives later cannot change, so that each piece is parsed and laid out once. A piece ends at a
// blank line outside a code fence once it holds `pieceBytes`; text that runs on without such a
// line (one long list, paragraph or code block) is cut at a line end once the open rest reaches
// twice that, and a line longer than that inside itself, between words where it has any and never
// before a character that could open a block; a code fence open at a cut is closed there and opened
// again after it. A table, in quotes too, is cut between its rows before a piece holds more cells
// than a reader shows of one text (MarkdownRenderPolicy::kMaxTableCells): its header and delimiter rows are
// repeated after the cut, so that the rest is a table too, whose repeated header the reader leaves
// out (continuesTable). Each piece says how the text goes on after it, so that a reader can show a
// paragraph, code block or table cut in two as one (joins). Only the open rest, the tail, changes as text
// arrives, and it stays within a few times `pieceBytes`, as each piece does, so drawing either
// costs a bounded amount however long the reply grows. Line ends become LF as they arrive (also a
// CR LF pair split between appends).
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Markdown/MarkdownBlock.h"
#include "Markdown/MarkdownRenderPolicy.h"

namespace quarn {

class MarkdownPieces {
 public:
  static constexpr size_t kPieceBytes = 16 * 1024;

  // Where a piece was cut from the text after it.
  struct Seam {
    enum class Kind {
      // At a blank line: the next piece starts a block.
      block,
      // At the end of a line inside a block.
      lineEnd,
      // Inside a line: the next piece's first line goes on with this piece's last.
      inLine,
    };
    Kind kind = Kind::block;
    // Inside a code fence (closed in this piece and opened again in the next).
    bool inFence = false;
    // Between the rows of a table (whose header and delimiter rows begin the next piece again).
    bool inTable = false;

    friend bool operator==(const Seam&, const Seam&) = default;
  };
  struct Piece {
    std::string markdown;
    Seam seam;
  };

  explicit MarkdownPieces(size_t pieceBytes = kPieceBytes,
                          int64_t maxTableCells = MarkdownRenderPolicy::kMaxTableCells);

  // Adds text at the end.
  void append(std::string_view text);
  // The pieces sealed since the last call, in order; each is Markdown that stands on its own.
  std::vector<Piece> takeSealed();

  // Whether, in the whole text, the first of the `after` blocks goes on with the last of the
  // `before` blocks, the two having been parsed from pieces cut apart at `seam`: a paragraph or
  // code cut inside itself, at the same depth of block quotes on both sides.
  static bool joins(std::span<const MarkdownBlock> before, std::span<const MarkdownBlock> after, Seam seam);
  // Leaves out the header row that a piece after a cut inside a table begins with (its first block,
  // when that is a table): the piece before showed it.
  static void continuesTable(std::vector<MarkdownBlock>& blocks, Seam seamBefore);
  // The text after the last sealed piece.
  const std::string& tail() const { return tail_; }

 private:
  struct OpenFence {
    char marker;
    size_t length;
    // The line that opened it, without its line end; empty when too long to repeat.
    std::string line;
  };

  struct OpenTable {
    // Its header and delimiter rows, each with its line feed, to repeat after a cut; empty when
    // too long to repeat.
    std::string head;
    // Where its header row begins in the tail, and inside how many quotes.
    size_t headAt = 0;
    size_t depth = 0;
    // Its header's cells, its widest row's in the tail, and its rows in the tail, the header's
    // included.
    size_t headColumns = 0;
    size_t columns = 0;
    size_t rows = 1;
  };

  void appendSlice(std::string_view text);
  // The cells of a row of the open table, inside its quotes; nothing when the line is none.
  std::optional<std::string_view> rowOfTable(std::string_view line) const;
  // Before the line at scanned_ takes the tail's tables past the cell budget: seals before it, or
  // before the head of its table when other tables fill the tail; true when it sealed.
  bool sealForTableCells(std::string_view line);
  // The cells a reader lays out for the tail's tables with this many more.
  int64_t tableCells(size_t rows, size_t columns) const;
  // Looks at the complete lines not yet seen, sealing where a rule says so.
  void scanLines();
  // Seals the tail's first `end` bytes; a fence open there is closed in the piece and reopened in
  // the rest. `kind` tells whether `end` is a blank line's end, another line's end or inside a line.
  void seal(size_t end, Seam::Kind kind);

  const size_t pieceBytes_;
  std::string tail_;
  std::vector<Piece> sealed_;
  bool pendingCR_ = false;
  // The tail's complete lines up to here have been looked at.
  size_t scanned_ = 0;
  // The fence open at scanned_.
  std::optional<OpenFence> fence_;
  // The tail begins with this many bytes of a fence line repeated after a cut, which is no place
  // to cut again.
  size_t reopened_ = 0;
  // Where the open fence's first line of code begins in the tail: no place to cut either (the
  // piece would end in an empty code block).
  std::optional<size_t> fenceBody_;
  const int64_t maxTableCells_;
  std::optional<OpenTable> table_;
  // Where the open table's first body row begins in the tail: no place to cut (the piece would
  // end in a header alone).
  std::optional<size_t> tableBody_;
  // Where the last line scanned begins, when it may be a table's header row.
  std::optional<size_t> tableHead_;
  // The next line begins a block outside quotes and lists, as far as a table can tell.
  bool blockStart_ = true;
  // The quotes of the last line scanned.
  size_t lineDepth_ = 0;
  // The quotes of the HTML block open at scanned_, where no table begins.
  std::optional<size_t> html_;
  // Cells of the tables that ended in the tail.
  int64_t closedTableCells_ = 0;
};

}  // namespace quarn
