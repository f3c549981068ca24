#pragma once
// The editor's geometry, shared by drawing, hit testing and scrolling: a gutter of line numbers,
// then a padding, then whole cells of the monospaced font. Column c of a line lies at
// gutterWidth + kTextLeftPadding + charWidth × c − horizontal offset.
#include <cstdint>

namespace quarn::EditorGeometry {

inline constexpr double kTextLeftPadding = 8;

// Decimal digits of max(lineCount, 1), at least 3.
int64_t gutterDigits(int64_t displayLineCount);
double gutterWidth(int64_t displayLineCount, double charWidth);

// Conversions of point arithmetic to counts: NaN gives 0 and magnitudes saturate at kMaxCount, so
// sums of a few such counts cannot overflow.
inline constexpr int64_t kMaxCount = int64_t(1) << 53;
int64_t truncated(double value);
int64_t ceiled(double value);
int64_t floored(double value);

}  // namespace quarn::EditorGeometry
