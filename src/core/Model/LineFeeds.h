#pragma once
// Finding the line feeds of a run of bytes: 64 bytes compared at once where the processor has
// AVX2, memchr elsewhere (both give exactly the same positions). On text with short lines the
// comparison finds every line feed of a block in one step, where memchr pays a call for each.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quarn::LineFeeds {

// Appends, in order, base + i + 1 for every line feed at position i of the bytes: where the lines
// they end are followed by the next.
void appendLineStarts(std::span<const uint8_t> bytes, uint32_t base, std::vector<uint32_t>& out);
// The same as whole file offsets, for a run anywhere in a file of any size.
void appendLineStarts(std::span<const uint8_t> bytes, int64_t base, std::vector<int64_t>& out);

// The same without AVX2, for the tests that hold both to the same answers.
void appendLineStartsPlain(std::span<const uint8_t> bytes, uint32_t base, std::vector<uint32_t>& out);
void appendLineStartsPlain(std::span<const uint8_t> bytes, int64_t base, std::vector<int64_t>& out);

}  // namespace quarn::LineFeeds
