#pragma once
// UTF-8 validation and repair. Repair replaces each maximal subpart of an ill-formed sequence by
// one U+FFFD, the replacement practice of the Unicode standard (also what ICU and browsers do).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quarn {

// Length of the well-formed sequence starting at bytes[0], or 0 when it is ill-formed; sets
// maximalSubpart to the number of bytes one U+FFFD replaces in that case.
size_t utf8SequenceLength(std::span<const uint8_t> bytes, size_t* maximalSubpart = nullptr);

bool isValidUTF8(std::span<const uint8_t> bytes);

std::string decodeUTF8Replacing(std::span<const uint8_t> bytes);
// The same into `out`, replacing what it held (its storage is reused).
void decodeUTF8Replacing(std::span<const uint8_t> bytes, std::string& out);

// Appends the UTF-8 of a scalar value (the caller replaces surrogates and values past U+10FFFF).
void appendUTF8(std::string& out, char32_t value);
inline std::string decodeUTF8Replacing(std::string_view text) {
  return decodeUTF8Replacing(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace quarn
