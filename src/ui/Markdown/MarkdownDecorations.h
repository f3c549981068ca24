#pragma once
// Paints what Markdown text formats cannot express, under the text: a rounded, tinted panel behind
// each code block, a bar beside quoted text for each enclosing quote, and a rule through each
// thematic break. The blocks carry them as MarkdownProperty values. A panel always covers its
// whole block, also when only part of it is visible; bars join across the spacing between blocks
// of the same quote.
#include <QColor>
#include <QRectF>

class QPainter;
class QTextDocument;

namespace quarn::MarkdownDecorations {

// Corner radius of code panels, bar width and rule thickness: not scaled with the font.
inline constexpr double kPanelRadius = 5;
inline constexpr double kBarWidth = 3;
inline constexpr double kRuleWidth = 1;
// How far a code panel stands out above and below its text, times the scale.
inline constexpr double kPanelReach = 7;

// `visible` is in document coordinates, as is the painter. `scale` is the editor font's point size
// / 13.
void paint(QPainter& painter, const QTextDocument& document, const QRectF& visible, double scale,
           const QColor& barColor);

}  // namespace quarn::MarkdownDecorations
