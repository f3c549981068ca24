#include "UI/QuarnIcon.h"

namespace quarn::QuarnIcon {

const ThemeColor& quarnBlue() {
  static const ThemeColor color = ThemeColor::srgb(79.0 / 255, 140.0 / 255, 255.0 / 255, 1);
  return color;
}

}  // namespace quarn::QuarnIcon
