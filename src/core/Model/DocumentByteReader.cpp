/*
 * Limits reads to what exists: the array reader to its bytes, the window reader to its window
 * before it asks its base. boundedText() makes one read and decodes what arrived.
 */
#include "Model/DocumentByteReader.h"

#include <algorithm>
#include <cstring>

#include "Encoding/UTF8Decoding.h"

namespace quarn {

std::optional<std::string> boundedText(DocumentByteReader& reader, ByteRange in, int64_t maxBytes) {
  // Tested before the allocation, so a huge range costs no memory.
  if (in.isEmpty() || in.count() >= maxBytes) return std::nullopt;
  Bytes buffer(size_t(in.count()), 0);
  int64_t got = std::max<int64_t>(0, reader.read(in.lower, buffer));
  // After a short read the zeros the buffer was filled with are cut off and never reach the text.
  buffer.resize(size_t(std::min<int64_t>(got, int64_t(buffer.size()))));
  return decodeUTF8Replacing(buffer);
}

int64_t ArrayByteReader::read(int64_t from, std::span<uint8_t> into) {
  if (from < 0) return 0;
  // Negative when the offset lies past the end; the next test catches that together with an empty
  // buffer.
  int64_t n = std::min<int64_t>(int64_t(bytes.size()) - from, int64_t(into.size()));
  if (n < 1) return 0;
  std::memcpy(into.data(), bytes.data() + from, size_t(n));
  return n;
}

int64_t RangeByteReader::read(int64_t from, std::span<uint8_t> into) {
  if (from < 0 || from >= count_ || into.empty()) return 0;
  // In a window of 10 bytes, a read of 8 from offset 6 asks the base for 4.
  int64_t n = std::min<int64_t>(count_ - from, int64_t(into.size()));
  // Read straight into the caller's buffer: bytes past what the base returns are not reported.
  int64_t got = base->read(start + from, into.first(size_t(n)));
  return std::clamp<int64_t>(got, 0, n);
}

}  // namespace quarn
