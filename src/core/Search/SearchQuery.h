#pragma once
// What the find bar searches for and what it finds. Search is literal and byte-level: the pattern
// is the UTF-8 of the typed text, optionally with A-Z folded onto a-z and optionally only where
// the bytes around a match are not word bytes.
#include <cstdint>
#include <span>
#include <string>

#include "Model/ByteRange.h"

namespace quarn {

struct SearchQuery {
  std::string pattern;
  bool caseSensitive = false;
  bool wholeWord = false;

  std::span<const uint8_t> bytes() const { return {reinterpret_cast<const uint8_t*>(pattern.data()), pattern.size()}; }
  friend bool operator==(const SearchQuery&, const SearchQuery&) = default;
};

struct Match {
  ByteRange range;
  friend bool operator==(const Match&, const Match&) = default;
};

// ASCII digits, letters and the underscore; every byte of 0x80 and above is not a word byte.
constexpr bool isWordByte(uint8_t b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_';
}

}  // namespace quarn
