#pragma once
// Short forms of text for labels and titles.
#include <cstdint>
#include <string>
#include <string_view>

namespace quarn::DisplayText {

// The text unchanged when it has at most max characters (extended grapheme clusters; a negative
// max counts as 0), else its first max characters followed by "…".
std::string truncated(std::string_view text, int64_t max);

// A byte count as file sizes are shown: decimal units (1 KB is 1,000 bytes), no fraction for KB,
// one for MB, two from GB up, trailing zeros dropped ("Zero KB", "1 byte", "812 bytes", "2 KB",
// "268.4 MB", "1.23 GB"). Negative counts read as zero.
std::string fileSize(int64_t byteCount);

}  // namespace quarn::DisplayText
