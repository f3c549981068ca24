#include "Edits/PieceTableSelfDiff.h"

#include <algorithm>
#include <array>

namespace quarn {

namespace {

bool isAdded(const ChangeSpan& span) { return span.provenance == ChangeSpan::Provenance::added; }

// The document's pieces for one window. An added piece that holds exactly the saved bytes between
// its original neighbours (text deleted and typed again) is shown as the original span it
// reproduces; that test reads bytes, so it is made only for short pieces reaching the window, and
// remembered for the piece the algorithm looks at twice (as a span and as the next one).
class PieceTableSpanWindow final : public ChangeSpanWindow {
 public:
  PieceTableSpanWindow(const SelfDiffSource& source, ByteRange window, int64_t count, int64_t savedStart,
                       int64_t savedEnd)
      : source_(source), window_(window), count_(count), savedStart_(savedStart), savedEnd_(savedEnd) {}

  int64_t spanCount() const override { return count_; }
  int64_t spanStart(int64_t at) const override { return source_.pieceStart(at); }
  int64_t savedStart() const override { return savedStart_; }
  int64_t savedEnd() const override { return savedEnd_; }

  ChangeSpan span(int64_t at) const override {
    for (const Entry& entry : recent_) {
      if (entry.index == at) return entry.span;
    }
    ChangeSpan span = source_.piece(at);
    if (isAdded(span)) {
      if (auto saved = phantomSavedStart(at, span, window_, savedEnd_)) {
        span = ChangeSpan{ChangeSpan::Provenance::original, span.length, *saved, *saved + span.length};
      }
    }
    recent_[next_] = Entry{at, span};
    next_ = (next_ + 1) % recent_.size();
    return span;
  }

 private:
  struct Entry {
    int64_t index = -1;
    ChangeSpan span;
  };

  // The saved offset whose bytes the added piece at the index reproduces exactly, or nothing.
  std::optional<int64_t> phantomSavedStart(int64_t index, const ChangeSpan& span, ByteRange window,
                                           int64_t originalEnd) const {
    if (span.length > PieceTableSelfDiff::kPhantomLimit) return std::nullopt;
    const int64_t start = source_.pieceStart(index);
    if (!(start < window.upper && start + span.length > window.lower)) return std::nullopt;
    int64_t previousEnd = savedStart_;
    if (index > 0) {
      const ChangeSpan previous = source_.piece(index - 1);
      if (isAdded(previous)) return std::nullopt;
      previousEnd = previous.sourceEnd;
    }
    int64_t nextStart = originalEnd;
    if (index + 1 < count_) {
      const ChangeSpan next = source_.piece(index + 1);
      if (isAdded(next)) return std::nullopt;
      nextStart = next.sourceStart;
    }
    if (nextStart - previousEnd != span.length || previousEnd < savedStart_ || nextStart > originalEnd) {
      return std::nullopt;
    }
    const Bytes typed = source_.spanBytes(span);
    // Two failed reads are not a match: only bytes that were really compared hide a change.
    if (int64_t(typed.size()) != span.length) return std::nullopt;
    if (source_.savedBytes({previousEnd, nextStart}) != typed) return std::nullopt;
    return previousEnd;
  }

  const SelfDiffSource& source_;
  const ByteRange window_;
  const int64_t count_;
  const int64_t savedStart_;
  const int64_t savedEnd_;
  mutable std::array<Entry, 2> recent_{};
  mutable size_t next_ = 0;
};

}  // namespace

Bytes PieceTableSelfDiffSource::savedBytes(ByteRange in) const {
  if (in.lower < 0 || in.upper <= in.lower) return {};
  return buffer.contentProvider()->bytes({uint64_t(in.lower), uint64_t(in.upper)});
}

// Hunks begin and end where pieces meet, where the line is the line feeds of the pieces before:
// two walks down the tree instead of finding where the line starts too.
int64_t PieceTableSelfDiffSource::currentLine(int64_t offset) const {
  if (buffer.isEdited()) {
    const PieceTree tree = buffer.pieceTree();
    if (offset >= tree.byteCount()) return tree.newlineCount();
    if (auto location = tree.locate(offset); location && location->localOffset == 0) {
      return tree.newlinesBefore(location->piece);
    }
  }
  return buffer.position(offset).line;
}

int64_t PieceTableSelfDiffSource::savedLine(int64_t savedOffset) const {
  const auto& index = buffer.index();
  return index ? index->newlines(savedOffset) : 0;
}

ChangeSpan PieceTableSelfDiffSource::piece(int64_t at) const {
  const Piece piece = buffer.pieceTree().piece(at);
  return ChangeSpan{
      piece.source == BufferSource::add ? ChangeSpan::Provenance::added : ChangeSpan::Provenance::original,
      piece.length, piece.start, piece.end()};
}

std::vector<SelfDiff::ChangeRegion> PieceTableSelfDiff::regions(ByteRange in) const {
  const int64_t count = source->pieceCount();
  if (count == 0) {
    // Everything was deleted: the only mark is at the start.
    if (source->isEdited() && in.lower < in.upper && in.lower <= 0 && in.upper >= 1) {
      return {SelfDiff::ChangeRegion{SelfDiff::ChangeRegion::Kind::deletion, {0, 0}}};
    }
    return {};
  }
  const PieceTableSpanWindow window(*source, in, count, source->savedStart(), source->savedEnd());
  return SelfDiff::regions(in, window);
}

std::vector<SelfDiff::Hunk> PieceTableSelfDiff::walk(bool withLines) const {
  std::vector<SelfDiff::Hunk> out;
  const SelfDiffSource& s = *source;
  auto currentLine = [&](int64_t offset) { return withLines ? s.currentLine(offset) : 0; };
  auto savedLine = [&](int64_t offset) { return withLines ? s.savedLine(offset) : 0; };
  const int64_t savedStart = s.savedStart();
  const int64_t savedEnd = s.savedEnd();
  const std::vector<ChangeSpan> spans = s.spans();
  if (spans.empty()) {
    if (s.isEdited() && savedStart < savedEnd) {
      out.push_back(SelfDiff::Hunk{{0, 0}, {savedStart, savedEnd}, 0, 0, savedLine(savedStart)});
    }
    return out;
  }

  int64_t position = 0;
  int64_t expected = savedStart;  // where the next original span continues the saved file in order
  bool open = false;
  int64_t changeStart = 0;
  int64_t changeSavedStart = 0;
  auto openChange = [&] {
    if (open) return;
    open = true;
    changeStart = position;
    changeSavedStart = expected;
  };
  auto closeChange = [&](int64_t savedUpper) {
    out.push_back(SelfDiff::Hunk{{changeStart, position},
                                 {changeSavedStart, std::max(changeSavedStart, savedUpper)},
                                 currentLine(changeStart),
                                 currentLine(position),
                                 savedLine(changeSavedStart)});
    open = false;
  };
  auto pureDeletion = [&](int64_t savedUpper) {
    const int64_t line = currentLine(position);
    out.push_back(SelfDiff::Hunk{{position, position}, {expected, savedUpper}, line, line, savedLine(expected)});
  };

  for (const ChangeSpan& span : spans) {
    if (isAdded(span)) {
      openChange();
      position += span.length;
    } else if (span.sourceStart < expected) {
      // Saved bytes from before the coverage point: moved or repeated text is changed content.
      openChange();
      expected = std::max(span.sourceEnd, expected);
      position += span.length;
    } else {
      if (open) {
        closeChange(span.sourceStart);
      } else if (span.sourceStart > expected) {
        pureDeletion(span.sourceStart);
      }
      position += span.length;
      expected = span.sourceEnd;
    }
  }
  if (open) {
    closeChange(savedEnd);
  } else if (expected < savedEnd) {
    pureDeletion(savedEnd);
  }
  return out;
}

std::vector<SelfDiff::Hunk> PieceTableSelfDiff::hunks() const { return walk(true); }

std::optional<Bytes> PieceTableSelfDiff::savedBytes(const SelfDiff::Hunk& hunk, int64_t limit) const {
  const ByteRange range = hunk.savedRange;
  if (range.isEmpty()) return Bytes{};
  if (range.lower < 0 || range.count() > limit) return std::nullopt;
  Bytes bytes = source->savedBytes(range);
  if (int64_t(bytes.size()) != range.count()) return std::nullopt;
  return bytes;
}

bool PieceTableSelfDiff::hasChanges() const {
  const std::vector<ChangeSpan> spans = source->spans();
  if (spans.empty()) return source->isEdited();
  const ChangeSpan& first = spans.front();
  const ChangeSpan& last = spans.back();
  if (!isAdded(first) && first.sourceStart > source->savedStart()) return true;
  if (!isAdded(last) && last.sourceEnd < source->savedEnd()) return true;
  for (size_t i = 0; i < spans.size(); ++i) {
    if (isAdded(spans[i])) return true;
    if (i > 0 && spans[i].sourceStart != spans[i - 1].sourceEnd) return true;
  }
  return false;
}

int64_t PieceTableSelfDiff::changeByteCount() const {
  int64_t total = 0;
  for (const SelfDiff::Hunk& hunk : walk(false)) total += hunk.savedRange.count() + hunk.currentRange.count();
  return total;
}

}  // namespace quarn
