/*
 * Maps line numbers to byte ranges, offsets to line-feed counts and document ranges to bytes, for
 * a document held in one of two forms. The passthrough form is the provider's content without its
 * first bomLength bytes, so it mostly shifts offsets between document and line index. The piece
 * form first asks a tree which piece holds an offset or line feed, then asks that piece's source,
 * the line index or the add buffer, for the exact position. PieceByteGatherer reads bytes across
 * pieces, and LineMathBacking passes each query to the form it holds.
 */
#include "Model/LineMathBacking.h"

#include <algorithm>
#include <cassert>

namespace quarn {

// MARK: PieceByteGatherer

int64_t PieceByteGatherer::copy(const Piece& piece, int64_t localOffset, std::span<uint8_t> into) const {
  if (into.empty()) return 0;
  if (piece.source == BufferSource::add) return addBuffer.copyBytes(piece.start + localOffset, into);
  size_t got = provider->read(uint64_t(piece.start + localOffset), into);
  // A provider that reports more than was asked for must not raise the count past the span, since
  // gather() advances by it.
  return int64_t(std::min(got, into.size()));
}

Bytes PieceByteGatherer::bytes(const Piece& piece, ByteRange localRange) const {
  if (localRange.isEmpty()) return {};
  ByteRange source{piece.start + localRange.lower, piece.start + localRange.upper};
  if (piece.source == BufferSource::add) return addBuffer.bytes(source);
  Bytes got = provider->bytes({uint64_t(source.lower), uint64_t(source.upper)});
  // An overlong answer is cut to the range; a short one is handed on as it is, so callers must
  // check the size.
  if (got.size() > size_t(source.count())) got.resize(size_t(source.count()));
  return got;
}

// Locates the first piece once, then walks the pieces in document order. With pieces of 10 and 20
// bytes, 8 bytes from offset 7 are 3 from the first piece and 5 from the second. The result counts
// the leading bytes filled.
int64_t PieceByteGatherer::gather(int64_t from, std::span<uint8_t> into) const {
  const PieceTree& tree = metrics.tree;
  auto location = tree.locate(from);
  if (!location || into.empty()) return 0;
  int64_t ordinal = location->piece;
  int64_t local = location->localOffset;
  size_t done = 0;
  while (done < into.size() && ordinal < tree.pieceCount()) {
    const Piece& piece = tree.piece(ordinal);
    size_t n = size_t(std::min<int64_t>(piece.length - local, int64_t(into.size() - done)));
    int64_t got = copy(piece, local, into.subspan(done, n));
    done += size_t(got);
    // A short copy ends the walk: the next piece's bytes would otherwise land right behind the
    // gap, at the wrong document offsets.
    if (size_t(got) < n) break;
    ++ordinal;
    local = 0;
  }
  return int64_t(done);
}

Bytes PieceByteGatherer::documentBytes(ByteRange in) const {
  int64_t lower = std::max<int64_t>(in.lower, 0);
  int64_t upper = std::min(in.upper, metrics.tree.byteCount());
  if (upper <= lower) return {};
  Bytes out(size_t(upper - lower));
  // Drops the part that gather() could not fill, so a failed read shows as a shorter result.
  out.resize(size_t(gather(lower, out)));
  return out;
}

// MARK: PassthroughLineMath

PassthroughLineMath::PassthroughLineMath(std::shared_ptr<ContentProvider> provider, std::shared_ptr<LineIndex> index,
                                         int64_t bomLength)
    : provider(std::move(provider)),
      index(std::move(index)),
      bomLength(bomLength),
      documentLength_(int64_t(this->provider->byteCount()) - bomLength) {}

int64_t PassthroughLineMath::lineCount() const { return index->lineCount(); }

int64_t PassthroughLineMath::displayLineCount() const { return documentLength_ == 0 ? 1 : index->displayLineCount(); }

// A line starts one past the line feed that ends the line before it. With bomLength 3 and that
// line feed at content offset 12, the start is 12 + 1 - 3 = 10. There is no answer while the index
// does not know that line feed.
std::optional<int64_t> PassthroughLineMath::segmentStart(int64_t line) const {
  if (line <= 0) return 0;
  auto newline = index->newlineOffset(line - 1);
  if (!newline) return std::nullopt;
  return *newline + 1 - bomLength;
}

std::optional<ByteRange> PassthroughLineMath::lineByteRange(int64_t line) const {
  auto range = index->textByteRange(line);
  if (!range) return std::nullopt;
  return ByteRange{range->lower - bomLength, range->upper - bomLength};
}

int64_t PassthroughLineMath::newlinesBefore(int64_t documentOffset) const {
  return index->newlines(std::clamp<int64_t>(documentOffset, 0, documentLength_) + bomLength);
}

Bytes PassthroughLineMath::documentBytes(ByteRange in) const {
  int64_t lower = std::clamp<int64_t>(in.lower, 0, documentLength_);
  // The lower bound here is the clamped start, so a reversed range becomes empty instead of giving
  // a negative length.
  int64_t upper = std::clamp<int64_t>(in.upper, lower, documentLength_);
  if (upper == lower) return {};
  Bytes got = provider->bytes({uint64_t(lower + bomLength), uint64_t(upper + bomLength)});
  if (got.size() > size_t(upper - lower)) got.resize(size_t(upper - lower));
  return got;
}

int64_t PassthroughLineMath::read(int64_t from, std::span<uint8_t> into) const {
  from = std::max<int64_t>(from, 0);
  int64_t n = std::min<int64_t>(documentLength_ - from, int64_t(into.size()));
  // A start past the end makes n negative, so this check has to come before n is cast to size_t.
  if (n < 1) return 0;
  size_t got = provider->read(uint64_t(from + bomLength), into.first(size_t(n)));
  return std::min<int64_t>(int64_t(got), n);
}

// MARK: PieceLineMath

PieceLineMath::PieceLineMath(std::shared_ptr<LineIndex> index, PieceByteGatherer gatherer)
    : index(std::move(index)), gatherer(std::move(gatherer)) {}

int64_t PieceLineMath::newlines(const Piece& piece, ByteRange localRange) const {
  if (localRange.isEmpty()) return 0;
  int64_t lower = piece.start + localRange.lower;
  int64_t upper = piece.start + localRange.upper;
  // Pieces of the original hold content offsets already, so no bomLength shift is needed. One call
  // counts both ends under one lock, while the index may still be growing.
  if (piece.source == BufferSource::original) return index->newlinesIn({lower, upper});
  return gatherer.addBuffer.newlinesBelow(upper) - gatherer.addBuffer.newlinesBelow(lower);
}

// Answered from the line-feed positions rather than by reading the byte: no I/O, and it agrees
// with the counts the tree holds even when the provider fails.
bool PieceLineMath::lastByteIsNewline() const {
  const PieceTree& t = tree();
  if (t.isEmpty()) return false;
  const Piece& last = t.piece(t.pieceCount() - 1);
  return newlines(last, {last.length - 1, last.length}) == 1;
}

// A final line feed ends the last line and opens no other: "a\nb" and "a\nb\n" both count 2. The
// segment queries below still accept the empty line after a final line feed.
int64_t PieceLineMath::lineCount() const {
  if (documentLength() == 0) return 0;
  return tree().newlineCount() + (lastByteIsNewline() ? 0 : 1);
}

// The document offset of the line feed with the ordinal, and where it sits in its piece and its
// buffer, so that the next line feed of the same piece is found without another search.
std::optional<PieceLineMath::NewlineHit> PieceLineMath::newlineAt(int64_t ordinal) const {
  const PieceTree& t = tree();
  auto location = t.locateNewline(ordinal);
  if (!location) return std::nullopt;
  NewlineHit hit{t.piece(location->piece), location->bytesBefore, ordinal, ordinal - location->newlinesBefore, 0, 0};
  if (hit.piece.source == BufferSource::original) {
    // Turns the ordinal within the piece into one within the whole source. If 4 line feeds precede
    // the piece's start in the original, its third (ordinalInPiece 2) is number 6 there.
    hit.sourceOrdinal = index->newlines(hit.piece.start) + hit.ordinalInPiece;
  } else {
    hit.sourceOrdinal = gatherer.addBuffer.newlinesBelow(hit.piece.start) + hit.ordinalInPiece;
  }
  if (!resolve(hit)) return std::nullopt;
  return hit;
}

bool PieceLineMath::resolve(NewlineHit& hit) const {
  std::optional<int64_t> source;
  if (hit.piece.source == BufferSource::original) {
    source = index->newlineOffset(hit.sourceOrdinal);
  } else if (hit.sourceOrdinal < gatherer.addBuffer.newlineCount()) {
    source = gatherer.addBuffer.newlineAt(hit.sourceOrdinal);
  }
  // A position outside the piece means the source and the tree's counts disagree; it is refused
  // rather than turned into a wrong document offset.
  if (!source || *source < hit.piece.start || *source >= hit.piece.end()) return false;
  // For a piece that starts at 100 in its source and at 40 in the document, a line feed at source
  // offset 112 lies at 52.
  hit.documentOffset = hit.pieceStart + (*source - hit.piece.start);
  return true;
}

std::optional<int64_t> PieceLineMath::nextNewline(const NewlineHit& hit) const {
  if (hit.ordinalInPiece + 1 < hit.piece.newlineCount) {
    NewlineHit next = hit;
    ++next.ordinal;
    ++next.ordinalInPiece;
    ++next.sourceOrdinal;
    if (resolve(next)) return next.documentOffset;
  }
  // Taken after the piece's last line feed, and also when the quick step above could not be
  // resolved.
  auto next = newlineAt(hit.ordinal + 1);
  if (!next) return std::nullopt;
  return next->documentOffset;
}

std::optional<int64_t> PieceLineMath::segmentStart(int64_t line) const {
  if (line < 0) return std::nullopt;
  if (documentLength() == 0) return line == 0 ? std::optional<int64_t>(0) : std::nullopt;
  // N line feeds separate N + 1 segments, so line N is valid; after a final line feed it is empty
  // and starts at the document's length.
  if (line > tree().newlineCount()) return std::nullopt;
  if (line == 0) return 0;
  auto hit = newlineAt(line - 1);
  if (!hit) return std::nullopt;
  return hit->documentOffset + 1;
}

std::optional<ByteRange> PieceLineMath::lineByteRange(int64_t line) const {
  if (line < 0) return std::nullopt;
  if (documentLength() == 0) return line == 0 ? std::optional<ByteRange>(ByteRange{0, 0}) : std::nullopt;
  int64_t newlines = tree().newlineCount();
  if (line > newlines) return std::nullopt;
  std::optional<int64_t> end;
  int64_t start = 0;
  if (line == 0) {
    if (newlines > 0) {
      auto first = newlineAt(0);
      if (!first) return std::nullopt;
      end = first->documentOffset;
    }
  } else {
    auto previous = newlineAt(line - 1);
    if (!previous) return std::nullopt;
    start = previous->documentOffset + 1;
    // The segment after the last line feed has no end of its own and runs to the document's
    // length.
    if (line < newlines) {
      end = nextNewline(*previous);
      // The tree counts this line feed, so failing to place it gives no answer; falling through
      // would stretch the line to the document's end.
      if (!end) return std::nullopt;
    }
  }
  return ByteRange{start, end.value_or(documentLength())};
}

int64_t PieceLineMath::newlinesBefore(int64_t documentOffset) const {
  const PieceTree& t = tree();
  if (documentOffset <= 0) return 0;
  if (documentOffset >= documentLength()) return t.newlineCount();
  auto location = t.locate(documentOffset);
  if (!location) return 0;
  // Whole pieces before the offset are counted by the tree; only the piece it falls in needs a
  // count from its source.
  return t.newlinesBefore(location->piece) + newlines(t.piece(location->piece), {0, location->localOffset});
}

std::vector<SaveSpan> PieceLineMath::saveSpans() const {
  std::vector<SaveSpan> spans;
  for (const Piece& piece : tree().pieces()) {
    ByteRange range{piece.start, piece.end()};
    spans.push_back(piece.source == BufferSource::original ? SaveSpan::original(range) : SaveSpan::added(range));
  }
  return spans;
}

void PieceLineMath::replacePieces(ByteRange ordinals, std::span<const Piece> with) {
  PieceTree& t = gatherer.metrics.tree;
  // One piece giving way to one or more, as when it is split, goes to the tree as a single
  // replacement.
  if (ordinals.count() == 1 && !with.empty()) {
    t.replace(ordinals.lower, with);
    return;
  }
  // Replacing in place keeps the tree's shape; only the difference in count inserts or removes.
  int64_t removing = ordinals.count();
  int64_t common = std::min<int64_t>(removing, int64_t(with.size()));
  for (int64_t i = 0; i < common; ++i) t.replace(ordinals.lower + i, with[size_t(i)]);
  // The ordinal stays fixed because each removal moves the later pieces down by one. Putting 2
  // pieces in place of 3 at ordinal 5 replaces 5 and 6, then removes 7. At most one of this loop
  // and the next runs.
  for (int64_t i = common; i < removing; ++i) t.remove(ordinals.lower + common);
  for (int64_t i = common; i < int64_t(with.size()); ++i) t.insert(with[size_t(i)], ordinals.lower + i);
}

int64_t PieceLineMath::read(int64_t from, std::span<uint8_t> into) const {
  from = std::max<int64_t>(from, 0);
  int64_t n = std::min<int64_t>(documentLength() - from, int64_t(into.size()));
  if (n < 1) return 0;
  return gatherer.gather(from, into.first(size_t(n)));
}

// MARK: LineMathBacking

const PassthroughLineMath* LineMathBacking::passthrough() const {
  auto* p = std::get_if<std::shared_ptr<const PassthroughLineMath>>(&value_);
  return p ? p->get() : nullptr;
}

// The pointer is mutable although the backing is const: edits made through it reach every holder
// of the same shared object.
PieceLineMath* LineMathBacking::pieces() const {
  auto* p = std::get_if<std::shared_ptr<PieceLineMath>>(&value_);
  return p ? p->get() : nullptr;
}

// Both calls must return the same type, since decltype(auto) deduces one type for the function.
// The piece form is tried first; if it is absent, the passthrough form must be there, as it is
// dereferenced unchecked.
template <class F>
static decltype(auto) visitBacking(const LineMathBacking& backing, F&& f) {
  if (auto* p = backing.pieces()) return f(*p);
  return f(*backing.passthrough());
}

int64_t LineMathBacking::documentLength() const {
  return visitBacking(*this, [](const auto& m) { return m.documentLength(); });
}
int64_t LineMathBacking::lineCount() const {
  return visitBacking(*this, [](const auto& m) { return m.lineCount(); });
}
int64_t LineMathBacking::displayLineCount() const {
  // Unlike lineCount(), this includes the empty line after a final line feed: "a\n" gives 2 here
  // and 1 there, and an empty document gives 1 here and 0 there.
  if (auto* p = pieces()) return p->tree().newlineCount() + 1;
  return passthrough()->displayLineCount();
}
std::optional<int64_t> LineMathBacking::segmentStart(int64_t line) const {
  return visitBacking(*this, [&](const auto& m) { return m.segmentStart(line); });
}
std::optional<ByteRange> LineMathBacking::lineByteRange(int64_t line) const {
  return visitBacking(*this, [&](const auto& m) { return m.lineByteRange(line); });
}
int64_t LineMathBacking::newlinesBefore(int64_t documentOffset) const {
  return visitBacking(*this, [&](const auto& m) { return m.newlinesBefore(documentOffset); });
}
Bytes LineMathBacking::documentBytes(ByteRange in) const {
  return visitBacking(*this, [&](const auto& m) { return m.documentBytes(in); });
}
int64_t LineMathBacking::read(int64_t from, std::span<uint8_t> into) const {
  return visitBacking(*this, [&](const auto& m) { return m.read(from, into); });
}

}  // namespace quarn
