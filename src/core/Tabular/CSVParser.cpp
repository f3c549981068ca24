#include "Tabular/CSVParser.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Encoding/UTF8Decoding.h"
#include "Tabular/CSVByteMasks.h"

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

// Where the byte is at or after `from` in data[0, n), or n. Fields are mostly short: a few bytes
// are looked at before paying for a memchr call.
size_t findByte(const uint8_t* data, size_t n, uint8_t byte, size_t from) {
  for (const size_t near = std::min(n, from + 16); from < near; ++from) {
    if (data[from] == byte) return from;
  }
  const void* hit = from < n ? std::memchr(data + from, byte, n - from) : nullptr;
  return hit ? size_t(static_cast<const uint8_t*>(hit) - data) : n;
}

// Where the field starting at p ends: its delimiter, or n. A quoted field's content (each pair of
// quotes as one quote) is appended to `content` when there is one, at most `limit` bytes of it
// plus one more, which tells whether the limit cuts a character.
size_t fieldEnd(const uint8_t* data, size_t n, uint8_t delimiter, size_t p, std::string* content,
                size_t limit = SIZE_MAX) {
  if (data[p] != '"') return findByte(data, n, delimiter, p);
  size_t i = p + 1;
  while (i < n) {
    const size_t q = findByte(data, n, '"', i);
    // Past the limit only the quotes are followed, to find where the field ends.
    if (content) {
      if (const size_t room = limit - std::min(content->size(), limit); room > 0) {
        content->append(reinterpret_cast<const char*>(data + i), std::min(q - i, room == SIZE_MAX ? room : room + 1));
      }
    }
    if (q == n) return n;  // an unclosed quote takes the rest of the record
    if (q + 1 < n && data[q + 1] == '"') {
      if (content && content->size() < limit) content->push_back('"');
      i = q + 2;
      continue;
    }
    // Bytes between the closing quote and the next delimiter belong to no field.
    return findByte(data, n, delimiter, q + 1);
  }
  return n;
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
  for (size_t p = 0; p < n;) {
    std::string& field = nextField();
    size_t next;  // where the delimiter after this field sits, or n
    if (data[p] == '"') {
      field.clear();
      next = fieldEnd(data, n, delimiter, p, &field, maxFieldBytes);
      field.resize(keptLength(field.data(), field.size(), maxFieldBytes));
      const auto* bytes = reinterpret_cast<const uint8_t*>(field.data());
      if (!ascii && !isValidUTF8(std::span<const uint8_t>(bytes, field.size()))) field = decodeUTF8Replacing(field);
    } else {
      next = findByte(data, n, delimiter, p);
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

void selectedFields(std::span<const uint8_t> record, uint8_t delimiter, std::span<const int> positions,
                    std::vector<std::string_view>& out, std::vector<std::string>& scratch) {
  out.assign(positions.size(), std::string_view());
  if (scratch.size() < positions.size()) scratch.resize(positions.size());
  const uint8_t* data = record.data();
  const size_t n = record.size();
  size_t wanted = 0;
  auto take = [&](std::string_view text) {
    const size_t k = wanted++;
    out[k] = text;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    if (isASCII(std::span(bytes, text.size())) || isValidUTF8(std::span(bytes, text.size()))) return;
    std::string repaired = decodeUTF8Replacing(text);
    scratch[k] = std::move(repaired);
    out[k] = scratch[k];
  };
  auto text = [&](size_t from, size_t to) { return std::string_view(reinterpret_cast<const char*>(data + from), to - from); };
  int field = 0;
  // Walks the fields from p, where field `field` starts, following quotes.
  auto walk = [&](size_t p) {
    for (; p < n && wanted < positions.size(); ++field) {
      size_t next;
      if (positions[wanted] != field) {
        next = fieldEnd(data, n, delimiter, p, nullptr);
      } else if (data[p] == '"') {
        std::string& content = scratch[wanted];
        content.clear();
        next = fieldEnd(data, n, delimiter, p, &content);
        take(content);
      } else {
        next = findByte(data, n, delimiter, p);
        take(text(p, next));
      }
      if (next == n) break;
      p = next + 1;
      // A record that ends in the delimiter ends in an empty field, already "".
    }
  };
#if defined(__SSE2__)
  // Fields are what lies between delimiters, found 16 bytes at a time, as long as no quote comes
  // before the last field wanted (most records have none; a quote after it changes nothing).
  const __m128i separator = _mm_set1_epi8(char(delimiter));
  const __m128i quote = _mm_set1_epi8('"');
  size_t start = 0;
  for (size_t window = 0; window < n && wanted < positions.size(); window += 16) {
    uint32_t mask = 0, quotes = 0;
    if (n - window >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + window));
      mask = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, separator)));
      quotes = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quote)));
    } else {
      for (size_t k = 0; k < n - window; ++k) {
        mask |= uint32_t(data[window + k] == delimiter) << k;
        quotes |= uint32_t(data[window + k] == '"') << k;
      }
    }
    for (; wanted < positions.size(); mask &= mask - 1, ++field) {
      // A quote before the next delimiter may open a quoted field: from that field on the quotes
      // are followed.
      if (quotes & (mask ? (mask & -mask) - 1 : ~uint32_t(0))) return walk(start);
      if (!mask) break;
      const size_t at = window + size_t(__builtin_ctz(mask));
      if (positions[wanted] == field) take(text(start, at));
      start = at + 1;
    }
  }
  // The last field runs to the end; one after a final delimiter is empty, as is any past it.
  if (wanted < positions.size() && positions[wanted] == field) take(text(start, n));
#else
  walk(0);
#endif
}

namespace {

// The delimiters, and the quotes and high bytes, of the whole 64-byte windows of data[0, n); the
// number of windows marked.
template <class Masks>
__attribute__((always_inline)) inline size_t markWindows(const uint8_t* data, size_t n, uint8_t delimiter,
                                                         uint64_t* delimiters, uint64_t* quotesOrHigh) {
  size_t w = 0;
  CSVByteMasks::Window window;
  for (; (w + 1) * 64 <= n; ++w) {
    Masks::at(data + w * 64, delimiter, window);
    delimiters[w] = window.delimiters;
    quotesOrHigh[w] = window.quotes | window.high;
  }
  return w;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) size_t markWindowsAVX2(const uint8_t* data, size_t n, uint8_t delimiter,
                                                         uint64_t* delimiters, uint64_t* quotesOrHigh) {
  return markWindows<CSVByteMasks::AVX2>(data, n, delimiter, delimiters, quotesOrHigh);
}
#endif

size_t markWindowsPortable(const uint8_t* data, size_t n, uint8_t delimiter, uint64_t* delimiters,
                           uint64_t* quotesOrHigh) {
  return markWindows<CSVByteMasks::Portable>(data, n, delimiter, delimiters, quotesOrHigh);
}

// Whether any bit of [from, to) is set.
inline bool anyBetween(const uint64_t* bits, size_t from, size_t to) {
  if (from >= to) return false;
  const size_t first = from / 64, last = (to - 1) / 64;
  const uint64_t head = ~uint64_t(0) << (from % 64);
  const uint64_t tail = to % 64 ? ~(~uint64_t(0) << (to % 64)) : ~uint64_t(0);
  if (first == last) return bits[first] & head & tail;
  if (bits[first] & head) return true;
  for (size_t w = first + 1; w < last; ++w) {
    if (bits[w]) return true;
  }
  return bits[last] & tail;
}

}  // namespace

void FieldMarks::mark(std::span<const uint8_t> bytes, uint8_t delimiter) {
  bytes_ = bytes;
  const size_t n = bytes.size(), words = (n + 63) / 64;
  delimiters_.resize(words);
  quotesOrHigh_.resize(words);
  const uint8_t* data = bytes.data();
#if defined(__x86_64__)
  size_t w = CSVByteMasks::haveAVX2() ? markWindowsAVX2(data, n, delimiter, delimiters_.data(), quotesOrHigh_.data())
                                      : markWindowsPortable(data, n, delimiter, delimiters_.data(), quotesOrHigh_.data());
#else
  size_t w = markWindowsPortable(data, n, delimiter, delimiters_.data(), quotesOrHigh_.data());
#endif
  if (w < words) {
    CSVByteMasks::Window window;
    CSVByteMasks::tail(data + w * 64, n - w * 64, delimiter, window);
    delimiters_[w] = window.delimiters;
    quotesOrHigh_[w] = window.quotes | window.high;
  }
  marks_ = {delimiter, delimiters_, quotesOrHigh_};
}

bool FieldMarks::use(std::span<const uint8_t> bytes, const RecordTap::Marks& marks, uint8_t delimiter) {
  const size_t words = (bytes.size() + 63) / 64;
  if (marks.delimiter != delimiter || marks.delimiters.size() < words || marks.quotesOrHigh.size() < words) {
    return false;
  }
  bytes_ = bytes;
  marks_ = {delimiter, marks.delimiters.first(words), marks.quotesOrHigh.first(words)};
  return true;
}

bool FieldMarks::selectedFields(size_t from, size_t to, std::span<const int> positions,
                                std::vector<std::string_view>& out) const {
  if (from >= to) return false;
  if (out.size() != positions.size()) out.resize(positions.size());
  const auto* data = reinterpret_cast<const char*>(bytes_.data());
  const size_t length = to - from;
  if (length <= 64) {
    // The record's marks in one word each, bit 0 at its first byte.
    // Without a branch: the next word's bits past the record (or a repeat of this word's at the
    // end) fall outside inRecord, and with no shift they shift out altogether.
    const size_t w = from / 64, shift = from % 64;
    const size_t next = w + 1 < marks_.delimiters.size() ? w + 1 : w;
    auto window = [&](std::span<const uint64_t> bits) {
      return (bits[w] >> shift) | ((bits[next] << 1) << (63 - shift));
    };
    const uint64_t inRecord = length == 64 ? ~uint64_t(0) : (uint64_t(1) << length) - 1;
    uint64_t delimiters = window(marks_.delimiters) & inRecord;
    size_t start = 0, wanted = 0;
    for (int field = 0; wanted < positions.size(); ++field) {
      const size_t end = delimiters ? size_t(__builtin_ctzll(delimiters)) : length;
      if (positions[wanted] == field) out[wanted++] = std::string_view(data + from + start, end - start);
      if (!delimiters) {
        start = length;
        break;
      }
      delimiters &= delimiters - 1;
      start = end + 1;
    }
    for (size_t k = wanted; k < positions.size(); ++k) out[k] = std::string_view();
    // A quote up to the last field wanted may open a quoted field; a byte above 0x7F may be part
    // of a sequence to repair.
    const uint64_t upTo = start >= 64 ? ~uint64_t(0) : (uint64_t(1) << start) - 1;
    return !(window(marks_.quotesOrHigh) & upTo & inRecord);
  }
  const uint64_t* delimiters = marks_.delimiters.data();
  size_t start = from, wanted = 0;
  for (int field = 0; wanted < positions.size(); ++field) {
    // The next delimiter of the record, or its end.
    size_t w = start / 64;
    uint64_t bits = delimiters[w] & (~uint64_t(0) << (start % 64));
    while (!bits && ++w * 64 < to) bits = delimiters[w];
    const size_t end = bits ? std::min(w * 64 + size_t(__builtin_ctzll(bits)), to) : to;
    if (positions[wanted] == field) out[wanted++] = std::string_view(data + start, end - start);
    if (end == to) {
      start = to;
      break;
    }
    start = end + 1;
  }
  for (size_t k = wanted; k < positions.size(); ++k) out[k] = std::string_view();
  return !anyBetween(marks_.quotesOrHigh.data(), from, start);
}

}  // namespace quarn::CSVParser
