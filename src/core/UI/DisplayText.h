#pragma once
// Short forms of text for labels and titles.
#include <cstdint>
#include <string>
#include <string_view>

namespace quarn::DisplayText {

// The text unchanged when it has at most max characters (extended grapheme clusters; a negative
// max counts as 0), else its first max characters followed by "…".
std::string truncated(std::string_view text, int64_t max);

}  // namespace quarn::DisplayText
