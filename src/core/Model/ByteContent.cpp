/*
 * Represents a byte sequence either by its own copy or by pieces read from a source on demand,
 * with the same reading and comparing for both. Content by reference also has a slot that the task
 * from laterCopy can fill; copy looks there under the lock, and once it is filled, reads no longer
 * go to the source. The length is fixed when the content is made, and a failing source shows up as
 * a short read.
 */
#include "Model/ByteContent.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quarn {

namespace {
// Gives copiedBytes something lasting to return a reference to when there is no copy.
const Bytes kNoBytes;
constexpr int64_t kCompareChunk = 65536;
}  // namespace

ByteContent::ByteContent(Bytes bytes) : count_(int64_t(bytes.size())) {
  if (!bytes.empty()) copied_ = std::make_shared<const Bytes>(std::move(bytes));
}

ByteContent ByteContent::byReference(std::shared_ptr<const PieceSource> source, std::vector<Piece> pieces) {
  ByteContent content;
  auto held = std::make_shared<Pieces>();
  int64_t total = 0;
  for (const Piece& piece : pieces) {
    // Dropping empty pieces keeps the starts strictly ascending, so each offset belongs to exactly
    // one piece.
    if (piece.length <= 0) continue;
    held->starts.push_back(total);
    held->pieces.push_back(piece);
    total += piece.length;
  }
  if (total == 0) return content;
  content.source_ = std::move(source);
  content.pieces_ = std::move(held);
  content.later_ = std::make_shared<LaterCopy>();
  content.count_ = total;
  return content;
}

// The pointer outlives the lock because the task fills the slot at most once and this content
// holds the slot.
const Bytes* ByteContent::copy() const {
  if (copied_) return copied_.get();
  if (!later_) return nullptr;
  std::lock_guard guard(later_->lock);
  return later_->bytes.get();
}

std::function<void()> ByteContent::laterCopy(int64_t chunk) const {
  if (!isByReference() || !later_) return {};
  // Weak references let the content go while the task is waiting or between chunks, and the task
  // then stops.
  return [source = std::weak_ptr(source_), pieces = std::weak_ptr(pieces_), later = std::weak_ptr(later_),
          count = count_, chunk = std::max<int64_t>(chunk, 1)] {
    Bytes bytes;
    try {
      bytes.resize(size_t(count));
    } catch (const std::bad_alloc&) {
      // The slot stays empty, and the content goes on reading from its source.
      return;
    }
    for (int64_t at = 0; at < count;) {
      // The pieces as long as someone holds the content; a chunk's read holds them.
      ByteContent held;
      // held gets no later_, so its read goes to the pieces rather than to a slot.
      held.source_ = source.lock();
      held.pieces_ = pieces.lock();
      held.count_ = count;
      if (!held.source_ || !held.pieces_ || later.expired()) return;
      const int64_t want = std::min(chunk, count - at);
      // A short read abandons the copy, so a partial one never reaches the slot.
      if (held.read(at, std::span(bytes.data() + at, size_t(want))) != want) return;
      at += want;
    }
    if (std::shared_ptr<LaterCopy> slot = later.lock()) {
      std::lock_guard guard(slot->lock);
      // The first task to finish wins, since readers may already hold a pointer to its bytes.
      if (!slot->bytes) slot->bytes = std::make_shared<const Bytes>(std::move(bytes));
    }
  };
}

std::span<const Piece> ByteContent::pieces() const {
  if (!pieces_) return {};
  return pieces_->pieces;
}

const Bytes& ByteContent::copiedBytes() const {
  const Bytes* bytes = copy();
  return bytes ? *bytes : kNoBytes;
}

int64_t ByteContent::read(int64_t from, std::span<uint8_t> into) const {
  if (from < 0 || from >= count_ || into.empty()) return 0;
  int64_t want = std::min<int64_t>(int64_t(into.size()), count_ - from);
  if (const Bytes* bytes = copy()) {
    std::memcpy(into.data(), bytes->data() + from, size_t(want));
    return want;
  }
  const auto& starts = pieces_->starts;
  // The first start is 0 and from is not negative, so the subtraction cannot go below 0. With
  // starts 0, 10 and 25, offset 12 gives index 1 and a local offset of 2.
  size_t index = size_t(std::upper_bound(starts.begin(), starts.end(), from) - starts.begin()) - 1;
  int64_t done = 0;
  while (done < want && index < starts.size()) {
    const Piece& piece = pieces_->pieces[index];
    int64_t local = from + done - starts[index];
    int64_t take = std::min(want - done, piece.length - local);
    int64_t got = source_->read(piece, local, into.subspan(size_t(done), size_t(take)));
    done += std::max<int64_t>(got, 0);
    if (got < take) break;  // a failed read ends the content here
    ++index;
  }
  return done;
}

Bytes ByteContent::bytes() const {
  if (const Bytes* bytes = copy()) return *bytes;
  Bytes out(static_cast<size_t>(count_));
  // Cuts the result to the bytes that could be read.
  out.resize(size_t(read(0, out)));
  return out;
}

bool operator==(const ByteContent& a, const ByteContent& b) {
  if (a.count_ != b.count_) return false;
  if (a.count_ == 0) return true;
  const Bytes* left = a.copy();
  const Bytes* right = b.copy();
  if (left && right) return *left == *right;
  // The same pieces of the same source are equal without reading a byte. Differing pieces may
  // still hold equal bytes, so those go on to the comparison by chunks.
  if (a.source_ && a.source_ == b.source_ && a.pieces_->pieces == b.pieces_->pieces) return true;
  Bytes leftChunk(size_t(std::min(a.count_, kCompareChunk)));
  Bytes rightChunk(leftChunk.size());
  for (int64_t offset = 0; offset < a.count_; offset += kCompareChunk) {
    int64_t want = std::min(kCompareChunk, a.count_ - offset);
    std::span<uint8_t> l(leftChunk.data(), size_t(want));
    std::span<uint8_t> r(rightChunk.data(), size_t(want));
    // Content that cannot be read in full compares as unequal.
    if (a.read(offset, l) != want || b.read(offset, r) != want) return false;
    if (std::memcmp(l.data(), r.data(), size_t(want)) != 0) return false;
  }
  return true;
}

}  // namespace quarn
