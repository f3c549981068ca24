#include "Model/ByteContent.h"

#include <algorithm>
#include <cstring>

namespace quarn {

namespace {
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
    if (piece.length <= 0) continue;
    held->starts.push_back(total);
    held->pieces.push_back(piece);
    total += piece.length;
  }
  if (total == 0) return content;
  content.source_ = std::move(source);
  content.pieces_ = std::move(held);
  content.count_ = total;
  return content;
}

std::span<const Piece> ByteContent::pieces() const {
  if (!pieces_) return {};
  return pieces_->pieces;
}

const Bytes& ByteContent::copiedBytes() const { return copied_ ? *copied_ : kNoBytes; }

int64_t ByteContent::read(int64_t from, std::span<uint8_t> into) const {
  if (from < 0 || from >= count_ || into.empty()) return 0;
  int64_t want = std::min<int64_t>(int64_t(into.size()), count_ - from);
  if (copied_) {
    std::memcpy(into.data(), copied_->data() + from, size_t(want));
    return want;
  }
  const auto& starts = pieces_->starts;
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
  if (copied_) return *copied_;
  Bytes out(static_cast<size_t>(count_));
  out.resize(size_t(read(0, out)));
  return out;
}

bool operator==(const ByteContent& a, const ByteContent& b) {
  if (a.count_ != b.count_) return false;
  if (a.count_ == 0) return true;
  if (a.copied_ && b.copied_) return *a.copied_ == *b.copied_;
  if (a.source_ && a.source_ == b.source_ && a.pieces_->pieces == b.pieces_->pieces) return true;
  Bytes left(size_t(std::min(a.count_, kCompareChunk)));
  Bytes right(left.size());
  for (int64_t offset = 0; offset < a.count_; offset += kCompareChunk) {
    int64_t want = std::min(kCompareChunk, a.count_ - offset);
    std::span<uint8_t> l(left.data(), size_t(want));
    std::span<uint8_t> r(right.data(), size_t(want));
    if (a.read(offset, l) != want || b.read(offset, r) != want) return false;
    if (std::memcmp(l.data(), r.data(), size_t(want)) != 0) return false;
  }
  return true;
}

}  // namespace quarn
