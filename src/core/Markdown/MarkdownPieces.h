#pragma once
// Markdown that grows at its end (a streamed reply of the assistant), cut into pieces that what
// arrives later cannot change, so that each piece is parsed and laid out once. A piece ends at a
// blank line outside a code fence once it holds `pieceBytes`; text that runs on without such a
// line (one long list, paragraph or code block) is cut at a line end once the open rest reaches
// twice that, and a line longer than that inside itself, between words where it has any and never
// before a character that could open a block; a code fence open at a cut is closed there and opened
// again after it. Each piece says how the text goes on after it, so that a reader can show a
// paragraph or code block cut in two as one (joins). Only the open rest, the tail, changes as text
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

    friend bool operator==(const Seam&, const Seam&) = default;
  };
  struct Piece {
    std::string markdown;
    Seam seam;
  };

  explicit MarkdownPieces(size_t pieceBytes = kPieceBytes);

  // Adds text at the end.
  void append(std::string_view text);
  // The pieces sealed since the last call, in order; each is Markdown that stands on its own.
  std::vector<Piece> takeSealed();

  // Whether, in the whole text, the first of the `after` blocks goes on with the last of the
  // `before` blocks, the two having been parsed from pieces cut apart at `seam`: a paragraph or
  // code cut inside itself, at the same depth of block quotes on both sides.
  static bool joins(std::span<const MarkdownBlock> before, std::span<const MarkdownBlock> after, Seam seam);
  // The text after the last sealed piece.
  const std::string& tail() const { return tail_; }

 private:
  struct OpenFence {
    char marker;
    size_t length;
    // The line that opened it, without its line end; empty when too long to repeat.
    std::string line;
  };

  void appendSlice(std::string_view text);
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
};

}  // namespace quarn
