#include "ui/Markdown/MarkdownStyle.h"

#include <algorithm>
#include <cmath>

#include "UI/QuarnIcon.h"
#include "UI/Theme.h"
#include "ui/Toolkit/EditorFont.h"
#include "ui/Toolkit/SystemFonts.h"
#include "ui/Toolkit/ThemeColors.h"

namespace quarn {

namespace {

// What reads as body text: a contrast of at least 4.5 to 1 with the background.
constexpr double kReadableContrast = 4.5;

// `color` painted over the opaque `background`.
QColor over(const QColor& color, const QColor& background) {
  const double a = color.alphaF();
  return QColor::fromRgbF(float(color.redF() * a + background.redF() * (1 - a)),
                          float(color.greenF() * a + background.greenF() * (1 - a)),
                          float(color.blueF() * a + background.blueF() * (1 - a)));
}

double luminance(const QColor& color) {
  auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

QColor quoteColor(const QColor& gutterText, const QColor& text, const QColor& background) {
  const QColor base = over(background, Qt::white);
  const QColor gutter = over(gutterText, base);
  if (MarkdownStyle::contrast(gutter, base) >= kReadableContrast) return gutter;
  const QColor full = over(text, base);
  for (int percent = 55; percent < 100; percent += 5) {
    QColor toned = full;
    toned.setAlphaF(float(percent) / 100);
    toned = over(toned, base);
    if (MarkdownStyle::contrast(toned, base) >= kReadableContrast) return toned;
  }
  return full;
}

}  // namespace

double MarkdownStyle::contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

const QFont& MarkdownStyle::heading(int level) const { return headings[std::clamp(level, 1, 6) - 1]; }

MarkdownStyle MarkdownStyle::current(const QWidget* surroundings) {
  MarkdownStyle style;
  style.pointSize = Theme::editorFont().pointSize;
  style.scale = style.pointSize / 13;
  style.body = SystemFonts::font(style.pointSize);
  style.bodyBold = style.body;
  style.bodyBold.setBold(true);
  style.editor = EditorFont::font();
  style.editor.setPointSizeF(style.pointSize);
  for (int level = 1; level <= 6; ++level) style.headings[level - 1] = SystemFonts::proseHeadingFont(level);
  const ThemePalette& palette = Theme::palette();
  auto resolve = [&](const ThemeColor& color) { return ThemeColors::resolve(color, surroundings); };
  style.text = resolve(palette.textColor);
  style.gutterText = resolve(palette.gutterTextColor);
  style.gutterSeparator = resolve(palette.gutterSeparatorColor);
  style.function = resolve(palette.functionColor);
  style.background = resolve(palette.backgroundColor);
  style.link = resolve(QuarnIcon::quarnBlue());
  style.quoteText = quoteColor(style.gutterText, style.text, style.background);
  return style;
}

}  // namespace quarn
