/*
 * Picks a decoder by the encoding's kind and turns the bytes into UTF-8. The single-byte, UTF-16
 * and UTF-32 decoders share one scheme: they size a buffer for the worst case, write through a raw
 * pointer and cut the string to what was written. UTF-8 input goes to decodeUTF8Replacing instead.
 * The prefix search works on the raw bytes alone and has to agree with the decoders on what counts
 * as an unfinished character.
 */
#include "Encoding/EncodingDecoder.h"

#include "Encoding/UTF8Decoding.h"

namespace quarn {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 bytes 80 to 9F; the undefined ones keep their Latin-1 meaning.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Appends the UTF-8 form of a scalar value; the caller has reserved at least 4 bytes.
inline char* put(char* out, char32_t c) {
  if (c < 0x80) {
    *out++ = char(c);
  } else if (c < 0x800) {
    *out++ = char(0xC0 | (c >> 6));
    *out++ = char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = char(0xE0 | (c >> 12));
    *out++ = char(0x80 | ((c >> 6) & 0x3F));
    *out++ = char(0x80 | (c & 0x3F));
  } else {
    *out++ = char(0xF0 | (c >> 18));
    *out++ = char(0x80 | ((c >> 12) & 0x3F));
    *out++ = char(0x80 | ((c >> 6) & 0x3F));
    *out++ = char(0x80 | (c & 0x3F));
  }
  return out;
}

// Neither this nor put checks for room, so maxBytes must be a true upper bound on what body
// writes. Body returns the position after its last byte, which gives the final length.
template <class Body>
std::string build(size_t maxBytes, Body body) {
  std::string out;
  out.resize(maxBytes);
  char* end = body(out.data());
  out.resize(size_t(end - out.data()));
  return out;
}

std::string decodeSingleByte(std::span<const uint8_t> bytes, bool windows1252) {
  // Three bytes per input byte covers the table's largest values: byte 80 becomes U+20AC, which is
  // E2 82 AC. As Latin-1 the same byte stays U+0080 and takes two, C2 80.
  return build(bytes.size() * 3, [&](char* out) {
    for (uint8_t b : bytes) {
      char32_t c = b;
      if (windows1252 && b >= 0x80 && b <= 0x9F) c = kWindows1252High[b - 0x80];
      out = put(out, c);
    }
    return out;
  });
}

inline char16_t unit16(const uint8_t* p, bool bigEndian) {
  return bigEndian ? char16_t((p[0] << 8) | p[1]) : char16_t((p[1] << 8) | p[0]);
}

std::string decodeUTF16(std::span<const uint8_t> bytes, bool bigEndian) {
  // Each 2-byte unit yields at most 3 bytes; a pair of units at most 4; a stray byte 3.
  return build(bytes.size() / 2 * 3 + 3, [&](char* out) {
    const size_t units = bytes.size() / 2;
    const uint8_t* p = bytes.data();
    for (size_t i = 0; i < units; ++i) {
      char16_t u = unit16(p + 2 * i, bigEndian);
      if (u < 0xD800 || u > 0xDFFF) {
        out = put(out, u);
      } else if (u <= 0xDBFF && i + 1 < units) {
        char16_t low = unit16(p + 2 * (i + 1), bigEndian);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          // Each surrogate carries ten bits: D83D DE00 gives 10000 + (3D << 10) + 200 = U+1F600.
          // The extra step of i keeps the low half from being read again.
          out = put(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
          ++i;
        } else {
          // Only the high surrogate is used up here, so the next unit is decoded on its own: D800
          // 0041 gives U+FFFD and then A.
          out = put(out, kReplacement);
        }
      } else {
        out = put(out, kReplacement);
      }
    }
    if (bytes.size() % 2) out = put(out, kReplacement);
    return out;
  });
}

std::string decodeUTF32(std::span<const uint8_t> bytes, bool bigEndian) {
  // A four-byte unit yields at most four bytes, and one to three left-over bytes together yield a
  // single three-byte U+FFFD.
  return build(bytes.size() + 3, [&](char* out) {
    const size_t units = bytes.size() / 4;
    const uint8_t* p = bytes.data();
    for (size_t i = 0; i < units; ++i, p += 4) {
      char32_t c = bigEndian ? (char32_t(p[0]) << 24) | (char32_t(p[1]) << 16) | (char32_t(p[2]) << 8) | p[3]
                             : (char32_t(p[3]) << 24) | (char32_t(p[2]) << 16) | (char32_t(p[1]) << 8) | p[0];
      if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
      out = put(out, c);
    }
    if (bytes.size() % 4) out = put(out, kReplacement);
    return out;
  });
}

}  // namespace

std::string EncodingDecoder::decode(std::span<const uint8_t> bytes) const {
  switch (encoding.kind()) {
    case DetectedEncoding::Kind::utf8: return decodeUTF8Replacing(bytes);
    case DetectedEncoding::Kind::utf16: return decodeUTF16(bytes, encoding.bigEndian());
    case DetectedEncoding::Kind::utf32: return decodeUTF32(bytes, encoding.bigEndian());
    case DetectedEncoding::Kind::latin1: return decodeSingleByte(bytes, false);
    case DetectedEncoding::Kind::windows1252: return decodeSingleByte(bytes, true);
  }
  return decodeUTF8Replacing(bytes);
}

size_t EncodingDecoder::wholeCharacterPrefix(std::span<const uint8_t> bytes) const {
  size_t n = bytes.size();
  switch (encoding.kind()) {
    case DetectedEncoding::Kind::utf8: {
      // Find where the last character starts; drop it only when it is a valid but unfinished start.
      size_t back = 0;
      while (back < 3 && back < n && (bytes[n - 1 - back] & 0xC0) == 0x80) ++back;
      // Nothing but continuation bytes, or no bytes: there is no lead to cut before.
      if (back == n) return n;
      size_t lead = n - 1 - back;
      uint8_t b = bytes[lead];
      size_t length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
      if (length == 0 || n - lead >= length) return n;
      size_t subpart = 0;
      // E2 82 is a valid start of three bytes and is cut off. E0 80 can never become valid, since
      // its subpart is 1 and not 2, so it stays and is decoded as replacements.
      if (utf8SequenceLength(bytes.subspan(lead), &subpart) == 0 && subpart == n - lead) return lead;
      return n;
    }
    case DetectedEncoding::Kind::utf16: {
      // The odd byte goes first, so that the last whole unit can be tested for a high surrogate.
      // Little-endian 41 00 3D D8 00 shrinks from 5 to 4 and then, as D83D lacks its partner, to
      // 2.
      n -= n % 2;
      if (n >= 2) {
        char16_t last = unit16(bytes.data() + n - 2, encoding.bigEndian());
        if (last >= 0xD800 && last <= 0xDBFF) n -= 2;
      }
      return n;
    }
    case DetectedEncoding::Kind::utf32: return n - n % 4;
    default: return n;
  }
}

}  // namespace quarn
