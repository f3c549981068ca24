#pragma once
// Theme colours in test expectations, as text.
#include <string>

#include "UI/ThemeColor.h"

namespace quarn::test {

// "rrggbbaa" of the colour under the appearance, each channel rounded to 8 bits.
std::string hexOf(const ThemeColor& color, Appearance appearance = Appearance::light);

}  // namespace quarn::test
