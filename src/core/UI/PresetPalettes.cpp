// The six fixed palettes. Each is built once, on first use, from its own small set of colours;
// a palette that is never chosen is never built.
#include "UI/ThemePalette.h"

namespace quarn {

namespace {

// Keeps the colour tables below short. The texts are six hexadecimal digits without a leading "#".
ThemeColor hex(std::string_view text) { return ThemeColor::hex(text); }

}  // namespace

// The palette lives in a function-local static, so callers share one object through the returned
// reference and must not expect a copy of their own. C++ runs the lambda once even if two threads
// make the first call together. Each dyn call in this file passes a name, then the colour for the
// light set, then the one for the dark set; the names carry the palette's prefix and none is used
// twice.
const ThemePalette& ThemePalette::solarized() {
  static const ThemePalette palette = [] {
    // The numbered bases run from dark (base03) to pale (base3). The light and dark sets draw on
    // the same eight, so a change to one base can show in both: base1 is the gutter text of the
    // light set and the punctuation of the dark one.
    const ThemeColor base03 = hex("002b36"), base02 = hex("073642"), base01 = hex("586e75"), base00 = hex("657b83"),
                     base0 = hex("839496"), base1 = hex("93a1a1"), base2 = hex("eee8d5"), base3 = hex("fdf6e3"),
                     yellow = hex("b58900"), orange = hex("cb4b16"), red = hex("dc322f"), magenta = hex("d33682"),
                     violet = hex("6c71c4"), blue = hex("268bd2"), cyan = hex("2aa198"), green = hex("859900");
    ThemePalette p;
    p.textColor = dyn("solarized.text", base00, base0);
    p.backgroundColor = dyn("solarized.bg", base3, base03);
    p.gutterTextColor = dyn("solarized.gutterText", base1, base01);
    p.gutterBackgroundColor = dyn("solarized.gutterBg", base2, base02);
    p.gutterSeparatorColor = dyn("solarized.sep", base1, base01);
    p.selectionColor = dyn("solarized.sel", base2, base02);
    // The current match has the higher alpha, 0.55 against 0.35, so it stands out among the other
    // matches. The other five palettes keep the same order, and new values should too.
    p.searchMatchColor = yellow.withAlpha(0.35);
    p.currentMatchColor = orange.withAlpha(0.55);
    p.diffAddedColor = green.withAlpha(0.18);
    p.diffRemovedColor = red.withAlpha(0.18);
    // The accents from here on are single colours used on both backgrounds; only the neutral roles
    // go through dyn.
    p.changeBarModifiedColor = blue;
    p.changeBarDeletionColor = red;
    p.subtleColor = dyn("solarized.subtle", base1, base01);
    p.warningColor = orange;
    p.infoColor = blue;
    p.ruleFallbackColor = magenta;
    p.stringColor = cyan;
    p.numberColor = magenta;
    p.constantColor = violet;
    p.keyColor = blue;
    // Punctuation runs the other way from the other dynamic roles.
    p.punctuationColor = dyn("solarized.punct", base01, base1);
    p.commentColor = dyn("solarized.comment", base1, base01);
    p.errorColor = red;
    p.keywordColor = green;
    p.typeColor = yellow;
    p.functionColor = blue;
    return p;
  }();
  return palette;
}

// Has one set of colours and no dyn call, so nothing here changes between light and dark.
const ThemePalette& ThemePalette::dracula() {
  static const ThemePalette palette = [] {
    // `currentLine` and `selection` hold the same value under two names: the first colours the
    // gutter's separator, the second the selection, and either can change without the other.
    const ThemeColor bg = hex("282a36"), currentLine = hex("44475a"), selection = hex("44475a"),
                     foreground = hex("f8f8f2"), comment = hex("6272a4"), cyan = hex("8be9fd"), green = hex("50fa7b"),
                     orange = hex("ffb86c"), pink = hex("ff79c6"), purple = hex("bd93f9"), red = hex("ff5555"),
                     yellow = hex("f1fa8c");
    ThemePalette p;
    p.textColor = foreground;
    p.backgroundColor = bg;
    p.gutterTextColor = comment;
    // The gutter has the same background as the text, which leaves the separator colour to mark
    // the edge.
    p.gutterBackgroundColor = bg;
    p.gutterSeparatorColor = currentLine;
    p.selectionColor = selection;
    p.searchMatchColor = yellow.withAlpha(0.35);
    p.currentMatchColor = orange.withAlpha(0.55);
    p.diffAddedColor = green.withAlpha(0.18);
    p.diffRemovedColor = red.withAlpha(0.18);
    p.changeBarModifiedColor = purple;
    p.changeBarDeletionColor = red;
    p.subtleColor = comment;
    p.warningColor = orange;
    p.infoColor = cyan;
    p.ruleFallbackColor = yellow;
    p.stringColor = yellow;
    p.numberColor = purple;
    p.constantColor = purple;
    p.keyColor = cyan;
    p.punctuationColor = foreground;
    p.commentColor = comment;
    p.errorColor = red;
    p.keywordColor = pink;
    p.typeColor = cyan;
    p.functionColor = green;
    // The fixed colours suit only a dark background, so the palette names the dark appearance. The
    // palettes built with dyn pairs do not set this field and keep its default.
    p.appearanceName = Appearance::dark;
    return p;
  }();
  return palette;
}

// Pairs the `l` colours with the `d` colours through dyn. The accents come in a plain and, for
// some, a bright form, which lets a role use a stronger colour on the dark background.
const ThemePalette& ThemePalette::gruvbox() {
  static const ThemePalette palette = [] {
    // The two sets mirror each other: dFg and lBg1 are both ebdbb2, and lFg and dBg1 are both
    // 3c3836. They are separate constants, so changing one leaves its twin as it was.
    const ThemeColor dBg = hex("282828"), dBg1 = hex("3c3836"), dFg = hex("ebdbb2"), dGray = hex("928374"),
                     lBg = hex("fbf1c7"), lBg1 = hex("ebdbb2"), lFg = hex("3c3836"), lGray = hex("7c6f64"),
                     red = hex("cc241d"), green = hex("98971a"), yellow = hex("d79921"), blue = hex("458588"),
                     purple = hex("b16286"), aqua = hex("689d6a"), orange = hex("d65d0e"), brightRed = hex("fb4934"),
                     brightYellow = hex("fabd2f"), brightBlue = hex("83a598"), brightOrange = hex("fe8019"),
                     fadedYellow = hex("b57614");
    ThemePalette p;
    p.textColor = dyn("gruvbox.text", lFg, dFg);
    p.backgroundColor = dyn("gruvbox.bg", lBg, dBg);
    p.gutterTextColor = dyn("gruvbox.gutterText", lGray, dGray);
    p.gutterBackgroundColor = dyn("gruvbox.gutterBg", lBg1, dBg1);
    p.gutterSeparatorColor = dyn("gruvbox.sep", lGray, dGray);
    p.selectionColor = dyn("gruvbox.sel", lBg1, dBg1);
    p.searchMatchColor = yellow.withAlpha(0.35);
    p.currentMatchColor = orange.withAlpha(0.55);
    p.diffAddedColor = green.withAlpha(0.18);
    p.diffRemovedColor = red.withAlpha(0.18);
    p.changeBarModifiedColor = blue;
    p.changeBarDeletionColor = red;
    p.subtleColor = dyn("gruvbox.subtle", lGray, dGray);
    // Warning, info, error and keyword take the plain accent on the light background and the
    // bright one on the dark.
    p.warningColor = dyn("gruvbox.warning", orange, brightOrange);
    p.infoColor = dyn("gruvbox.info", blue, brightBlue);
    // The light side uses fadedYellow, which is darker than `yellow` and so reads better on the
    // pale background.
    p.ruleFallbackColor = dyn("gruvbox.ruleFallback", fadedYellow, brightYellow);
    // Strings, numbers, constants, keys, types and functions keep one accent for both backgrounds.
    p.stringColor = green;
    p.numberColor = purple;
    p.constantColor = purple;
    p.keyColor = blue;
    p.punctuationColor = dyn("gruvbox.punct", lGray, dGray);
    p.commentColor = dyn("gruvbox.comment", lGray, dGray);
    p.errorColor = dyn("gruvbox.error", red, brightRed);
    p.keywordColor = dyn("gruvbox.keyword", red, brightRed);
    p.typeColor = yellow;
    p.functionColor = aqua;
    return p;
  }();
  return palette;
}

// A dark palette of fixed colours like dracula, with a gutter slightly darker than the text area:
// 001b3d beside 002451.
const ThemePalette& ThemePalette::nightMoon() {
  static const ThemePalette palette = [] {
    const ThemeColor bg = hex("002451"), bgDim = hex("001b3d"), fg = hex("ffffff"), sep = hex("00346e"),
                     selection = hex("003f8e"), comment = hex("7285b7"), gutter = hex("5c739e"), red = hex("ff9da4"),
                     orange = hex("ffc58f"), yellow = hex("ffeead"), green = hex("d1f1a9"), aqua = hex("99ffff"),
                     blue = hex("bbdaff"), purple = hex("ebbbff"), punct = hex("b9c8e8");
    ThemePalette p;
    p.textColor = fg;
    p.backgroundColor = bg;
    p.gutterTextColor = gutter;
    p.gutterBackgroundColor = bgDim;
    p.gutterSeparatorColor = sep;
    p.selectionColor = selection;
    // Both match alphas are a little lower than the 0.35 and 0.55 of the three palettes above.
    p.searchMatchColor = yellow.withAlpha(0.32);
    p.currentMatchColor = orange.withAlpha(0.5);
    p.diffAddedColor = green.withAlpha(0.18);
    p.diffRemovedColor = red.withAlpha(0.18);
    p.changeBarModifiedColor = blue;
    p.changeBarDeletionColor = red;
    // Shares the gutter text's colour, so adjusting `gutter` moves both roles.
    p.subtleColor = gutter;
    p.warningColor = orange;
    p.infoColor = blue;
    p.ruleFallbackColor = yellow;
    p.stringColor = green;
    p.numberColor = orange;
    p.constantColor = orange;
    p.keyColor = aqua;
    p.punctuationColor = punct;
    p.commentColor = comment;
    p.errorColor = red;
    p.keywordColor = purple;
    p.typeColor = yellow;
    p.functionColor = blue;
    p.appearanceName = Appearance::dark;
    // Of the six palettes only this one sets these two fields; the others keep their defaults.
    // `sep` also colours the gutter's separator, so a change to it reaches the controls'
    // background as well.
    p.controlBackgroundColor = sep;
    p.chromeTextColor = fg;
    return p;
  }();
  return palette;
}

// Uses near-black text on white and near-white text on black, and gives nearly every syntax role a
// pair of its own: a deep shade for white and a bright one for black.
const ThemePalette& ThemePalette::highContrast() {
  static const ThemePalette palette = [] {
    // Only the neutral colours shared between roles are named here; the accents are written out
    // where they are used.
    const ThemeColor black = hex("000000"), white = hex("ffffff"), nearBlackText = hex("0a0a0a"),
                     nearWhiteText = hex("f5f5f5"), dimDark = hex("c8c8c8"), dimLight = hex("404040"),
                     subtleLight = hex("5e5e5e"), subtleDark = hex("9a9a9a");
    ThemePalette p;
    p.textColor = dyn("hc.text", nearBlackText, nearWhiteText);
    p.backgroundColor = dyn("hc.bg", white, black);
    p.gutterTextColor = dyn("hc.gutterText", dimLight, dimDark);
    p.gutterBackgroundColor = dyn("hc.gutterBg", white, black);
    p.gutterSeparatorColor = dyn("hc.sep", dimLight, dimDark);
    // The selection is opaque and changes hue with the background, yellow on white and blue on
    // black.
    p.selectionColor = dyn("hc.sel", hex("ffd54f"), hex("0050ef"));
    // The match, diff and change-bar colours are single values, so they have to work on white and
    // on black alike.
    p.searchMatchColor = hex("ffeb3b").withAlpha(0.45);
    p.currentMatchColor = hex("ff6d00").withAlpha(0.6);
    p.diffAddedColor = hex("00c853").withAlpha(0.22);
    p.diffRemovedColor = hex("ff1744").withAlpha(0.22);
    p.changeBarModifiedColor = hex("2962ff");
    p.changeBarDeletionColor = hex("ff1744");
    p.subtleColor = dyn("hc.subtle", subtleLight, subtleDark);
    p.warningColor = dyn("hc.warning", hex("8a4500"), hex("ffab40"));
    p.infoColor = dyn("hc.info", hex("0000cc"), hex("40c4ff"));
    p.ruleFallbackColor = dyn("hc.ruleFallback", hex("6d5200"), hex("ffea00"));
    p.stringColor = dyn("hc.string", hex("006400"), hex("00e676"));
    // Numbers have the same two colours as infoColor but their own dyn name, so the two roles are
    // edited separately.
    p.numberColor = dyn("hc.number", hex("0000cc"), hex("40c4ff"));
    p.constantColor = dyn("hc.constant", hex("6a1b9a"), hex("ea80fc"));
    p.keyColor = dyn("hc.key", hex("00695c"), hex("1de9b6"));
    p.punctuationColor = dyn("hc.punct", dimLight, dimDark);
    p.commentColor = dyn("hc.comment", hex("555555"), hex("9e9e9e"));
    p.errorColor = dyn("hc.error", hex("b71c1c"), hex("ff5252"));
    p.keywordColor = dyn("hc.keyword", hex("ad1457"), hex("ff4081"));
    p.typeColor = dyn("hc.type", hex("00838f"), hex("18ffff"));
    // On the dark side this equals the warning colour, ffab40; on the light side the two differ,
    // bf360c against 8a4500.
    p.functionColor = dyn("hc.function", hex("bf360c"), hex("ffab40"));
    return p;
  }();
  return palette;
}

// Builds a dark palette mostly from shades of green on black, with red, amber and gold for the
// roles that must stand apart: errors, removals, warnings and the rule fallback.
const ThemePalette& ThemePalette::terminal() {
  static const ThemePalette palette = [] {
    const ThemeColor black = hex("000000"), blackDim = hex("060806"), green = hex("33ff33"), sep = hex("153315"),
                     gutter = hex("2f7f2f"), comment = hex("4e8c4e"), dim = hex("6fbf6f"), light = hex("8cff8c"),
                     lime = hex("b8ff66"), spring = hex("5cffc2"), mint = hex("66ffb2"), pale = hex("b6ffb6"),
                     teal = hex("4dffa6"), red = hex("ff6b6b"), amber = hex("ffb347"), gold = hex("ffd24a");
    ThemePalette p;
    p.textColor = green;
    p.backgroundColor = black;
    p.gutterTextColor = gutter;
    p.gutterBackgroundColor = blackDim;
    p.gutterSeparatorColor = sep;
    // The selection is the text's own green at low alpha, where the other palettes use opaque
    // colours. At full alpha it would equal the text colour and hide the selected text.
    p.selectionColor = green.withAlpha(0.22);
    p.searchMatchColor = lime.withAlpha(0.28);
    // The same value as `gold`, written out; a change to `gold` reaches only the rule fallback
    // below.
    p.currentMatchColor = hex("ffd24a").withAlpha(0.45);
    p.diffAddedColor = green.withAlpha(0.16);
    p.diffRemovedColor = red.withAlpha(0.18);
    // Modified lines share the text's green, so the bar is told from the deletion bar by red
    // alone.
    p.changeBarModifiedColor = green;
    p.changeBarDeletionColor = red;
    p.subtleColor = gutter;
    p.warningColor = amber;
    p.infoColor = spring;
    p.ruleFallbackColor = gold;
    p.stringColor = light;
    p.numberColor = lime;
    p.constantColor = lime;
    p.keyColor = spring;
    p.punctuationColor = dim;
    p.commentColor = comment;
    p.errorColor = red;
    p.keywordColor = mint;
    p.typeColor = pale;
    p.functionColor = teal;
    // Needed for the same reason as in dracula and nightMoon: no colour above has a light
    // counterpart.
    p.appearanceName = Appearance::dark;
    return p;
  }();
  return palette;
}

}  // namespace quarn
