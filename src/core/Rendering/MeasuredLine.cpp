#include "Rendering/MeasuredLine.h"

#include <algorithm>

namespace quarn {

MeasuredLine MeasuredLine::read(const TextBuffer& buffer, int64_t line, int64_t limit) {
  MeasuredLine measured;
  std::optional<ByteRange> range = buffer.textByteRange(line);
  if (!range) return measured;
  measured.length = range->count();
  int64_t prefix = std::min(measured.length, std::max<int64_t>(limit, 0));
  if (prefix > 0) measured.bytes = buffer.bytes({range->lower, range->lower + prefix});
  return measured;
}

int64_t MeasuredLine::column(int64_t ofByte, std::span<const uint8_t> prefix, int64_t length,
                             const WrapLayout& tabMath) {
  const int64_t measured = int64_t(prefix.size());
  if (ofByte <= measured) return tabMath.displayColumn(ofByte, prefix);
  return tabMath.displayColumns(prefix) + (std::min(ofByte, std::max(length, measured)) - measured);
}

int64_t MeasuredLine::scrollColumns(std::span<const uint8_t> prefix, int64_t length, const WrapLayout& tabMath,
                                    int64_t exactUpTo, bool* plainPrefix) {
  if (plainPrefix) *plainPrefix = false;
  int64_t beyond = std::max<int64_t>(length - int64_t(prefix.size()), 0);
  int64_t measured =
      length <= exactUpTo ? tabMath.displayColumns(prefix) : tabMath.displayColumnsBound(prefix, plainPrefix);
  return measured + beyond;
}

}  // namespace quarn
