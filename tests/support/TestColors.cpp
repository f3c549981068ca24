/*
 * Resolves a theme colour for one appearance and prints its channels as hex text.
 */
#include "support/TestColors.h"

#include <cmath>
#include <cstdio>

namespace quarn::test {

std::string hexOf(const ThemeColor& color, Appearance appearance) {
  SRGBAColor c = color.resolved(appearance);
  // Eight hex digits and the terminating null.
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", int(std::lround(c.red * 255)), int(std::lround(c.green * 255)),
                int(std::lround(c.blue * 255)), int(std::lround(c.alpha * 255)));
  return text;
}

}  // namespace quarn::test
