#pragma once
// The application icon's brand colour; the caret is drawn in it too.
#include "UI/ThemeColor.h"

namespace quarn::QuarnIcon {

// sRGB 79/255, 140/255, 255/255, opaque; one object for the life of the process.
const ThemeColor& quarnBlue();

}  // namespace quarn::QuarnIcon
