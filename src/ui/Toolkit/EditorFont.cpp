/*
 * Picks the editor's fixed-pitch font, measures it for the theme and remembers the font last
 * measured, which font() returns.
 */
#include "ui/Toolkit/EditorFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <cmath>

namespace quarn::EditorFont {

namespace {

// Made at the first call, since the font database needs a running application.
QFont& current() {
  static QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  return font;
}

}  // namespace

QFont fontFor(const std::string& family, double pointSize, bool* tookFamily) {
  QString name = QString::fromStdString(family);
  QFont requested(name);
  requested.setPointSizeF(pointSize);
  QFontInfo info(requested);
  // Qt quietly substitutes a font for a family it lacks, so the resolved name is compared with the
  // requested one.
  bool took = !name.isEmpty() && info.family().compare(name, Qt::CaseInsensitive) == 0 && info.fixedPitch();
  if (tookFamily) *tookFamily = took;
  if (took) return requested;
  QFont fallback = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fallback.setPointSizeF(pointSize);
  fallback.setWeight(QFont::Normal);
  return fallback;
}

EditorFontMetrics measure(const QFont& font) {
  QFontMetricsF metrics(font);
  EditorFontMetrics result;
  result.family = QFontInfo(font).family().toStdString();
  result.pointSize = font.pointSizeF();
  // Rounded up to whole units: 11.2 + 3.1 + 0.5 gives 15.
  result.lineHeight = std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
  result.charWidth = metrics.horizontalAdvance(QStringLiteral("0"));
  return result;
}

void install() {
  Theme::setFontMeasurer([](const std::string& family, double pointSize) {
    QFont font = fontFor(family, pointSize);
    // Measuring is what changes the current font; until then it is the system's fixed font.
    current() = font;
    return measure(font);
  });
}

QFont font() { return current(); }

}  // namespace quarn::EditorFont
