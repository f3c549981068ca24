#pragma once
// A piece in the form the saved-versus-current diff reads: where its bytes come from and where
// they sit in their buffer.
#include <cstdint>

namespace quarn {

struct ChangeSpan {
  enum class Provenance { added, original };
  Provenance provenance = Provenance::original;
  int64_t length = 0;
  // Provider offset for original, add-buffer index for added.
  int64_t sourceStart = 0;
  int64_t sourceEnd = 0;
  friend bool operator==(const ChangeSpan&, const ChangeSpan&) = default;
};

}  // namespace quarn
