#include "ui/Toolkit/SystemFonts.h"

#include <QFontDatabase>

namespace quarn::SystemFonts {

QFont font(double pointSize, ProseFont::Weight weight) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSizeF(pointSize);
  font.setWeight(weight == ProseFont::Weight::semibold ? QFont::DemiBold : QFont::Normal);
  return font;
}

QFont font(const ProseFont& prose) { return font(prose.pointSize, prose.weight); }

QFont proseHeadingFont(int level) { return font(Theme::proseHeadingFont(level)); }

}  // namespace quarn::SystemFonts
