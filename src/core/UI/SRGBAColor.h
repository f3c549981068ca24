#pragma once
// One colour as four sRGB components from 0 to 1; the value every theme colour resolves to.
#include <optional>
#include <string_view>

namespace quarn {

struct SRGBAColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  // 0.299 R + 0.587 G + 0.114 B: how light the colour looks, alpha ignored.
  double luma() const { return 0.299 * red + 0.587 * green + 0.114 * blue; }

  // A colour written in a user's file: "#" and 3, 6 or 8 hexadecimal digits, counted as
  // user-perceived characters, nothing trimmed. Three digits are doubled ("#f80" is "#ff8800"); an
  // unreadable alpha pair gives alpha 1, any other unreadable pair gives nothing.
  static std::optional<SRGBAColor> hex(std::string_view text);

  friend bool operator==(const SRGBAColor&, const SRGBAColor&) = default;
};

}  // namespace quarn
