#pragma once
// Rewrites a block of whole lines (sorting them, dropping repeats) while every line break stays
// where it was: a block whose second break is CR LF still has CR LF there after sorting, whatever
// line moved next to it.
//
// Lines are raw bytes, never repaired: a line that is not valid UTF-8 (Latin-1 in a log) comes out
// byte for byte as it went in. Only comparisons look at text, through ICU: the collator of the
// current locale at secondary strength (case-insensitive, accent-sensitive, canonically equivalent
// texts equal) for sorting, canonical equivalence (NFC) for finding repeats.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::LineTransform {

// Lines are views of the text handed to apply; a function returns views of the lines it was given.
using Lines = std::vector<std::string_view>;
using Function = std::function<Lines(Lines)>;

// Splits the text at its line feeds (a carriage return before one belongs to the break), applies
// the function and joins the resulting lines with the original breaks in their original order;
// surplus breaks are dropped, missing ones are line feeds. A final line break stays final.
std::string apply(const Function& function, std::string_view text);

// Ascending, case-insensitive by the collation of the current locale, stable.
Lines sorted(Lines lines);
// The same with the collation of the given ICU locale ("" is the root collation).
Lines sorted(Lines lines, const std::string& locale);

// First occurrences in order. Valid UTF-8 lines are equal under canonical equivalence; a line that
// is not valid UTF-8 equals only the same bytes.
Lines deduplicated(Lines lines);

// The ICU locale of collation from the environment, in the order the C library reads it (LC_ALL,
// LC_COLLATE, LANG); the root collation for "C", "POSIX" or nothing.
std::string currentCollationLocale();

}  // namespace quarn::LineTransform
