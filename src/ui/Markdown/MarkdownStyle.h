#pragma once
// The fonts, colours and scale of one rendering of Markdown, read from the theme when the text is
// built, so a rebuild after a theme change picks up the new ones. Lengths are multiplied by
// `scale`: the editor font's point size / 13.
#include <QColor>
#include <QFont>

class QWidget;

namespace quarn {

struct MarkdownStyle {
  double scale = 1;
  double pointSize = 13;
  QFont body;      // the system font at the editor's point size
  QFont bodyBold;  // header cells
  QFont editor;    // inline code, code and HTML blocks
  QFont headings[6];
  QColor text;
  QColor gutterText;
  QColor gutterSeparator;
  QColor function;
  QColor link;
  QColor background;

  // Heading levels outside 1...6 are clamped.
  const QFont& heading(int level) const;

  // The current theme, with colours as they show in the widget's surroundings.
  static MarkdownStyle current(const QWidget* surroundings);
};

}  // namespace quarn
