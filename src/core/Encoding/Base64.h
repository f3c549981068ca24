#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Model/ByteRange.h"

namespace quarn::Base64 {

// Length of the encoded text of n bytes.
constexpr uint64_t encodedLength(uint64_t n) { return (n + 2) / 3 * 4; }

std::string encode(std::span<const uint8_t> bytes);
// Appends the encoded text of the bytes to the output.
void append(std::string& out, std::span<const uint8_t> bytes);

// Strict decoding: only the alphabet, a length that is a multiple of four and at most two "="
// at the very end. Anything else (a line break or a blank included) gives nothing.
std::optional<Bytes> decode(std::string_view text);
// Lenient decoding of text from another tool (the line breaks `base64` inserts): every character
// outside the alphabet and "=" is skipped, and what remains is decoded strictly.
std::optional<Bytes> decodeIgnoringUnknown(std::string_view text);

// Strict decoding, as `decode`, of a text that comes in pieces, holding no more than a group of it:
// the bytes are appended to `out` as they come (none kept without one). After an invalid piece the
// rest is only looked at; finish() answers whether the whole text was valid.
class StreamDecoder {
 public:
  explicit StreamDecoder(Bytes* out = nullptr) : out_(out) {}
  void feed(std::string_view piece);
  bool finish();
  // The bytes decoded so far, also without an output.
  uint64_t produced() const { return produced_; }

 private:
  // Decodes a group of four that is not the last.
  void group(const char* text);

  Bytes* out_;
  bool valid_ = true;
  // The characters not decoded yet, at most a group: it may be the last, padding and all.
  char pending_[4] = {};
  size_t held_ = 0;
  uint64_t produced_ = 0;
};

}  // namespace quarn::Base64
