#pragma once
// The whole application's appearance follows the theme: a palette that names the dark appearance
// gets the application's own dark palette, one that names the light appearance the style's standard
// palette, and one that names none the desktop's own.
#include <QPalette>

namespace quarn::ApplicationAppearance {

// Sets the application palette for Theme::palette(). Main thread only.
void apply();

QPalette darkPalette();

}  // namespace quarn::ApplicationAppearance
