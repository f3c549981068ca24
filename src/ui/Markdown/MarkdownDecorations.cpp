/*
 * Walks the blocks of a laid-out document from just above the visible area to just below it,
 * painting whatever decorations their formats carry. Panels and rules are painted block by block,
 * while bars are collected over a run of blocks with equal bar lists and painted when the list
 * changes or the walk ends. The painter's state is saved and restored around it all.
 */
#include "ui/Markdown/MarkdownDecorations.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <algorithm>

#include "ui/Markdown/MarkdownAttributedBuilder.h"

namespace quarn::MarkdownDecorations {

namespace {

// The larger of the first-line and the other lines' indent.
double indentOf(const QTextBlockFormat& format) {
  return std::max(format.leftMargin(), format.leftMargin() + format.textIndent());
}

}  // namespace

void paint(QPainter& painter, const QTextDocument& document, const QRectF& visible, double scale,
           const QColor& barColor) {
  QAbstractTextDocumentLayout* layout = document.documentLayout();
  const QTextFrameFormat root = document.rootFrame()->frameFormat();
  const double left = root.leftMargin();
  // A document without a set width has a negative textWidth(), so its actual size stands in.
  const double textWidth = document.textWidth() > 0 ? document.textWidth() : document.size().width();
  const double width = textWidth - root.leftMargin() - root.rightMargin();
  const double reach = kPanelReach * scale;

  // Start a block above the visible area: its panel or bar may reach into it.
  int position = layout->hitTest(QPointF(left, visible.top() - reach), Qt::FuzzyHit);
  QTextBlock block = document.findBlock(std::max(position, 0));
  if (block.previous().isValid()) block = block.previous();

  painter.save();
  painter.setPen(Qt::NoPen);
  // Blocks of one quote in a row form one run: their bars are painted once, over the spacing
  // between them too.
  QList<qreal> runBars;
  double runTop = 0, runBottom = 0;
  auto paintBars = [&] {
    for (qreal x : runBars) painter.fillRect(QRectF(left + x, runTop, kBarWidth, runBottom - runTop), barColor);
    runBars.clear();
  };
  for (; block.isValid(); block = block.next()) {
    const QRectF rect = layout->blockBoundingRect(block);
    const QTextBlockFormat format = block.blockFormat();
    QList<qreal> bars = format.property(MarkdownProperty::markdownBlockquoteBar).value<QList<qreal>>();
    // The list holds x offsets, so a deeper quote, with one more bar, ends the run and starts a
    // new one.
    if (bars != runBars) {
      paintBars();
      runBars = bars;
      runTop = rect.top();
      runBottom = rect.bottom();
    } else {
      runTop = std::min(runTop, rect.top());
      runBottom = std::max(runBottom, rect.bottom());
    }
    // Tested after the run was extended: a quote going on below the visible area then has its bar
    // painted down through the spacing to the edge.
    if (rect.top() - reach > visible.bottom()) break;

    QVariant panel = format.property(MarkdownProperty::markdownBlockBackground);
    if (panel.canConvert<QColor>()) {
      // The panel starts 10 * scale left of the text, but not left of the margin: at scale 1, an
      // indent of 30 gives 20 and an indent of 6 gives 0.
      double indent = std::max(0.0, indentOf(format) - 10 * scale);
      painter.setBrush(panel.value<QColor>());
      painter.setRenderHint(QPainter::Antialiasing, true);
      painter.drawRoundedRect(
          QRectF(left + indent, rect.top() - reach, std::max(0.0, width - indent), rect.height() + 2 * reach),
          kPanelRadius, kPanelRadius);
      painter.setRenderHint(QPainter::Antialiasing, false);
    }
    QVariant rule = format.property(MarkdownProperty::markdownRule);
    if (rule.canConvert<QColor>()) {
      double indent = indentOf(format);
      // Centred on the block's height: with the centre at y 50, the rule covers 49.5 to 50.5.
      painter.fillRect(
          QRectF(left + indent, rect.center().y() - kRuleWidth / 2, std::max(0.0, width - indent), kRuleWidth),
          rule.value<QColor>());
    }
  }
  paintBars();
  painter.restore();
}

}  // namespace quarn::MarkdownDecorations
