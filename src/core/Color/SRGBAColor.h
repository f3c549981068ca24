#pragma once
// One colour as four sRGB components from 0 to 1; the value every theme colour resolves to.
namespace quarn {

struct SRGBAColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  // 0.299 R + 0.587 G + 0.114 B: how light the colour looks, alpha ignored.
  double luma() const { return 0.299 * red + 0.587 * green + 0.114 * blue; }

  friend bool operator==(const SRGBAColor&, const SRGBAColor&) = default;
};

}  // namespace quarn
