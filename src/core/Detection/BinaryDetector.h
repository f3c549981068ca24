#pragma once
// Whether a sample of a document looks binary: a zero byte, more than 30 % control bytes, or more
// than two malformed UTF-8 sequences. An empty sample is not binary.
#include <cstdint>
#include <span>

namespace quarn::BinaryDetector {

bool classify(std::span<const uint8_t> sample);

}  // namespace quarn::BinaryDetector
