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

// The user's locale for numbers as the environment names it (LC_ALL, then LC_NUMERIC, then LANG;
// "de_DE.UTF-8"); empty when none is set.
std::string numberLocale();

// The integer in decimal with the grouping separators of the locale ("1,234,567" in en_US,
// "1.234.567" in de_DE). An empty, "C" or "POSIX" locale groups as English does.
std::string grouped(int64_t value, std::string_view locale);

// A count with its noun, singular for exactly one: ("1", 1, "line", "lines") is "1 line", 0 and 2
// take the plural. The count is given as written (grouped or not) and as a number.
std::string counted(std::string_view written, int64_t count, std::string_view singular, std::string_view plural);
std::string counted(int64_t count, std::string_view singular, std::string_view plural);

}  // namespace quarn::DisplayText
