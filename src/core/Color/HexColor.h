#pragma once
// Colours written in users' files (highlight rules, values in documents). Kept apart from the colour
// type itself, which every tier may include, because counting characters needs the text layer.
#include <optional>
#include <string_view>

#include "Color/SRGBAColor.h"

namespace quarn {

// "#" and 3, 6 or 8 hexadecimal digits, counted as user-perceived characters, nothing trimmed.
// Three digits are doubled ("#f80" is "#ff8800"); an unreadable alpha pair gives alpha 1, any other
// unreadable pair gives nothing.
std::optional<SRGBAColor> parseHexColor(std::string_view text);

}  // namespace quarn
