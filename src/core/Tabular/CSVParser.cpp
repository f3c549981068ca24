#include "Tabular/CSVParser.h"

#include <cstring>

#include "Encoding/UTF8Decoding.h"

namespace quarn::CSVParser {

std::vector<std::string> fields(std::span<const uint8_t> record, uint8_t delimiter) {
  std::vector<std::string> out;
  const uint8_t* data = record.data();
  const size_t n = record.size();
  if (n == 0) return out;
  auto find = [&](uint8_t byte, size_t from) -> size_t {
    const void* hit = from < n ? std::memchr(data + from, byte, n - from) : nullptr;
    return hit ? size_t(static_cast<const uint8_t*>(hit) - data) : n;
  };
  std::string quoted;
  size_t p = 0;
  for (;;) {
    size_t next;  // where the delimiter after this field sits, or n
    if (data[p] == '"') {
      quoted.clear();
      size_t i = p + 1;
      bool closed = false;
      while (i < n) {
        size_t q = find('"', i);
        quoted.append(reinterpret_cast<const char*>(data + i), q - i);
        if (q == n) {
          i = n;
          break;
        }
        if (q + 1 < n && data[q + 1] == '"') {
          quoted.push_back('"');
          i = q + 2;
          continue;
        }
        i = q + 1;
        closed = true;
        break;
      }
      out.push_back(decodeUTF8Replacing(quoted));
      // Bytes between the closing quote and the next delimiter belong to no field; an unclosed
      // quote has taken the rest of the record.
      next = closed ? find(delimiter, i) : n;
    } else {
      next = find(delimiter, p);
      out.push_back(decodeUTF8Replacing(std::span<const uint8_t>(data + p, next - p)));
    }
    if (next == n) break;
    p = next + 1;
    if (p == n) {
      out.emplace_back();
      break;
    }
  }
  return out;
}

}  // namespace quarn::CSVParser
