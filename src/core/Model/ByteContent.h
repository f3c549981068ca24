#pragma once
// Bytes of a document held by value or by provenance. Edits record what they removed as a
// ByteContent: a short range is copied, a long one is kept as the pieces that held it (ranges of
// the original content and of the append-only add buffer), so deleting gigabytes reads nothing
// and undoing it puts the same pieces back. Copies of a ByteContent share their storage. Content
// held by reference can also be copied later, off the interface thread, from then on being a copy.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "Model/ByteRange.h"
#include "Model/Piece.h"

namespace quarn {

// What pieces are read from: one baseline of one document (its provider and its add buffer). The
// document model makes a new source whenever it adopts new content, so pieces taken from an older
// baseline are recognised as foreign and never re-inserted as if they were current.
class PieceSource {
 public:
  virtual ~PieceSource() = default;
  // Copies the piece's bytes from `offset` (counted from the piece's start) into the buffer and
  // returns how many were copied; fewer when the bytes cannot be read.
  virtual int64_t read(const Piece& piece, int64_t offset, std::span<uint8_t> into) const = 0;
};

class ByteContent {
 public:
  ByteContent() = default;
  // A plain copy converts implicitly, so call sites can pass bytes where content is expected.
  ByteContent(Bytes bytes);  // NOLINT(google-explicit-constructor)
  static ByteContent byReference(std::shared_ptr<const PieceSource> source, std::vector<Piece> pieces);

  int64_t count() const { return count_; }
  bool isEmpty() const { return count_ == 0; }
  // Held by its pieces and not copied since.
  bool isByReference() const { return source_ != nullptr && copy() == nullptr; }
  const std::shared_ptr<const PieceSource>& source() const { return source_; }
  std::span<const Piece> pieces() const;
  // The copied bytes; empty for content held by reference.
  const Bytes& copiedBytes() const;

  // Copies bytes from `from` into the buffer; returns how many were copied (fewer when the source
  // cannot deliver them).
  int64_t read(int64_t from, std::span<uint8_t> into) const;
  // Every byte in one array, or fewer when the source fails. For contents known to be small.
  Bytes bytes() const;

  // For content held by reference, a function that reads it from its pieces, a chunk at a time,
  // and hands the copy in, on any thread, once: from then on this content and every copy of it is
  // a copy (it reads, compares and is put back as one, and outlives the baseline its pieces came
  // from). It holds the content only weakly and stops once nobody holds it; content that cannot be
  // read whole stays held by reference. Nothing for copied content.
  std::function<void()> laterCopy(int64_t chunk = 1'048'576) const;

  // Same bytes, compared chunk by chunk for content held by reference.
  friend bool operator==(const ByteContent& a, const ByteContent& b);

 private:
  struct Pieces {
    std::vector<Piece> pieces;
    std::vector<int64_t> starts;  // content offset of each piece
  };
  // The copy of content held by reference, handed in once by its later copy.
  struct LaterCopy {
    std::mutex lock;
    std::shared_ptr<const Bytes> bytes;
  };
  // The bytes copied at once or later; none while held by reference only.
  const Bytes* copy() const;

  std::shared_ptr<const Bytes> copied_;
  std::shared_ptr<LaterCopy> later_;
  std::shared_ptr<const PieceSource> source_;
  std::shared_ptr<const Pieces> pieces_;
  int64_t count_ = 0;
};

}  // namespace quarn
