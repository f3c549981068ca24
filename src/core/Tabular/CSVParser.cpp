#include "Tabular/CSVParser.h"

#include <algorithm>
#include <cstring>

#include "Encoding/UTF8Decoding.h"

namespace quarn::CSVParser {

std::vector<std::string> fields(std::span<const uint8_t> record, uint8_t delimiter) {
  std::vector<std::string> out;
  fields(record, delimiter, out);
  return out;
}

namespace {

bool isASCII(std::span<const uint8_t> bytes) {
  size_t i = 0;
  uint64_t any = 0;
  for (uint64_t word; i + 8 <= bytes.size(); i += 8) {
    std::memcpy(&word, bytes.data() + i, 8);
    any |= word;
  }
  for (; i < bytes.size(); ++i) any |= bytes[i];
  return (any & 0x8080808080808080ull) == 0;
}

// The length of the field's first bytes to keep: at most `limit`, ending on a whole character.
size_t keptLength(const char* field, size_t length, size_t limit) {
  if (length <= limit) return length;
  size_t kept = limit;
  while (kept > 0 && (uint8_t(field[kept]) & 0xC0) == 0x80) --kept;
  return kept;
}

}  // namespace

void fields(std::span<const uint8_t> record, uint8_t delimiter, std::vector<std::string>& out,
            size_t maxFieldBytes) {
  const uint8_t* data = record.data();
  const size_t n = record.size();
  // A record of plain ASCII (most are) needs no decoding field by field.
  const bool ascii = isASCII(record);
  size_t count = 0;
  auto nextField = [&]() -> std::string& {
    if (count == out.size()) out.emplace_back();
    return out[count++];
  };
  // Fields are mostly short: look at a few bytes before paying for a memchr call.
  auto find = [&](uint8_t byte, size_t from) -> size_t {
    for (const size_t near = std::min(n, from + 16); from < near; ++from) {
      if (data[from] == byte) return from;
    }
    const void* hit = from < n ? std::memchr(data + from, byte, n - from) : nullptr;
    return hit ? size_t(static_cast<const uint8_t*>(hit) - data) : n;
  };
  for (size_t p = 0; p < n;) {
    std::string& field = nextField();
    size_t next;  // where the delimiter after this field sits, or n
    if (data[p] == '"') {
      field.clear();
      size_t i = p + 1;
      bool closed = false;
      while (i < n) {
        size_t q = find('"', i);
        // Past the limit only the quotes are followed, to find where the field ends.
        // One byte more than the room tells whether the limit cuts a character.
        if (const size_t room = maxFieldBytes - std::min(field.size(), maxFieldBytes); room > 0) {
          field.append(reinterpret_cast<const char*>(data + i), std::min(q - i, room == SIZE_MAX ? room : room + 1));
        }
        if (q == n) {
          i = n;
          break;
        }
        if (q + 1 < n && data[q + 1] == '"') {
          if (field.size() < maxFieldBytes) field.push_back('"');
          i = q + 2;
          continue;
        }
        i = q + 1;
        closed = true;
        break;
      }
      field.resize(keptLength(field.data(), field.size(), maxFieldBytes));
      const auto* bytes = reinterpret_cast<const uint8_t*>(field.data());
      if (!ascii && !isValidUTF8(std::span<const uint8_t>(bytes, field.size()))) field = decodeUTF8Replacing(field);
      // Bytes between the closing quote and the next delimiter belong to no field; an unclosed
      // quote has taken the rest of the record.
      next = closed ? find(delimiter, i) : n;
    } else {
      next = find(delimiter, p);
      const size_t kept = keptLength(reinterpret_cast<const char*>(data + p), next - p, maxFieldBytes);
      if (ascii) {
        field.assign(reinterpret_cast<const char*>(data + p), kept);
      } else {
        decodeUTF8Replacing(std::span<const uint8_t>(data + p, kept), field);
      }
    }
    if (next == n) break;
    p = next + 1;
    if (p == n) nextField().clear();
  }
  out.resize(count);
}

}  // namespace quarn::CSVParser
