#pragma once
// A line's raw bytes as the views measure them. Offsets into them are document offsets, which the
// line's decoded text cannot promise once the line holds an invalid byte; a line longer than the
// prefix that is read counts one column per byte past it.
#include <cstdint>
#include <span>

#include "Model/ByteRange.h"
#include "Model/TextBuffer.h"
#include "Rendering/WrapLayout.h"

namespace quarn {

struct MeasuredLine {
  // The first bytes of the line's text (terminator excluded), at most the limit it was read with.
  Bytes bytes;
  // The whole text's length in bytes.
  int64_t length = 0;

  // Empty for a line outside [0, lineCount).
  static MeasuredLine read(const TextBuffer& buffer, int64_t line, int64_t limit = TextBuffer::kMaxLineTextBytes);

  // The display column of a byte offset of the line, exactly as hit testing counts it: through the
  // prefix by the tab arithmetic, then one column per byte.
  int64_t column(int64_t ofByte, const WrapLayout& tabMath) const { return column(ofByte, bytes, length, tabMath); }
  static int64_t column(int64_t ofByte, std::span<const uint8_t> prefix, int64_t length, const WrapLayout& tabMath);

  // The line's width in display columns for scrolling: exact for a line of at most `exactUpTo`
  // bytes, else the cheap bound of WrapLayout::displayColumnsBound over the prefix (never
  // narrower); bytes beyond the prefix one column each.
  // `plainPrefix`, when given, is set when the bound walk found nothing but one-cell ASCII
  // characters (no tab) in the prefix, so its columns are its bytes.
  int64_t scrollColumns(const WrapLayout& tabMath, int64_t exactUpTo, bool* plainPrefix = nullptr) const {
    return scrollColumns(bytes, length, tabMath, exactUpTo, plainPrefix);
  }
  static int64_t scrollColumns(std::span<const uint8_t> prefix, int64_t length, const WrapLayout& tabMath,
                               int64_t exactUpTo, bool* plainPrefix = nullptr);
};

}  // namespace quarn
