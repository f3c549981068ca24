#pragma once
// A line's raw bytes as the views measure them. Offsets into them are document offsets, which the
// line's decoded text cannot promise once the line holds an invalid byte. Only the first
// TextBuffer::kMaxLineTextBytes bytes (the measured prefix) go through the tab arithmetic; a line
// longer than that counts one column per byte past them.
//
// A short line is read whole. A long one is walked once per state of its document: the columns of
// its prefix, whether the prefix is plain, and waypoints of the walk through it are kept in a
// small cache under the buffer's content stamp, and afterwards only the stretch of the prefix
// around what is asked is read. So a frame of long lines costs what it shows, not a quarter
// megabyte per line. Drawing, clicking and caret motion all measure through this one value, and
// both ways give the same columns, cells and offsets. Main thread only (the cache is per thread).
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Model/ByteRange.h"
#include "Model/TextBuffer.h"
#include "Rendering/RowCells.h"
#include "Rendering/WrapLayout.h"

namespace quarn {

class MeasuredLine {
 public:
  // Lines up to this long are read whole every time.
  static constexpr int64_t kWholeUpTo = 16384;
  // A walk to any column or offset of a long line starts at most about this many bytes before it.
  static constexpr int64_t kWaypointSpacing = 4096;

  // What is measured once per state of a line.
  struct Summary {
    int64_t prefixColumns = 0;
    // WrapLayout::displayColumnsBound of the prefix, and whether that walk found nothing but
    // one-cell ASCII characters (no tab): then every byte is one column.
    int64_t boundColumns = 0;
    bool plain = false;
    int64_t leadingSpaces = 0;
    std::vector<WrapLayout::Position> waypoints;  // WrapLayout::waypoints of the prefix
  };

  MeasuredLine() = default;
  // Empty for a line outside [0, lineCount). A line longer than `wholeUpTo` is measured through
  // the cache. The buffer must outlive the value.
  static MeasuredLine read(const TextBuffer& buffer, int64_t line, const WrapLayout& tabMath,
                           int64_t wholeUpTo = kWholeUpTo);
  // The same for a line's text range (terminator excluded).
  static MeasuredLine read(const TextBuffer& buffer, ByteRange text, const WrapLayout& tabMath,
                           int64_t wholeUpTo = kWholeUpTo);
  // Bytes at hand: the first bytes of a line `length` bytes long.
  static MeasuredLine over(Bytes prefix, int64_t length, const WrapLayout& tabMath);

  // The whole text's length in bytes, and how many of its first bytes are measured.
  int64_t length() const { return length_; }
  int64_t measured() const { return measured_; }
  // All measured bytes at hand: `bytes()`. Otherwise they are read by stretch when asked.
  bool hasAllBytes() const { return whole_; }
  const Bytes& bytes() const { return bytes_; }
  // Bytes [from, to) of the measured prefix, clipped to it.
  Bytes prefixBytes(int64_t from, int64_t to) const;

  // The tab arithmetic it measures with.
  const WrapLayout& tabMath() const { return tabMath_; }
  const Summary& summary() const;
  int64_t prefixColumns() const { return summary().prefixColumns; }
  bool plainPrefix() const { return summary().plain; }
  int64_t leadingSpaces() const;

  // The display column of a byte offset of the line: through the prefix by the tab arithmetic (a
  // character the offset cuts counted whole), then one column per byte.
  int64_t column(int64_t ofByte) const;
  // The line's width in display columns for scrolling: exact for a line of at most `exactUpTo`
  // bytes, else the bound over the prefix (never narrower); bytes past the prefix one column each.
  int64_t scrollColumns(int64_t exactUpTo) const;
  // The cells of the characters that reach into [fromColumn, toColumn) (RowCells::build), the
  // bytes past the prefix read from the buffer.
  RowCells cells(int64_t fromColumn, int64_t toColumn) const;
  // WrapLayout::byteOffset(atDisplayColumn:) over the prefix: a column inside a character rounds
  // forward from its middle on; a column past the prefix gives its end.
  int64_t byteOffset(int64_t atDisplayColumn) const;
  // ColumnMetrics::graphemeAligned over the prefix.
  int64_t graphemeAligned(int64_t offset) const;

  static int64_t column(int64_t ofByte, std::span<const uint8_t> prefix, int64_t length, const WrapLayout& tabMath);

 private:
  // [from, to) of the prefix, clipped; `scratch` holds it when it had to be read.
  std::span<const uint8_t> stretch(int64_t from, int64_t to, Bytes& scratch) const;
  bool usesSummary() const { return !whole_ || summary_ != nullptr; }

  const TextBuffer* buffer_ = nullptr;
  int64_t lineStart_ = 0;
  WrapLayout tabMath_;
  int64_t length_ = 0;
  int64_t measured_ = 0;
  bool whole_ = true;
  Bytes bytes_;
  mutable std::shared_ptr<const Summary> summary_;
};

}  // namespace quarn
