/*
 * Turns the current theme palette into concrete colours for one widget, then answers decoration
 * lookups from that result. All palette entries pass through one lambda bound to the widget, so
 * the colours in a struct belong to the same appearance. Nothing refreshes a struct once it is
 * filled, so a theme change shows only after resolving again.
 */
#include "ui/Rendering/CanvasColors.h"

#include "UI/Theme.h"
#include "ui/Toolkit/ThemeColors.h"

namespace quarn {

CanvasColors CanvasColors::resolve(const QWidget* widget) {
  const ThemePalette& p = Theme::palette();
  auto r = [&](const ThemeColor& color) { return ThemeColors::resolve(color, widget); };
  CanvasColors c;
  c.text = r(p.textColor);
  c.background = r(p.backgroundColor);
  c.gutterText = r(p.gutterTextColor);
  c.gutterBackground = r(p.gutterBackgroundColor);
  c.gutterSeparator = r(p.gutterSeparatorColor);
  c.selection = r(p.selectionColor);
  c.searchMatch = r(p.searchMatchColor);
  c.currentMatch = r(p.currentMatchColor);
  c.changeBarModified = r(p.changeBarModifiedColor);
  c.changeBarDeletion = r(p.changeBarDeletionColor);
  c.caret = r(Theme::caretColor());
  // Slots are indexed by the enum's numeric value and the array is not bounds-checked: a new kind
  // needs both a larger array and a line here, or its colour stays an invalid QColor.
  auto set = [&](HighlightKind kind, const QColor& color) { c.kinds[size_t(kind)] = color; };
  set(HighlightKind::string, r(p.stringColor));
  set(HighlightKind::number, r(p.numberColor));
  set(HighlightKind::constant, r(p.constantColor));
  set(HighlightKind::key, r(p.keyColor));
  set(HighlightKind::punctuation, r(p.punctuationColor));
  set(HighlightKind::comment, r(p.commentColor));
  set(HighlightKind::error, r(p.errorColor));
  set(HighlightKind::plain, c.text);
  set(HighlightKind::keyword, r(p.keywordColor));
  set(HighlightKind::type, r(p.typeColor));
  set(HighlightKind::function, r(p.functionColor));
  set(HighlightKind::identifier, c.text);
  set(HighlightKind::operator_, c.text);
  using Kind = DecorationColor::Kind;
  c.link = r(Theme::color(DecorationColor::of(Kind::link)));
  c.subtle = r(p.subtleColor);
  c.error = r(p.errorColor);
  c.warning = r(p.warningColor);
  c.info = r(p.infoColor);
  c.ruleFallback = r(p.ruleFallbackColor);
  // Fills depths 0 to 5, the same six that decoration wraps around; the two counts have to change
  // together.
  for (size_t i = 0; i < c.nesting.size(); ++i) c.nesting[i] = r(Theme::color(DecorationColor::nesting(int64_t(i))));
  return c;
}

QColor CanvasColors::decoration(const DecorationColor& color) const {
  using Kind = DecorationColor::Kind;
  switch (color.kind) {
    // The remainder keeps the sign of the depth, so 6 is added before the second one: depth -1
    // gives 5, depth 7 gives 1.
    case Kind::nesting: return nesting[size_t(((color.depth % 6) + 6) % 6)];
    // A literal carries its own colour and is converted without looking at the widget.
    case Kind::literal: return ThemeColors::toQColor(color.literal);
    case Kind::link: return link;
    case Kind::subtle: return subtle;
    case Kind::error: return error;
    case Kind::warning: return warning;
    case Kind::info: return info;
    case Kind::ruleFallback: return ruleFallback;
  }
  // Reached only by a value outside the listed kinds.
  return subtle;
}

}  // namespace quarn
