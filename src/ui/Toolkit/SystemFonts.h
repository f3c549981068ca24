#pragma once
// The system's proportional fonts (the reading views' body and heading text), as opposed to the
// fixed-pitch editor font.
#include <QFont>

#include "UI/Theme.h"

namespace quarn::SystemFonts {

QFont font(double pointSize, ProseFont::Weight weight = ProseFont::Weight::regular);
QFont font(const ProseFont& font);
// Theme::proseHeadingFont as a real font.
QFont proseHeadingFont(int level);

}  // namespace quarn::SystemFonts
