/*
 * Holds an editable document as a list of pieces over unchanged original content and a growing add
 * buffer. Reads go through backing_, which passes straight through to the provider until the first
 * edit and answers from the piece tree afterwards. An edit checks isEditable, calls ensureEdited
 * to switch the backing, changes the tree, then marks the content changed and settles whether the
 * next insertion may extend the same piece. A background line index supplies the original's
 * line-feed count, so editing waits for it to finish. The baseline's identity ties saved pieces
 * and content references to the provider they were taken from.
 */
#include "Model/PieceTableBuffer.h"

#include <algorithm>
#include <limits>

#include "Encoding/UTF8Decoding.h"
#include "Model/UTF8BOM.h"

namespace quarn {

namespace {

// Providers count bytes in unsigned 64 bits, while document offsets are signed; a larger count
// would turn negative in the cast.
constexpr uint64_t kLargestOffset = uint64_t(std::numeric_limits<int64_t>::max());

bool isContinuation(uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

// Bytes a sequence with this lead byte needs; 0 for a byte that cannot lead one.
size_t sequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  // C0 and C1 could only begin overlong forms, and bytes above F4 would pass U+10FFFF, so neither
  // counts as a lead.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// A line cut at the length limit may end inside a character: drop the partial character instead of
// showing a replacement character that is not in the file.
void dropCutCharacter(Bytes& bytes) {
  size_t n = bytes.size();
  // Three bytes back are enough, since a cut character of at most four bytes lacks at least one.
  // Text ending in E2 82 finds E2 at back = 2, needs 3 and loses both bytes; a complete character
  // at the end stays.
  for (size_t back = 1; back <= std::min<size_t>(3, n); ++back) {
    uint8_t byte = bytes[n - back];
    if (isContinuation(byte)) continue;
    size_t needed = sequenceLength(byte);
    if (needed > back) bytes.resize(n - back);
    return;
  }
}

}  // namespace

// MARK: Opening

PieceTableBuffer::PieceTableBuffer(std::shared_ptr<ContentProvider> provider, int64_t chunkSize,
                                   std::shared_ptr<CallbackScheduler> scheduler, size_t addBlockSize)
    : provider_(std::move(provider)),
      chunkSize_(chunkSize),
      addBlockSize_(addBlockSize),
      scheduler_(scheduler ? std::move(scheduler) : std::make_shared<MainQueueScheduler>()) {
  uint64_t count = provider_->byteCount();
  if (count > kLargestOffset) throw OpenError(kTooLargeMessage);
  if (chunkSize < 1) throw OpenError(kBadChunkSizeMessage);
  sourceByteCount_ = int64_t(count);
  bomLength_ = UTF8BOM::length(*provider_);
  availability_ = dynamic_cast<OriginalByteAvailability*>(provider_.get());
  // The token must exist before startIndex, whose progress callback holds it weakly. Once the
  // token is released or replaced, a late report finds nothing to lock and is dropped.
  token_ = std::make_shared<Token>(Token{this});
  startIndex();
}

// Shares the provider and the index but copies the gatherer, so that each buffer edits its own
// tree. It does not go through startIndex, which is where ownsIndex_ is set, because the index
// belongs to the source buffer.
PieceTableBuffer::PieceTableBuffer(SnapshotOf source)
    : provider_(source.buffer.provider_),
      availability_(source.buffer.availability_),
      sourceByteCount_(source.buffer.sourceByteCount_),
      chunkSize_(source.buffer.chunkSize_),
      addBlockSize_(source.buffer.addBlockSize_),
      scheduler_(source.buffer.scheduler_),
      index_(source.buffer.index_),
      bomLength_(source.buffer.bomLength_),
      pieceMath_(std::make_shared<PieceLineMath>(source.buffer.index_, source.buffer.pieceMath_->gatherer)),
      isDirty_(source.buffer.isDirty_),
      progressive_(source.buffer.progressive_),
      residency_(source.buffer.residency_),
      token_(std::make_shared<Token>(Token{this})),
      baseline_(source.buffer.baseline_) {
  // A backing over pieces must point at this buffer's own copy of the math; the source's backing
  // would go on showing the source's edits.
  backing_ = source.buffer.backing_->isPieces() ? LineMathBacking(pieceMath_) : *source.buffer.backing_;
}

// Continues an existing index over a longer provider. It does not check the byte count itself, so
// grown does that first; index_ is left null when the old index cannot be continued.
PieceTableBuffer::PieceTableBuffer(std::shared_ptr<ContentProvider> provider, int64_t chunkSize,
                                   std::shared_ptr<CallbackScheduler> scheduler, size_t addBlockSize,
                                   LineIndex& continued)
    : provider_(std::move(provider)),
      sourceByteCount_(int64_t(provider_->byteCount())),
      chunkSize_(chunkSize),
      addBlockSize_(addBlockSize),
      scheduler_(std::move(scheduler)) {
  bomLength_ = UTF8BOM::length(*provider_);
  availability_ = dynamic_cast<OriginalByteAvailability*>(provider_.get());
  token_ = std::make_shared<Token>(Token{this});
  startIndex(&continued);
}

std::shared_ptr<PieceTableBuffer> PieceTableBuffer::grown(const PieceTableBuffer& from,
                                                          std::shared_ptr<ContentProvider> provider) {
  // With fewer than three old bytes the growth itself could complete a byte-order mark: EF BB
  // followed by a new BF would hide bytes that were visible before.
  if (!provider || provider->byteCount() > kLargestOffset || from.sourceByteCount_ < 3) return nullptr;
  try {
    // The mark lies in the bytes that stayed.
    if (UTF8BOM::length(*provider) != from.bomLength_) return nullptr;
    auto buffer = std::shared_ptr<PieceTableBuffer>(
        new PieceTableBuffer(std::move(provider), from.chunkSize_, from.scheduler_, from.addBlockSize_, *from.index_));
    return buffer->index_ ? buffer : nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Only the buffer that started the index stops it; a snapshot going away must not end the work its
// source still waits for.
PieceTableBuffer::~PieceTableBuffer() {
  if (ownsIndex_) index_->cancel();
}

void PieceTableBuffer::startIndex(LineIndex* continued) {
  std::weak_ptr<Token> weak = token_;
  auto progress = [weak](const LineIndex::Progress& report) {
    if (auto token = weak.lock()) token->buffer->handleIndexProgress(report);
  };
  if (continued) {
    index_ = continued->continuing(provider_, chunkSize_, scheduler_, progress);
    if (!index_) return;
  } else {
    index_ = LineIndex::make(provider_, chunkSize_, scheduler_, progress);
  }
  ownsIndex_ = true;
  // The backings come before start, because a progress report reaches handleIndexProgress, which
  // uses backing_ and pieceMath_.
  installBackings();
  index_->start();
}

void PieceTableBuffer::installBackings() {
  // A new object for each provider: baselines are compared by pointer, so pieces and content taken
  // before a rebaseline no longer match.
  baseline_ = std::make_shared<const Baseline>();
  pieceMath_ = std::make_shared<PieceLineMath>(index_, PieceByteGatherer{provider_, {}, AddBuffer(addBlockSize_)});
  backing_ = LineMathBacking(std::make_shared<const PassthroughLineMath>(provider_, index_, bomLength_));
  progressive_ = std::dynamic_pointer_cast<ProgressiveByteSource>(provider_);
  residency_ = inDocumentCoordinates(progressive_, bomLength_);
}

void PieceTableBuffer::handleIndexProgress(const LineIndex::Progress& report) {
  // The piece goes in before the callback runs, so a listener told of the finish already finds it
  // in the tree. The callback is copied first, so it may replace onIndexProgress_ while it runs.
  if (report.finished) installOriginalPiece();
  if (auto callback = onIndexProgress_) callback(report);
}

// Runs on the finished report and again before the first edit: the piece's line-feed count is
// only right once the index is complete.
void PieceTableBuffer::installOriginalPiece() {
  // The backing is asked first because an edited document whose text was all deleted also has an
  // empty tree, and the original must not come back into it. The second test makes a repeated call
  // do nothing.
  if (backing_->isPieces() || !pieceMath_->tree().isEmpty()) return;
  int64_t length = sourceByteCount_ - bomLength_;
  if (length < 1) return;
  pieceMath_->gatherer.metrics.tree =
      PieceTree({Piece{BufferSource::original, bomLength_, length, index_->newlineCount()}});
}

void PieceTableBuffer::ensureEdited() {
  if (backing_->isPieces()) return;
  // The original piece goes in before the switch, since installOriginalPiece returns at once when
  // the backing is already pieces. A snapshot taken while indexing gets its piece here, as
  // finished reports go to the source's token.
  installOriginalPiece();
  backing_ = LineMathBacking(pieceMath_);
}

void PieceTableBuffer::rebaseline(std::shared_ptr<ContentProvider> provider) {
  uint64_t count = provider->byteCount();
  if (count > kLargestOffset) throw OpenError(kTooLargeMessage);
  // Both the size check and the mark's length are settled before any member changes, so an
  // exception from either leaves the current content in place.
  int64_t bomLength = UTF8BOM::length(*provider);
  index_->cancel();
  provider_ = std::move(provider);
  availability_ = dynamic_cast<OriginalByteAvailability*>(provider_.get());
  sourceByteCount_ = int64_t(count);
  bomLength_ = bomLength;
  coalesce_.reset();
  isDirty_ = false;
  contentChanged();
  // Replacing the token cuts off reports of the old index that are still queued; otherwise they
  // would be taken for reports of the new one.
  token_ = std::make_shared<Token>(Token{this});
  startIndex();
}

std::shared_ptr<DocumentByteReader> PieceTableBuffer::searchSnapshotReader() const {
  // An edited buffer hands out its own copy of the pieces and add buffer, so later edits do not
  // move the text under a running search. Unedited, a copy of the backing is enough, because the
  // first edit replaces backing_ and leaves the old math alone.
  if (backing_->isPieces()) {
    return std::make_shared<SearchSnapshotReader>(
        LineMathBacking(std::make_shared<PieceLineMath>(index_, pieceMath_->gatherer)));
  }
  return std::make_shared<SearchSnapshotReader>(*backing_);
}

void PieceTableBuffer::setOnIndexProgress(IndexProgressCallback callback) {
  onIndexProgress_ = std::move(callback);
  if (!onIndexProgress_) return;
  // Read when delivered, not now: a report the index sends meanwhile may be delivered first, and
  // this one must not take its count back.
  std::weak_ptr<Token> weak = token_;
  scheduler_->schedule([weak, callback = onIndexProgress_] {
    auto token = weak.lock();
    if (!token) return;
    const PieceTableBuffer& buffer = *token->buffer;
    LineIndex::Progress now = buffer.index_->progress();
    // Edited, the document's lines are the pieces' (the index is finished by then).
    if (buffer.backing_->isPieces()) now.lineCount = buffer.backing_->lineCount();
    callback(now);
  });
}

// MARK: Reading

int64_t PieceTableBuffer::byteCount() const { return backing_->documentLength(); }
int64_t PieceTableBuffer::lineCount() const { return backing_->lineCount(); }
int64_t PieceTableBuffer::displayLineCount() const { return backing_->displayLineCount(); }
bool PieceTableBuffer::isFullyIndexed() const { return index_->isFinished(); }

std::optional<uint8_t> PieceTableBuffer::byte(int64_t at) const {
  if (at < 0 || at >= byteCount()) return std::nullopt;
  Bytes got = backing_->documentBytes({at, at + 1});
  if (got.empty()) return std::nullopt;
  return got.front();
}

Bytes PieceTableBuffer::bytes(ByteRange in) const {
  if (in.isEmpty()) return {};
  return backing_->documentBytes(in);
}

int64_t PieceTableBuffer::read(int64_t from, std::span<uint8_t> into) { return backing_->read(from, into); }

std::string PieceTableBuffer::lineText(int64_t line) const {
  if (line < 0 || line >= lineCount()) return {};
  auto range = backing_->lineByteRange(line);
  if (!range) return {};
  bool cut = range->count() > kMaxLineTextBytes;
  if (cut) range->upper = range->lower + kMaxLineTextBytes;
  Bytes text = backing_->documentBytes(*range);
  if (cut) {
    // Only a full read ends at the cut. After a short read the last bytes say nothing about where
    // the limit fell, so they are left alone.
    if (int64_t(text.size()) == range->count()) dropCutCharacter(text);
  } else if (!text.empty() && int64_t(text.size()) == range->count() && text.back() == '\r' &&
             range->upper < byteCount()) {
    // A line that ends before the document does ends at its line feed, by construction.
    text.pop_back();
  }
  return decodeUTF8Replacing(text);
}

int64_t PieceTableBuffer::lastCountedLineEnd(int64_t line) const {
  if (backing_->isPieces()) return byteCount();
  // Not asked whether the index has finished: it may finish after the line was taken as the last
  // counted one, which must not then stretch to the end of the document.
  return backing_->segmentStart(line + 1).value_or(byteCount());
}

int64_t PieceTableBuffer::byteOffset(int64_t line) const {
  // A line outside the document gives 0, the same answer as the first line, so a caller that must
  // tell them apart has to check the line number itself.
  if (line < 0 || line >= lineCount()) return 0;
  return backing_->segmentStart(line).value_or(0);
}

TextPosition PieceTableBuffer::position(int64_t at) const {
  at = std::clamp<int64_t>(at, 0, byteCount());
  int64_t line = backing_->newlinesBefore(at);
  return {line, at - backing_->segmentStart(line).value_or(0)};
}

int64_t PieceTableBuffer::offset(int64_t line, int64_t column) const {
  int64_t length = byteCount();
  int64_t l = std::max<int64_t>(line, 0);
  int64_t start = backing_->segmentStart(l).value_or(length);
  int64_t end = length;
  // Keeps l + 1 from overflowing when a caller passes the largest line number to mean the end.
  if (l < std::numeric_limits<int64_t>::max()) {
    if (auto next = backing_->segmentStart(l + 1)) end = std::max(*next - 1, start);
  }
  return start + std::min(end - start, std::max<int64_t>(column, 0));
}

// Moves an offset off continuation bytes, to the next character or back to the lead byte. Inside
// C3 A9, offset 1 becomes 2 forward and 0 backward. Both ends of the document count as boundaries,
// and a byte that cannot be read stops the walk where it is.
int64_t PieceTableBuffer::snapToScalarBoundary(int64_t offset, bool forward) const {
  int64_t length = byteCount();
  offset = std::clamp<int64_t>(offset, 0, length);
  if (offset < 1) return offset;
  int64_t step = forward ? 1 : -1;
  for (;;) {
    if (offset >= length) return offset;
    auto b = byte(offset);
    if (!b || !isContinuation(*b)) return offset;
    offset += step;
    if (offset < 1) return offset;
  }
}

std::shared_ptr<ProgressiveByteSource> PieceTableBuffer::progressiveByteSource() const {
  if (!backing_->isPieces()) return residency_;
  // Edited, the pieces say where each byte comes from: the views draw what is still to come as
  // loading and warm it, as they do before the first edit, instead of reading it where they are.
  if (!progressive_) return nullptr;
  return std::make_shared<PieceProgressiveByteSource>(progressive_, pieceMath_->tree());
}

// MARK: Editing

bool PieceTableBuffer::isEditable() const {
  // The original piece takes its line-feed count from the index, and later splits subtract from
  // that count; an edit before the end would carry a short count into every line number after it.
  if (!index_->isFinished()) return false;
  if (explicitLock) return false;
  if (editPermission && !editPermission()) return false;
  if (availability_ && availability_->originalBytesUnavailable()) return false;
  return true;
}

void PieceTableBuffer::insertPiece(const Piece& piece, int64_t at) {
  PieceTree& tree = pieceMath_->gatherer.metrics.tree;
  // The end of the document is handled first, since no byte lies there for locate to find.
  if ((tree.isEmpty() && at == 0) || at == tree.byteCount()) {
    tree.insert(piece, tree.pieceCount());
    return;
  }
  auto location = tree.locate(at);
  if (!location) return;
  if (location->localOffset == 0) {
    tree.insert(piece, location->piece);
    return;
  }
  const Piece split = tree.piece(location->piece);
  int64_t local = location->localOffset;
  // Only the head's line feeds are counted; the tail gets the rest. A piece at 100 of length 10
  // with 3 line feeds, split at 4 with 1 in the head, becomes (100, 4, 1) and (104, 6, 2) around
  // the new piece.
  int64_t headNewlines = pieceMath_->newlines(split, {0, local});
  const Piece replacement[] = {
      {split.source, split.start, local, headNewlines},
      piece,
      {split.source, split.start + local, split.length - local, split.newlineCount - headNewlines},
  };
  pieceMath_->replacePieces({location->piece, location->piece + 1}, replacement);
}

void PieceTableBuffer::insert(std::string_view text, int64_t at) {
  if (!isEditable() || text.empty()) return;
  ensureEdited();
  at = std::clamp<int64_t>(at, 0, byteCount());
  AddBuffer& add = pieceMath_->gatherer.addBuffer;
  // Must be worked out before the append, which moves the add buffer's end. The run goes on only
  // if this text lands where the last insertion ended and nothing else was appended since.
  bool continuesRun = coalesce_ && coalesce_->docEnd == at && coalesce_->addEnd == add.byteCount();
  auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  int64_t start = add.append(bytes);
  int64_t n = int64_t(bytes.size());
  int64_t newlines = add.indexNewlines(start);

  bool extended = false;
  if (continuesRun && at > 0) {
    const PieceTree& tree = pieceMath_->tree();
    if (auto before = tree.locate(at - 1)) {
      Piece piece = tree.piece(before->piece);
      // The piece before the caret can grow only if its bytes end where the new ones start in the
      // add buffer and the caret is at its very end. Typing "a" at 5 and "b" at 6 thus leaves one
      // piece of length 2.
      if (piece.source == BufferSource::add && piece.end() == start && before->localOffset == piece.length - 1) {
        piece.length += n;
        piece.newlineCount += newlines;
        pieceMath_->replacePieces({before->piece, before->piece + 1}, std::span(&piece, 1));
        extended = true;
      }
    }
  }
  if (!extended) insertPiece({BufferSource::add, start, n, newlines}, at);
  isDirty_ = true;
  contentChanged();
  // Text with a line feed may still join the current piece, but it ends the run, so the next
  // insertion begins a piece of its own.
  if (newlines > 0) {
    coalesce_.reset();
  } else {
    coalesce_ = Coalesce{at + n, add.byteCount()};
  }
}

void PieceTableBuffer::insertBytes(std::span<const uint8_t> bytes, int64_t at) {
  if (!isEditable() || bytes.empty()) return;
  ensureEdited();
  at = std::clamp<int64_t>(at, 0, byteCount());
  AddBuffer& add = pieceMath_->gatherer.addBuffer;
  int64_t start = add.append(bytes);
  int64_t newlines = add.indexNewlines(start);
  insertPiece({BufferSource::add, start, int64_t(bytes.size()), newlines}, at);
  isDirty_ = true;
  contentChanged();
  // Bytes put in this way always form their own piece, and ending the run keeps later typing from
  // growing it.
  coalesce_.reset();
}

// MARK: Content by provenance

// Reads pieces of one baseline: its provider, and the add buffer as long as it was when the pieces
// were taken (a copy of it shares the append-only storage, so it can be read while typing goes on).
// The provider is held weakly: once the document has adopted other content the pieces can no
// longer be put back, and undo history must not keep a replaced file open.
class PieceTableBuffer::ContentSource final : public PieceSource {
 public:
  ContentSource(const std::shared_ptr<ContentProvider>& provider, AddBuffer addBuffer,
                std::shared_ptr<const Baseline> baseline)
      : provider(provider), addBuffer(std::move(addBuffer)), baseline(std::move(baseline)) {}

  int64_t read(const Piece& piece, int64_t offset, std::span<uint8_t> into) const override {
    if (offset < 0 || offset >= piece.length || into.empty()) return 0;
    // Held to what is left of the piece, so a large buffer cannot read on into bytes that belong
    // to no piece or to another one.
    into = into.first(std::min<size_t>(into.size(), size_t(piece.length - offset)));
    if (piece.source == BufferSource::add) return addBuffer.copyBytes(piece.start + offset, into);
    auto held = provider.lock();
    if (!held) return 0;
    return int64_t(std::min(held->read(uint64_t(piece.start + offset), into), into.size()));
  }

  const std::weak_ptr<ContentProvider> provider;
  const AddBuffer addBuffer;
  const std::shared_ptr<const Baseline> baseline;
};

ByteContent PieceTableBuffer::content(ByteRange in) const {
  int64_t lower = std::clamp<int64_t>(in.lower, 0, byteCount());
  int64_t upper = std::clamp<int64_t>(in.upper, lower, byteCount());
  if (lower >= upper) return {};
  std::vector<Piece> pieces;
  if (!backing_->isPieces()) {
    // Unedited: the range is one stretch of the provider after the hidden mark.
    Piece whole{BufferSource::original, bomLength_ + lower, upper - lower, 0};
    whole.newlineCount = index_->newlinesIn({whole.start, whole.end()});
    pieces.push_back(whole);
  } else {
    const PieceTree& tree = pieceMath_->tree();
    auto location = tree.locate(lower);
    if (!location) return {};
    int64_t local = location->localOffset;
    // Only the first piece starts partway in; local is 0 after it. With pieces of 5 and 8 bytes
    // and the range 3 to 9, the first slice takes min(2, 6) = 2 bytes from local offset 3 and the
    // second min(8, 4) = 4 from its start.
    for (int64_t ordinal = location->piece, at = lower; at < upper && ordinal < tree.pieceCount(); ++ordinal) {
      const Piece& piece = tree.piece(ordinal);
      int64_t take = std::min(piece.length - local, upper - at);
      Piece slice{piece.source, piece.start + local, take, piece.newlineCount};
      // A slice that covers its whole piece keeps the known count; only a partial one needs its
      // line feeds counted.
      if (take < piece.length) slice.newlineCount = pieceMath_->newlines(piece, {local, local + take});
      pieces.push_back(slice);
      at += take;
      local = 0;
    }
  }
  return ByteContent::byReference(std::make_shared<ContentSource>(provider_, pieceMath_->gatherer.addBuffer, baseline_),
                                  std::move(pieces));
}

// Content that carries its own bytes fits anywhere. References fit only while the baseline they
// were taken from is current, since their offsets mean nothing in another provider or add buffer.
bool PieceTableBuffer::canInsert(const ByteContent& content) const {
  if (!content.isByReference()) return true;
  auto source = std::dynamic_pointer_cast<const ContentSource>(content.source());
  return source && source->baseline == baseline_;
}

bool PieceTableBuffer::insertContent(const ByteContent& content, int64_t at) {
  if (!isEditable() || !canInsert(content)) return false;
  // Empty content counts as success without marking the document dirty, but only after the checks
  // above, so a locked document still answers false.
  if (content.isEmpty()) return true;
  if (!content.isByReference()) {
    insertBytes(content.copiedBytes(), at);
    return true;
  }
  ensureEdited();
  at = std::clamp<int64_t>(at, 0, byteCount());
  // Line feeds are counted again now that the index is complete: content taken while it was still
  // running may carry short counts.
  std::vector<Piece> run(content.pieces().begin(), content.pieces().end());
  for (Piece& piece : run) piece.newlineCount = pieceMath_->newlines(piece, {0, piece.length});
  // The pieces go in as references to bytes already held, so a large paste or undo appends nothing
  // to the add buffer.
  insertPieces(run, at);
  isDirty_ = true;
  contentChanged();
  coalesce_.reset();
  return true;
}

// The run goes in with one descent of the tree: the piece it lands in (or next to) is replaced by
// itself plus the run.
void PieceTableBuffer::insertPieces(std::span<const Piece> run, int64_t at) {
  if (run.empty()) return;
  PieceTree& tree = pieceMath_->gatherer.metrics.tree;
  if (tree.isEmpty()) {
    tree = PieceTree(std::vector<Piece>(run.begin(), run.end()));
    return;
  }
  std::vector<Piece> with;
  // The most needed is the run plus both halves of a split piece.
  with.reserve(run.size() + 2);
  int64_t ordinal;
  if (at >= tree.byteCount()) {
    ordinal = tree.pieceCount() - 1;
    with.push_back(tree.piece(ordinal));
    with.insert(with.end(), run.begin(), run.end());
  } else {
    auto location = tree.locate(at);
    if (!location) return;
    ordinal = location->piece;
    const Piece split = tree.piece(ordinal);
    int64_t local = location->localOffset;
    if (local == 0) {
      with.insert(with.end(), run.begin(), run.end());
      with.push_back(split);
    } else {
      int64_t headNewlines = pieceMath_->newlines(split, {0, local});
      with.push_back({split.source, split.start, local, headNewlines});
      with.insert(with.end(), run.begin(), run.end());
      with.push_back({split.source, split.start + local, split.length - local, split.newlineCount - headNewlines});
    }
  }
  pieceMath_->replacePieces({ordinal, ordinal + 1}, with);
}

void PieceTableBuffer::deleteRange(ByteRange range) {
  if (!isEditable()) return;
  int64_t length = byteCount();
  int64_t lower = std::min(std::max<int64_t>(range.lower, 0), length);
  int64_t upper = std::min(range.upper, length);
  if (lower >= upper) return;
  ensureEdited();
  const PieceTree& tree = pieceMath_->tree();
  auto first = tree.locate(lower);
  if (!first) return;
  int64_t last, lastLocal;
  // last is the final piece touched and lastLocal how many of its leading bytes fall inside the
  // range or before it. The end of the document is set directly, as there is no byte there to
  // locate.
  if (upper == length) {
    last = tree.pieceCount() - 1;
    lastLocal = tree.piece(last).length;
  } else {
    auto location = tree.locate(upper);
    if (!location) return;
    last = location->piece;
    lastLocal = location->localOffset;
    // With two pieces of 5 bytes and the range 3 to 5, locate gives piece 1 at offset 0; stepping
    // back gives piece 0 with lastLocal 5, so only its first 3 bytes are kept.
    if (lastLocal == 0) {
      // The range ends on a boundary: the piece after it stays as it is.
      --last;
      lastLocal = tree.piece(last).length;
    }
  }
  // At most two remainders replace the touched pieces. They may come from the same piece: deleting
  // 3 to 7 of a 10-byte piece keeps 0 to 3 and 7 to 10. The deleted bytes stay in their buffer,
  // which lets earlier pieces be restored.
  std::vector<Piece> keep;
  if (first->localOffset >= 1) {
    const Piece& head = tree.piece(first->piece);
    keep.push_back({head.source, head.start, first->localOffset, pieceMath_->newlines(head, {0, first->localOffset})});
  }
  const Piece& tail = tree.piece(last);
  if (lastLocal < tail.length) {
    keep.push_back({tail.source, tail.start + lastLocal, tail.length - lastLocal,
                    pieceMath_->newlines(tail, {lastLocal, tail.length})});
  }
  pieceMath_->replacePieces({first->piece, last + 1}, keep);
  isDirty_ = true;
  contentChanged();
  coalesce_.reset();
}

// MARK: Many replacements at once

bool PieceTableBuffer::adopt(BulkReplacement& replacement) {
  AddBuffer& add = pieceMath_->gatherer.addBuffer;
  // The replacement's tree was built for one exact state: same content stamp, same baseline, and
  // an add buffer of the length its new pieces count from. If any of these has moved on, its
  // offsets would point at the wrong bytes.
  if (!replacement.built_ || replacement.contentStamp_ != contentStamp() || replacement.baseline_ != baseline_ ||
      replacement.addBase_ != add.byteCount() || !isEditable()) {
    return false;
  }
  // The run's blocks are taken as they are: nothing here grows with the bytes it adds.
  if (!add.adopt(replacement.run_)) return false;
  // Must precede the new tree. If that tree is empty, a later ensureEdited would find nothing in
  // it and put the whole original back.
  ensureEdited();
  pieceMath_->gatherer.metrics.tree = std::move(replacement.tree_);
  // The tree has been moved out, so a second adopt of the same replacement has to be refused.
  replacement.built_ = false;
  isDirty_ = true;
  contentChanged();
  coalesce_.reset();
  return true;
}

PieceTableBuffer::Pieces PieceTableBuffer::pieces() const { return {pieceMath_->tree(), baseline_}; }

bool PieceTableBuffer::restore(const Pieces& pieces) {
  if (pieces.baseline != baseline_ || !isEditable()) return false;
  ensureEdited();
  // Putting back an old tree is enough to undo, because the add buffer only grows and the old
  // pieces still name the same bytes. The document is marked dirty even if this tree is the one it
  // was opened with.
  pieceMath_->gatherer.metrics.tree = pieces.tree;
  isDirty_ = true;
  contentChanged();
  coalesce_.reset();
  return true;
}

// MARK: Save plan and diff

std::vector<SaveSpan> PieceTableBuffer::saveSpans() const {
  std::vector<SaveSpan> spans;
  // No piece covers the hidden mark, so it is written ahead of them; without this span a save
  // would lose it.
  if (bomLength_ > 0) spans.push_back(SaveSpan::original({0, bomLength_}));
  if (backing_->isPieces()) {
    std::vector<SaveSpan> pieces = pieceMath_->saveSpans();
    spans.insert(spans.end(), pieces.begin(), pieces.end());
  } else if (sourceByteCount_ > bomLength_) {
    spans.push_back(SaveSpan::original({bomLength_, sourceByteCount_}));
  }
  return spans;
}

int64_t PieceTableBuffer::copyAddedBytes(int64_t from, std::span<uint8_t> into) const {
  return pieceMath_->gatherer.addBuffer.copyBytes(from, into);
}

// Lists the tree even before the first edit, so the result is empty until the original piece has
// been installed. The start and end are offsets in the provider or add buffer, not in the
// document.
std::vector<ChangeSpan> PieceTableBuffer::spans() const {
  std::vector<ChangeSpan> out;
  for (const Piece& piece : pieceMath_->tree().pieces()) {
    out.push_back({piece.source == BufferSource::add ? ChangeSpan::Provenance::added : ChangeSpan::Provenance::original,
                   piece.length, piece.start, piece.end()});
  }
  return out;
}

Bytes PieceTableBuffer::spanBytes(const ChangeSpan& span) const {
  if (span.provenance == ChangeSpan::Provenance::added) {
    return pieceMath_->gatherer.addBuffer.bytes({span.sourceStart, span.sourceEnd});
  }
  // Checked before the cast to unsigned, where a negative start would become a huge offset.
  if (span.sourceEnd <= span.sourceStart || span.sourceStart < 0) return {};
  Bytes got = provider_->bytes({uint64_t(span.sourceStart), uint64_t(span.sourceEnd)});
  // More bytes than asked for cannot be matched to the span, so they are discarded; a shorter read
  // is returned as it is.
  if (got.size() > size_t(span.sourceEnd - span.sourceStart)) got.clear();
  return got;
}

// MARK: Invariants

std::optional<std::string> PieceTableBuffer::check() const {
  const PieceTree& tree = pieceMath_->tree();
  if (auto fault = tree.check()) return fault;
  const AddBuffer& add = pieceMath_->gatherer.addBuffer;
  for (const Piece& piece : tree.pieces()) {
    if (piece.source == BufferSource::original) {
      // The lower bound is the mark's length, not 0: a piece reaching into the mark would show it
      // as text.
      if (piece.start < bomLength_ || piece.end() > sourceByteCount_)
        return "an original piece lies outside the content";
    } else if (piece.end() > add.byteCount()) {
      return "an added piece lies outside the add buffer";
    }
    if (pieceMath_->newlines(piece, {0, piece.length}) != piece.newlineCount) {
      return "a piece's line-feed count disagrees with its bytes";
    }
  }
  int64_t listed = 0;
  // Walks the add buffer and its line-feed list in step: the nth line feed met must be the nth
  // listed. Entries left over at the end are caught by the count after the loop.
  for (int64_t at = 0; at < add.byteCount(); ++at) {
    if (add.byte(at) != '\n') continue;
    if (listed >= add.newlineCount() || add.newlineAt(listed) != at) return "the add buffer's line feeds are wrong";
    ++listed;
  }
  if (listed != add.newlineCount()) return "the add buffer lists line feeds it does not hold";
  // Asked only once edited, since before that the length comes from the provider and the tree may
  // still be empty.
  if (backing_->isPieces() && backing_->documentLength() != tree.byteCount()) return "the document length is wrong";
  return std::nullopt;
}

}  // namespace quarn
