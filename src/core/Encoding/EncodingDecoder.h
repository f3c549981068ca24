#pragma once
// Turns byte runs of any known encoding into UTF-8 text. Decoding never fails and never gives up on
// a whole run because of one bad unit: each invalid or incomplete code unit becomes one U+FFFD
// (UTF-8 by maximal subparts), and the five bytes Windows-1252 leaves undefined (81, 8D, 8F, 90,
// 9D) stand for the control characters of the same number, as Latin-1 reads them. The decoder
// neither skips nor expects a byte-order mark: callers pass the bytes after it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "Encoding/DetectedEncoding.h"

namespace quarn {

struct EncodingDecoder {
  DetectedEncoding encoding;

  std::string decode(std::span<const uint8_t> bytes) const;
  // The longest prefix that does not end inside a character: a run cut short at an arbitrary byte
  // loses at most its last, incomplete character instead of showing it as U+FFFD.
  size_t wholeCharacterPrefix(std::span<const uint8_t> bytes) const;
};

}  // namespace quarn
