/*
 * Checks, decodes and writes UTF-8. utf8SequenceLength judges one sequence, and the replacing
 * decoder relies on it both to extend valid runs and to measure what one U+FFFD stands for.
 * isValidUTF8 applies the same rules in its own loop, so a change to the accepted ranges has to be
 * made in both places.
 */
#include "Encoding/UTF8Decoding.h"

#include <bit>
#include <cstring>

namespace quarn {

namespace {

// Allowed range of the second byte for each lead byte; later bytes are always 80..BF.
bool secondByteRange(uint8_t lead, uint8_t& lo, uint8_t& hi, size_t& length) {
  // The narrowed ranges shut out what the lead byte alone cannot: E0 80 and F0 80 would begin
  // overlong forms, ED A0 a surrogate, and F4 90 a value past U+10FFFF. Bytes 80 to C1 and F5 to
  // FF start nothing.
  lo = 0x80;
  hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead == 0xE0) {
    length = 3;
    lo = 0xA0;
  } else if (lead == 0xED) {
    length = 3;
    hi = 0x9F;
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    length = 3;
  } else if (lead == 0xF0) {
    length = 4;
    lo = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    length = 4;
  } else if (lead == 0xF4) {
    length = 4;
    hi = 0x8F;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Returns the length of the sequence at the front, or 0 when it is malformed, cut short or absent.
// The subpart is written only along with a 0.
size_t utf8SequenceLength(std::span<const uint8_t> bytes, size_t* maximalSubpart) {
  if (bytes.empty()) {
    if (maximalSubpart) *maximalSubpart = 0;
    return 0;
  }
  uint8_t lead = bytes[0];
  if (lead < 0x80) return 1;
  uint8_t lo, hi;
  size_t length;
  if (!secondByteRange(lead, lo, hi, length)) {
    if (maximalSubpart) *maximalSubpart = 1;
    return 0;
  }
  size_t i = 1;
  for (; i < length; ++i) {
    if (i >= bytes.size()) break;
    uint8_t b = bytes[i];
    uint8_t l = i == 1 ? lo : 0x80;
    uint8_t h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) break;
  }
  if (i == length) return length;
  // Here i counts the bytes that fitted: E2 82 41 gives 2, and so does F0 9F at the end of the
  // input.
  if (maximalSubpart) *maximalSubpart = i;
  return 0;
}

bool isValidUTF8(std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  const uint8_t* const end = p + bytes.size();
  const auto continuation = [](uint8_t byte) { return (byte & 0xC0) == 0x80; };
  while (p < end) {
    // Runs of ASCII, eight bytes at a time.
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if (const uint64_t high = word & 0x8080808080808080ull) {
        // Straight to the first byte beyond ASCII (on a little-endian machine the lowest address
        // is the lowest byte).
        if constexpr (std::endian::native == std::endian::little) p += __builtin_ctzll(high) / 8;
        break;
      }
      p += 8;
    }
    if (p == end) break;
    const uint8_t lead = *p;
    if (lead < 0x80) {
      ++p;
    } else if (lead < 0xC2) {
      return false;
    } else if (lead < 0xE0) {
      // The length test comes first, so p[1] is read only when it exists; the longer forms below
      // do the same.
      if (end - p < 2 || !continuation(p[1])) return false;
      p += 2;
    } else if (lead < 0xF0) {
      if (end - p < 3 || !continuation(p[1]) || !continuation(p[2])) return false;
      // No overlong forms, no surrogates.
      if ((lead == 0xE0 && p[1] < 0xA0) || (lead == 0xED && p[1] > 0x9F)) return false;
      p += 3;
    } else if (lead < 0xF5) {
      if (end - p < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])) return false;
      // No overlong forms, nothing past U+10FFFF.
      if ((lead == 0xF0 && p[1] < 0x90) || (lead == 0xF4 && p[1] > 0x8F)) return false;
      p += 4;
    } else {
      return false;
    }
  }
  return true;
}

std::string decodeUTF8Replacing(std::span<const uint8_t> bytes) {
  std::string out;
  decodeUTF8Replacing(bytes, out);
  return out;
}

void decodeUTF8Replacing(std::span<const uint8_t> bytes, std::string& out) {
  // Clearing comes before any reading, so bytes must not be a view of out.
  out.clear();
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t runStart = i;
    // Plain ASCII eight bytes at a time.
    for (uint64_t word; i + 8 <= bytes.size(); i += 8) {
      std::memcpy(&word, bytes.data() + i, 8);
      if (word & 0x8080808080808080ull) break;
    }
    while (i < bytes.size() && bytes[i] < 0x80) ++i;
    // Valid multi-byte sequences join the run, so ASCII and the characters after it are copied in
    // one append. ASCII or a malformed sequence ends the run.
    for (;;) {
      if (i >= bytes.size() || bytes[i] < 0x80) break;
      size_t n = utf8SequenceLength(bytes.subspan(i));
      if (n == 0) break;
      i += n;
    }
    out.append(reinterpret_cast<const char*>(bytes.data() + runStart), i - runStart);
    if (i < bytes.size() && bytes[i] >= 0x80) {
      size_t subpart = 1;
      // The first byte here is not ASCII, so the subpart is at least 1 and the loop moves on. 41
      // E2 82 42 becomes A, one U+FFFD and B.
      utf8SequenceLength(bytes.subspan(i), &subpart);
      out += "\xEF\xBF\xBD";
      i += subpart;
    }
  }
}

// The value is not checked, so it must be a scalar value: D800 would come out as ED A0 80, which
// isValidUTF8 rejects.
void appendUTF8(std::string& out, char32_t value) {
  if (value < 0x80) {
    out.push_back(char(value));
  } else if (value < 0x800) {
    out.push_back(char(0xC0 | (value >> 6)));
    out.push_back(char(0x80 | (value & 0x3F)));
  } else if (value < 0x10000) {
    out.push_back(char(0xE0 | (value >> 12)));
    out.push_back(char(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(char(0x80 | (value & 0x3F)));
  } else {
    // U+1F600 is split into 0, 1F, 18 and 0, giving F0 9F 98 80.
    out.push_back(char(0xF0 | (value >> 18)));
    out.push_back(char(0x80 | ((value >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(char(0x80 | (value & 0x3F)));
  }
}

}  // namespace quarn
