#pragma once
// How the document model answers line and byte questions. While a document is unedited its bytes
// are the provider's minus a hidden byte-order mark, and the provider's line index answers
// directly (pass-through). From the first edit on, the document is the pieces of a PieceTree: line
// feeds inside original pieces are found through the line index (which holds provider offsets),
// those inside added pieces through the add buffer's line-feed offsets, so nothing costs more
// than O(log pieces + log lines).
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "Model/AddBuffer.h"
#include "Model/ByteRange.h"
#include "Model/ContentProvider.h"
#include "Model/LineIndex.h"
#include "Model/PieceTree.h"
#include "Model/SaveSpan.h"

namespace quarn {

struct LineMetrics {
  PieceTree tree;
};

// The bytes of pieces. A copy shares the provider, the tree's nodes and the add buffer's storage,
// and is not affected by later changes to the original.
struct PieceByteGatherer {
  std::shared_ptr<ContentProvider> provider;
  LineMetrics metrics;
  AddBuffer addBuffer;

  // The bytes of a document range across pieces; stops at the first piece that comes up short.
  Bytes documentBytes(ByteRange in) const;
  // Copies document bytes from the offset into the buffer; returns how many (fewer when a read
  // came up short).
  int64_t gather(int64_t from, std::span<uint8_t> into) const;
  // The bytes of part of one piece (a local range).
  Bytes bytes(const Piece& piece, ByteRange localRange) const;
  int64_t copy(const Piece& piece, int64_t localOffset, std::span<uint8_t> into) const;
};

// The unedited document: the provider's bytes after the mark, lines from the line index.
class PassthroughLineMath {
 public:
  PassthroughLineMath(std::shared_ptr<ContentProvider> provider, std::shared_ptr<LineIndex> index, int64_t bomLength);

  int64_t documentLength() const { return documentLength_; }
  int64_t lineCount() const;
  int64_t displayLineCount() const;
  std::optional<int64_t> segmentStart(int64_t line) const;
  // The line's bytes without its line feed, as document offsets.
  std::optional<ByteRange> lineByteRange(int64_t line) const;
  int64_t newlinesBefore(int64_t documentOffset) const;
  Bytes documentBytes(ByteRange in) const;
  int64_t read(int64_t from, std::span<uint8_t> into) const;

  const std::shared_ptr<ContentProvider> provider;
  const std::shared_ptr<LineIndex> index;
  const int64_t bomLength;

 private:
  int64_t documentLength_;
};

// The edited document as pieces.
class PieceLineMath {
 public:
  PieceLineMath(std::shared_ptr<LineIndex> index, PieceByteGatherer gatherer);

  const PieceTree& tree() const { return gatherer.metrics.tree; }
  int64_t documentLength() const { return tree().byteCount(); }
  int64_t lineCount() const;
  std::optional<int64_t> segmentStart(int64_t line) const;
  std::optional<ByteRange> lineByteRange(int64_t line) const;
  int64_t newlinesBefore(int64_t documentOffset) const;
  // Line feeds in a local range of a piece.
  int64_t newlines(const Piece& piece, ByteRange localRange) const;
  std::vector<SaveSpan> saveSpans() const;
  // Removes the pieces with the ordinals of the range and puts the new ones in their place.
  void replacePieces(ByteRange ordinals, std::span<const Piece> with);
  Bytes documentBytes(ByteRange in) const { return gatherer.documentBytes(in); }
  int64_t read(int64_t from, std::span<uint8_t> into) const;

  const std::shared_ptr<LineIndex> index;
  PieceByteGatherer gatherer;

 private:
  // A line feed of the document and where it sits in its piece and its buffer.
  struct NewlineHit {
    Piece piece;
    int64_t pieceStart = 0;  // document offset of the piece
    int64_t ordinal = 0;     // among the document's line feeds
    int64_t ordinalInPiece = 0;
    int64_t sourceOrdinal = 0;  // among the line feeds of the index or of the add buffer
    int64_t documentOffset = 0;
  };
  std::optional<NewlineHit> newlineAt(int64_t ordinal) const;
  bool resolve(NewlineHit& hit) const;
  std::optional<int64_t> nextNewline(const NewlineHit& hit) const;
  bool lastByteIsNewline() const;
};

// Pass-through or pieces; the model switches to pieces once, on its first edit.
class LineMathBacking {
 public:
  explicit LineMathBacking(std::shared_ptr<const PassthroughLineMath> passthrough) : value_(std::move(passthrough)) {}
  explicit LineMathBacking(std::shared_ptr<PieceLineMath> pieces) : value_(std::move(pieces)) {}

  bool isPieces() const { return std::holds_alternative<std::shared_ptr<PieceLineMath>>(value_); }
  const PassthroughLineMath* passthrough() const;
  PieceLineMath* pieces() const;

  int64_t documentLength() const;
  int64_t lineCount() const;
  int64_t displayLineCount() const;
  std::optional<int64_t> segmentStart(int64_t line) const;
  std::optional<ByteRange> lineByteRange(int64_t line) const;
  int64_t newlinesBefore(int64_t documentOffset) const;
  Bytes documentBytes(ByteRange in) const;
  int64_t read(int64_t from, std::span<uint8_t> into) const;

 private:
  std::variant<std::shared_ptr<const PassthroughLineMath>, std::shared_ptr<PieceLineMath>> value_;
};

}  // namespace quarn
