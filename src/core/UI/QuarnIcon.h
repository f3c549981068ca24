#pragma once
// The application's brand colours. The icon drawn from them, for builds without the icon image,
// is ui/Toolkit/QuarnIconImage.h; the caret and Markdown links are drawn in the brand blue.
#include "UI/ThemeColor.h"

namespace quarn::QuarnIcon {

// Each is one object for the life of the process.
// sRGB gray 17/255, opaque: the icon's tile.
const ThemeColor& obsidian();
// sRGB gray 207/255, opaque: the icon's diamond.
const ThemeColor& silver();
// sRGB 79/255, 140/255, 255/255, opaque.
const ThemeColor& quarnBlue();

}  // namespace quarn::QuarnIcon
