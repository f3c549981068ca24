#pragma once
// User-perceived characters (extended grapheme clusters) of UTF-8 text, and equality of texts the
// way users see it: canonically equivalent texts are equal ("é" typed as one code point or as "e"
// and a combining accent). The line and intraline diffs count and compare in these units.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::UnicodeCharacters {

// Byte offsets at which each character of the text ends, in order (the last is the text's size).
std::vector<size_t> ends(std::string_view text);
size_t count(std::string_view text);
// The byte length of the text's first `characters` characters (the whole text when it has fewer).
// Looks no further than it needs to.
size_t prefixLength(std::string_view text, size_t characters);
// Whether every byte is one character: ASCII without a carriage return (CR LF is one character).
// Such text can be matched byte by byte.
bool isOneCharacterPerByte(std::string_view text);
// The text in canonical composed form (NFC); the text itself when it already is.
std::string composed(std::string_view text);
bool canonicallyEqual(std::string_view a, std::string_view b);
// The text without tabs and space separators (U+0020, U+00A0, U+3000 ...) at either end; line
// breaks stay, and invalid UTF-8 is never trimmed.
std::string_view trimmedBlanks(std::string_view text);

}  // namespace quarn::UnicodeCharacters
