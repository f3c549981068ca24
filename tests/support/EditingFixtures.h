#pragma once
// Documents for the editing machinery's tests: real document buffers, unedited or cut into many
// pieces, and one whose provider counts and can refuse the bytes read.
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>

#include "Model/PieceTableBuffer.h"

namespace quarn::test {

// An indexed buffer over the text whose every byte at an odd offset was deleted and typed again,
// so the document alternates between original and added pieces.
std::shared_ptr<PieceTableBuffer> openFragmented(std::string_view text);

struct ReadProbe {
  std::atomic<int64_t> bytesRead{0};
  // Provider offsets from here on cannot be read.
  std::atomic<int64_t> failFrom{std::numeric_limits<int64_t>::max()};
};

// An indexed buffer over the bytes whose provider reports to the probe; the count starts after
// indexing.
std::shared_ptr<PieceTableBuffer> openProbed(Bytes bytes, const std::shared_ptr<ReadProbe>& probe);

}  // namespace quarn::test
