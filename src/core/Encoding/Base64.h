#pragma once
// Standard Base64 (RFC 4648: "+" and "/", "=" padding, no line breaks). Decoding is strict: the
// length is a multiple of 4, padding appears only at the end, unused bits are zero, and any other
// character (white space included) makes the text invalid.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Model/ByteRange.h"

namespace quarn::Base64 {

std::string encode(std::span<const uint8_t> bytes);
std::optional<Bytes> decode(std::string_view text);

}  // namespace quarn::Base64
