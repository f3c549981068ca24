#pragma once
// A colour as four sRGB components, each from 0 to 1.
namespace quarn {

struct SRGBAColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  friend bool operator==(const SRGBAColor&, const SRGBAColor&) = default;
};

}  // namespace quarn
