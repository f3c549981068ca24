#pragma once
// Decides a document's encoding from its first bytes: a byte-order mark, then UTF-16 without a mark
// recognised by where its zero bytes sit, then UTF-8 validity (any malformed sequence means
// Windows-1252). Latin-1 is never detected; only the user chooses it.
#include <cstdint>
#include <span>

#include "Encoding/DetectedEncoding.h"

namespace quarn::EncodingDetector {

struct Result {
  DetectedEncoding encoding;
  // Bytes of the byte-order mark at the start of the document; 0 when there is none.
  int64_t bomLength = 0;
  friend bool operator==(const Result&, const Result&) = default;
};

Result detect(std::span<const uint8_t> sample);

}  // namespace quarn::EncodingDetector
