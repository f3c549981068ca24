/*
 * Sizes the line number gutter from the line count and turns floating-point positions into bounded
 * integers.
 */
#include "Rendering/EditorGeometry.h"

#include <algorithm>
#include <cmath>

namespace quarn::EditorGeometry {

int64_t gutterDigits(int64_t displayLineCount) {
  int64_t digits = 1;
  for (int64_t n = std::max<int64_t>(displayLineCount, 1); n >= 10; n /= 10) ++digits;
  return std::max<int64_t>(digits, 3);
}

double gutterWidth(int64_t displayLineCount, double charWidth) {
  return charWidth * double(gutterDigits(displayLineCount)) + 12;
}

int64_t truncated(double value) {
  // Must come before the clamp, which lets NaN through to an integer conversion with undefined
  // behavior.
  if (std::isnan(value)) return 0;
  constexpr double limit = double(kMaxCount);
  return int64_t(std::clamp(value, -limit, limit));
}

int64_t ceiled(double value) { return truncated(std::ceil(value)); }

int64_t floored(double value) { return truncated(std::floor(value)); }

}  // namespace quarn::EditorGeometry
