#include "Outline/OutlineModel.h"

#include <algorithm>

namespace quarn::OutlineModel {

int64_t leadingSpaces(std::string_view line) {
  int64_t count = 0;
  while (size_t(count) < line.size() && line[size_t(count)] == ' ') ++count;
  return count;
}

LineKind classify(int64_t spaces, int64_t unit) {
  if (spaces < 0) return LineKind::other();
  const int64_t step = std::max<int64_t>(unit, 2);
  const int64_t remainder = spaces % step;
  if (remainder == 0) return LineKind::header(spaces / step);
  if (remainder == step / 2) return LineKind::body(spaces - remainder);
  return LineKind::other();
}

}  // namespace quarn::OutlineModel
