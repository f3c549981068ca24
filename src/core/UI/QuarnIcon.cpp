/*
 * Builds each brand colour on its first call and keeps it in a function-local static, so callers
 * may ask in any order.
 */
#include "UI/QuarnIcon.h"

namespace quarn::QuarnIcon {

const ThemeColor& obsidian() {
  static const ThemeColor color = ThemeColor::srgb(17.0 / 255, 17.0 / 255, 17.0 / 255, 1);
  return color;
}

const ThemeColor& silver() {
  static const ThemeColor color = ThemeColor::srgb(207.0 / 255, 207.0 / 255, 207.0 / 255, 1);
  return color;
}

const ThemeColor& quarnBlue() {
  static const ThemeColor color = ThemeColor::srgb(79.0 / 255, 140.0 / 255, 255.0 / 255, 1);
  return color;
}

}  // namespace quarn::QuarnIcon
