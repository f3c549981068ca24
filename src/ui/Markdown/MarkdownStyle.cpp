/*
 * Gathers the theme's fonts and colours into one value, so code that builds text can use it
 * without asking the theme again. Colours are resolved against the given widget.
 */
#include "ui/Markdown/MarkdownStyle.h"

#include <algorithm>

#include "UI/QuarnIcon.h"
#include "UI/Theme.h"
#include "ui/Toolkit/EditorFont.h"
#include "ui/Toolkit/SystemFonts.h"
#include "ui/Toolkit/ThemeColors.h"

namespace quarn {

// Level 0 gives the first font and level 9 the sixth, so the index stays within the array.
const QFont& MarkdownStyle::heading(int level) const { return headings[std::clamp(level, 1, 6) - 1]; }

MarkdownStyle MarkdownStyle::current(const QWidget* surroundings) {
  MarkdownStyle style;
  style.pointSize = Theme::editorFont().pointSize;
  // An editor font of 19.5 points gives a scale of 1.5.
  style.scale = style.pointSize / 13;
  style.body = SystemFonts::font(style.pointSize);
  style.bodyBold = style.body;
  style.bodyBold.setBold(true);
  style.editor = EditorFont::font();
  // Gives code the same point size as the body text around it.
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
  return style;
}

}  // namespace quarn
