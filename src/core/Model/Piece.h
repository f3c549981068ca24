#pragma once
// One run of document bytes: a range of the original content or of the add buffer.
#include <cstdint>

namespace quarn {

enum class BufferSource { original, add };

struct Piece {
  BufferSource source = BufferSource::original;
  // Provider offset for original (a hidden byte-order mark included), add-buffer index for add.
  int64_t start = 0;
  // At least 1 in every piece a tree holds.
  int64_t length = 0;
  // Line feeds among the piece's bytes.
  int64_t newlineCount = 0;

  int64_t end() const { return start + length; }
  friend bool operator==(const Piece&, const Piece&) = default;
};

}  // namespace quarn
