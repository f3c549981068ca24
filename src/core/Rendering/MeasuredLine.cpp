/*
 * Measures a line's columns, cells and byte offsets, either from bytes held in the value or from a
 * cached summary plus small reads of the buffer. read() picks the way by length: a short line
 * keeps its bytes, a long one looks for its summary in a per-thread cache and is walked in full
 * only on a miss. Queries on a summarized line start at a nearby waypoint and fetch a stretch of
 * the prefix, and those that cannot tell beforehand how many bytes they need double the stretch
 * until the answer is settled. Offsets are relative to the line's start until stretch() or the
 * cells reader adds it.
 */
#include "Rendering/MeasuredLine.h"

#include <algorithm>
#include <list>
#include <unordered_map>

#include "Rendering/ColumnMetrics.h"

namespace quarn {

namespace {

// A state of a line: the buffer's content, where the line lies in it and the tab width measured
// with. The stamp is unique to one content of one buffer, so no key outlives what it names.
struct Key {
  uint64_t stamp = 0;
  int64_t lower = 0;
  int64_t length = 0;
  int64_t tabWidth = 0;
  friend bool operator==(const Key&, const Key&) = default;
};

struct KeyHash {
  size_t operator()(const Key& key) const {
    uint64_t h = key.stamp * 0x9E3779B97F4A7C15u;
    for (uint64_t part : {uint64_t(key.lower), uint64_t(key.length), uint64_t(key.tabWidth)}) {
      h ^= part + 0x9E3779B97F4A7C15u + (h << 6) + (h >> 2);
    }
    return size_t(h);
  }
};

// The summaries of the long lines seen last, a few screens' worth.
class SummaryCache {
 public:
  static constexpr size_t kCapacity = 512;

  // A hit moves the entry to the front, which makes the list's back the least recently used one.
  // Splicing relinks the node without invalidating iterators, so those stored in the index stay
  // good.
  std::shared_ptr<const MeasuredLine::Summary> find(const Key& key) {
    auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, found->second);
    return found->second->second;
  }

  void insert(const Key& key, std::shared_ptr<const MeasuredLine::Summary> summary) {
    if (auto found = index_.find(key); found != index_.end()) {
      found->second->second = std::move(summary);
      order_.splice(order_.begin(), order_, found->second);
      return;
    }
    order_.emplace_front(key, std::move(summary));
    index_.emplace(key, order_.begin());
    // Each insert adds at most one entry, so dropping one is enough to return to capacity. The
    // index entry goes first because its key is read from the list node about to be destroyed.
    if (order_.size() > kCapacity) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
  }

 private:
  using Entry = std::pair<Key, std::shared_ptr<const MeasuredLine::Summary>>;
  std::list<Entry> order_;
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
};

SummaryCache& summaryCache() {
  // One cache per thread needs no lock, but a summary found on one thread is not seen by another.
  thread_local SummaryCache cache;
  return cache;
}

int64_t countLeadingSpaces(std::span<const uint8_t> bytes) {
  size_t count = 0;
  while (count < bytes.size() && bytes[count] == ' ') ++count;
  return int64_t(count);
}

MeasuredLine::Summary summarize(std::span<const uint8_t> prefix, const WrapLayout& tabMath) {
  MeasuredLine::Summary summary;
  summary.waypoints = tabMath.waypoints(prefix, MeasuredLine::kWaypointSpacing);
  // Relies on the list being non-empty and its last waypoint standing at the end of the prefix.
  summary.prefixColumns = summary.waypoints.back().column;
  summary.boundColumns = tabMath.displayColumnsBound(prefix, &summary.plain);
  summary.leadingSpaces = countLeadingSpaces(prefix);
  return summary;
}

// The last waypoint before the column (strictly), from which a walk to the column finds what a
// walk from the line's start finds.
WrapLayout::Position waypointBeforeColumn(const MeasuredLine::Summary& summary, int64_t column) {
  const auto& points = summary.waypoints;
  auto after = std::partition_point(points.begin(), points.end(),
                                    [&](const WrapLayout::Position& p) { return p.column < column; });
  return after == points.begin() ? WrapLayout::Position{} : *(after - 1);
}

// Unlike the search by column, this one accepts an exact match: with waypoints at bytes 0, 4096
// and 8192, byte 4096 starts at 4096, whereas a column equal to a waypoint's starts at an earlier
// one.
WrapLayout::Position waypointAtOrBeforeByte(const MeasuredLine::Summary& summary, int64_t byte) {
  const auto& points = summary.waypoints;
  auto after =
      std::partition_point(points.begin(), points.end(), [&](const WrapLayout::Position& p) { return p.byte <= byte; });
  return after == points.begin() ? WrapLayout::Position{} : *(after - 1);
}

// Bytes read after a start so that a walk over `columns` columns usually needs no second read.
int64_t firstReach(int64_t columns) {
  // Four bytes per column is the longest UTF-8 character; for 100 columns this gives 4096 + 400 +
  // 16 = 4512 bytes. The clamp keeps a huge or negative column count from overflowing or shrinking
  // the product.
  return MeasuredLine::kWaypointSpacing + 4 * std::clamp<int64_t>(columns, 0, TextBuffer::kMaxLineTextBytes) + 16;
}

}  // namespace

MeasuredLine MeasuredLine::read(const TextBuffer& buffer, int64_t line, const WrapLayout& tabMath, int64_t wholeUpTo) {
  std::optional<ByteRange> text = buffer.textByteRange(line);
  if (!text) {
    MeasuredLine empty;
    // The tab arithmetic is kept even here, so tabMath() answers alike for a line that does not
    // exist.
    empty.tabMath_ = tabMath;
    return empty;
  }
  return read(buffer, *text, tabMath, wholeUpTo);
}

MeasuredLine MeasuredLine::read(const TextBuffer& buffer, ByteRange text, const WrapLayout& tabMath,
                                int64_t wholeUpTo) {
  MeasuredLine measured;
  measured.buffer_ = &buffer;
  measured.lineStart_ = text.lower;
  measured.tabMath_ = tabMath;
  measured.length_ = std::max<int64_t>(text.count(), 0);
  const int64_t prefix = std::min(measured.length_, TextBuffer::kMaxLineTextBytes);
  const ByteRange prefixRange{text.lower, text.lower + prefix};
  if (measured.length_ > wholeUpTo) {
    const Key key{buffer.contentStamp(), text.lower, measured.length_, tabMath.tabWidth};
    if (auto known = summaryCache().find(key)) {
      measured.summary_ = std::move(known);
      // On a hit no text is read at all: bytes_ stays empty, and clearing whole_ sends later
      // queries to the buffer through stretch().
      measured.whole_ = false;
      measured.measured_ = prefix;
      return measured;
    }
    measured.bytes_ = buffer.bytes(prefixRange);
    measured.measured_ = int64_t(measured.bytes_.size());
    auto summary = std::make_shared<const Summary>(summarize(measured.bytes_, tabMath));
    // After a miss whole_ stays true beside the summary, so queries take the summary's path while
    // stretch() serves them from bytes_ without another read.
    measured.summary_ = summary;
    // Only what was read whole, from bytes that have all arrived, stands for the line later.
    std::shared_ptr<ProgressiveByteSource> source = buffer.progressiveByteSource();
    bool arrived = !source || source->pendingRanges(prefixRange).empty();
    // A summary of partial bytes would be served again for as long as the content stamp stays the
    // same; left out of the cache, the line is measured afresh on the next read.
    if (measured.measured_ == prefix && arrived) summaryCache().insert(key, std::move(summary));
    return measured;
  }
  if (prefix > 0) measured.bytes_ = buffer.bytes(prefixRange);
  measured.measured_ = int64_t(measured.bytes_.size());
  return measured;
}

MeasuredLine MeasuredLine::over(Bytes prefix, int64_t length, const WrapLayout& tabMath) {
  MeasuredLine measured;
  measured.tabMath_ = tabMath;
  measured.measured_ = int64_t(prefix.size());
  // The length is never below the bytes given, so the count of bytes past the prefix cannot turn
  // negative. No buffer is set, so cells() has no reader for those bytes.
  measured.length_ = std::max(length, measured.measured_);
  measured.bytes_ = std::move(prefix);
  return measured;
}

const MeasuredLine::Summary& MeasuredLine::summary() const {
  // Built on first use, which happens only while whole_ is true, since a cache hit brings its
  // summary along. From then on usesSummary() is true and this value's queries take the summary's
  // path. The write through a const method is not synchronized.
  if (!summary_) summary_ = std::make_shared<const Summary>(summarize(bytes_, tabMath_));
  return *summary_;
}

int64_t MeasuredLine::leadingSpaces() const { return summary_ ? summary_->leadingSpaces : countLeadingSpaces(bytes_); }

// The result points into bytes_ or into `scratch`, so it must not outlive either. Clamping `to`
// against the clamped `from` turns a reversed range into an empty one.
std::span<const uint8_t> MeasuredLine::stretch(int64_t from, int64_t to, Bytes& scratch) const {
  from = std::clamp<int64_t>(from, 0, measured_);
  to = std::clamp<int64_t>(to, from, measured_);
  if (whole_) {
    to = std::min<int64_t>(to, int64_t(bytes_.size()));
    from = std::min(from, to);
    return std::span<const uint8_t>(bytes_).subspan(size_t(from), size_t(to - from));
  }
  if (!buffer_ || to <= from) return {};
  scratch = buffer_->bytes({lineStart_ + from, lineStart_ + to});
  return scratch;
}

Bytes MeasuredLine::prefixBytes(int64_t from, int64_t to) const {
  Bytes scratch;
  std::span<const uint8_t> part = stretch(from, to, scratch);
  return Bytes(part.begin(), part.end());
}

int64_t MeasuredLine::column(int64_t ofByte, std::span<const uint8_t> prefix, int64_t length,
                             const WrapLayout& tabMath) {
  const int64_t measured = int64_t(prefix.size());
  if (ofByte <= measured) return tabMath.displayColumn(ofByte, prefix);
  // Past the prefix each byte is a column, up to the line's end: with 1000 prefix bytes spanning
  // 1200 columns in a line of 5000 bytes, offset 1500 gives 1200 + 500 = 1700.
  return tabMath.displayColumns(prefix) + (std::min(ofByte, std::max(length, measured)) - measured);
}

int64_t MeasuredLine::column(int64_t ofByte) const {
  if (!usesSummary()) return column(ofByte, bytes_, length_, tabMath_);
  if (ofByte <= 0) return 0;
  const Summary& s = summary();
  if (ofByte >= measured_) return s.prefixColumns + (std::min(ofByte, std::max(length_, measured_)) - measured_);
  if (s.plain) return ofByte;
  // A character that starts before the offset spans at most three bytes past it.
  WrapLayout::Position from = waypointAtOrBeforeByte(s, ofByte);
  Bytes scratch;
  std::span<const uint8_t> part = stretch(from.byte, ofByte + 3, scratch);
  // The walk is told the waypoint's column because a tab's width depends on the column it starts
  // on.
  return tabMath_.displayColumn(ofByte - from.byte, part, from.column);
}

int64_t MeasuredLine::scrollColumns(int64_t exactUpTo) const {
  const int64_t beyond = std::max<int64_t>(length_ - measured_, 0);
  if (!usesSummary()) {
    return (length_ <= exactUpTo ? tabMath_.displayColumns(bytes_) : tabMath_.displayColumnsBound(bytes_)) + beyond;
  }
  const Summary& s = summary();
  return (length_ <= exactUpTo ? s.prefixColumns : s.boundColumns) + beyond;
}

RowCells MeasuredLine::cells(int64_t fromColumn, int64_t toColumn) const {
  RowCells::Reader beyond;
  if (buffer_ && length_ > measured_) {
    // Captures the buffer pointer and the line's start by value, not this object, and turns line
    // offsets into document offsets.
    beyond = [buffer = buffer_, start = lineStart_](ByteRange part) {
      return buffer->bytes({start + part.lower, start + part.upper});
    };
  }
  if (!usesSummary()) return RowCells::build(bytes_, length_, tabMath_, fromColumn, toColumn, beyond);
  const Summary& s = summary();
  fromColumn = std::max<int64_t>(fromColumn, 0);
  WrapLayout::Position origin;
  bool plain = s.plain;
  if (fromColumn > s.prefixColumns) {
    // Wholly past the prefix: nothing of it is read.
    origin = {measured_, s.prefixColumns};
    plain = false;
  } else if (plain) {
    // In a plain prefix bytes and columns coincide, so the start is computed directly and no
    // waypoint is needed.
    origin.byte = origin.column = std::min(fromColumn, measured_);
  } else {
    origin = waypointBeforeColumn(s, fromColumn);
  }
  const int64_t columns = toColumn > fromColumn ? std::min<int64_t>(toColumn - fromColumn, measured_) : 0;
  // The first stretch is a guess, as zero-width characters can take more bytes than it allows. For
  // 80 columns it is 4432 bytes, then 8864, until the build has enough or the stretch reaches the
  // prefix's end.
  for (int64_t reach = firstReach(columns);; reach *= 2) {
    Bytes scratch;
    std::span<const uint8_t> part = stretch(origin.byte, origin.byte + reach, scratch);
    const int64_t partEnd = origin.byte + int64_t(part.size());
    // A read that came up short ends the prefix where it stopped.
    const bool cut = partEnd < std::min(origin.byte + reach, measured_);
    RowCells::PrefixPart prefix{part, origin, cut ? partEnd : measured_};
    bool ranShort = false;
    RowCells row = RowCells::build(prefix, length_, tabMath_, fromColumn, toColumn, beyond, plain, ranShort);
    if (!ranShort || partEnd >= measured_) return row;
  }
}

int64_t MeasuredLine::byteOffset(int64_t atDisplayColumn) const {
  if (!usesSummary()) return tabMath_.byteOffset(atDisplayColumn, bytes_);
  if (atDisplayColumn < 1) return 0;
  const Summary& s = summary();
  if (atDisplayColumn > s.prefixColumns) return measured_;
  if (s.plain) return std::min(atDisplayColumn, measured_);
  WrapLayout::Position from = waypointBeforeColumn(s, atDisplayColumn);
  for (int64_t reach = firstReach(atDisplayColumn - from.column);; reach *= 2) {
    Bytes scratch;
    std::span<const uint8_t> part = stretch(from.byte, from.byte + reach, scratch);
    const int64_t partEnd = from.byte + int64_t(part.size());
    // The walk returns an offset within the stretch, so the waypoint's byte is added back.
    const int64_t offset = from.byte + tabMath_.byteOffset(atDisplayColumn, part, from.column);
    // The character at the result, and the one before it, were decoded with all their bytes.
    if (offset + 4 <= partEnd || partEnd >= measured_ || partEnd < from.byte + reach) return offset;
  }
}

int64_t MeasuredLine::graphemeAligned(int64_t offset) const {
  if (!usesSummary()) return ColumnMetrics::graphemeAligned(offset, bytes_);
  // The line's start and anything from the prefix's end on come back unchanged, without a read.
  if (offset < 1 || offset >= measured_) return offset;
  const int64_t window = ColumnMetrics::kGraphemeWindow;
  const int64_t from = std::max<int64_t>(offset - window, 0);
  // The stretch covers the window on both sides of the offset plus 16 spare bytes for a character
  // that straddles its end.
  for (int64_t reach = offset + window + 16 - from;; reach *= 2) {
    Bytes scratch;
    std::span<const uint8_t> part = stretch(from, from + reach, scratch);
    const int64_t partEnd = from + int64_t(part.size());
    // The window's end moves forward over continuation bytes: they must end inside the stretch.
    int64_t end = std::min(offset + window, partEnd);
    while (end < partEnd && (part[size_t(end - from)] & 0xC0) == 0x80) ++end;
    if (end < partEnd || partEnd >= measured_ || partEnd < from + reach) {
      // The offset goes in relative to the stretch and the result comes back the same way, hence
      // `from` on both sides.
      return from + ColumnMetrics::graphemeAligned(offset - from, part);
    }
  }
}

}  // namespace quarn
