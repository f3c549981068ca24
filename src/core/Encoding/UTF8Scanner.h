#pragma once
// Counts malformed UTF-8 in a sample. A character cut off by the end of the bytes is not counted,
// so a sample that stops in the middle of a character still reads as clean UTF-8.
#include <cstdint>
#include <span>

namespace quarn::UTF8Scanner {

int64_t malformedSequenceCount(std::span<const uint8_t> bytes);

}  // namespace quarn::UTF8Scanner
