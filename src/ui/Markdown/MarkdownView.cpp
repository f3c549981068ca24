#include "ui/Markdown/MarkdownView.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "UI/Theme.h"
#include "ui/Markdown/MarkdownAttributedBuilder.h"
#include "ui/Markdown/MarkdownStyle.h"
#include "ui/Markdown/MarkdownTextView.h"
#include "ui/UI/ThemeColors.h"
#include "ui/UI/ThemedLayerBackground.h"

namespace quarn {

namespace {

double displayScale() { return Theme::editorFont().pointSize / 13; }

// The text's margins: 14 points left and right, 12 above and below, scaled.
void applyInsets(QTextDocument& document, double scale) {
  QTextFrameFormat format = document.rootFrame()->frameFormat();
  if (format.leftMargin() == 14 * scale && format.rightMargin() == 14 * scale && format.topMargin() == 12 * scale &&
      format.bottomMargin() == 12 * scale) {
    return;
  }
  format.setMargin(0);
  format.setLeftMargin(14 * scale);
  format.setRightMargin(14 * scale);
  format.setTopMargin(12 * scale);
  format.setBottomMargin(12 * scale);
  document.rootFrame()->setFrameFormat(format);
}

// The top of a line, in document coordinates.
double lineTop(const QTextDocument& document, const QTextBlock& block, const QTextLine& line) {
  QRectF blockRect = document.documentLayout()->blockBoundingRect(block);
  return blockRect.top() - block.layout()->boundingRect().top() + line.y();
}

}  // namespace

MarkdownView::MarkdownView(QWidget* parent) : QWidget(parent) {
  textView_ = new MarkdownTextView(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(textView_);
  // Tab stops of code follow the platform's default interval.
  QTextOption option = textView_->document()->defaultTextOption();
  option.setTabStopDistance(28);
  textView_->document()->setDefaultTextOption(option);
  applyBackground();
  applyInsets(*textView_->document(), displayScale());
  textView_->setScale(displayScale());
  // The view outlives its token, so the observer never outlives the view.
  themeChanged_ = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                  [this](const Notification&) { themeChanged(); });
}

MarkdownView::~MarkdownView() = default;

void MarkdownView::applyBackground() {
  applyingBackground_ = true;
  QColor background = setThemedLayerBackground(this, Theme::palette().backgroundColor);
  QPalette palette = textView_->palette();
  if (palette.color(QPalette::Base) != background) {
    palette.setColor(QPalette::Base, background);
    textView_->setPalette(palette);
  }
  applyingBackground_ = false;
}

void MarkdownView::render(std::vector<MarkdownBlock> blocks) {
  notice_.reset();
  lastBlocks_ = std::move(blocks);
  rebuild();
}

void MarkdownView::setNotice(std::string text) {
  notice_ = std::move(text);
  lastBlocks_.clear();
  rebuild();
}

void MarkdownView::rebuild() {
  MarkdownStyle style = MarkdownStyle::current(this);
  QTextDocument& document = *textView_->document();
  document.clear();
  applyInsets(document, style.scale);
  textView_->setScale(style.scale);
  MarkdownAttributedBuilder builder(document, notice_ ? std::nullopt : baseURL, policy.maxBlockChars, style);
  if (notice_) {
    builder.appendNotice(*notice_);
  } else {
    size_t shown = std::min(lastBlocks_.size(), size_t(std::max<int64_t>(policy.maxRenderedBlocks, 0)));
    builder.appendBlocks(std::span<const MarkdownBlock>(lastBlocks_).first(shown), {});
    if (auto notice = policy.truncationNotice(int64_t(lastBlocks_.size()))) builder.appendNotice(*notice);
  }
  builder.finish();
  intrinsicHeight_.reset();
  updateGeometry();
}

void MarkdownView::themeChanged() {
  std::optional<ReadingAnchor> anchor = readingAnchor();
  applyBackground();
  rebuild();
  if (anchor) restore(*anchor);
}

void MarkdownView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The surroundings changed appearance; the view's own background change is no such news.
  if (event->type() == QEvent::PaletteChange && textView_ && !applyingBackground_) themeChanged();
}

std::optional<MarkdownView::ReadingAnchor> MarkdownView::readingAnchor() const {
  const QTextDocument& document = *textView_->document();
  if (document.isEmpty()) return std::nullopt;
  const QTextFrameFormat root = document.rootFrame()->frameFormat();
  const double top = textView_->verticalScrollBar()->value();
  // At the very top there is no place to keep.
  if (top - root.topMargin() <= 0) return std::nullopt;
  int position = document.documentLayout()->hitTest(QPointF(root.leftMargin(), top), Qt::FuzzyHit);
  if (position < 0) return std::nullopt;
  QTextBlock block = document.findBlock(position);
  if (!block.isValid() || !block.layout() || block.layout()->lineCount() == 0) return std::nullopt;
  QTextLine line = block.layout()->lineForTextPosition(position - block.position());
  if (!line.isValid()) line = block.layout()->lineAt(0);
  double lineY = lineTop(document, block, line);
  double fraction = line.height() > 0 ? std::clamp((top - lineY) / line.height(), 0.0, 1.0) : 0.0;
  return ReadingAnchor{block.position() + line.textStart(), fraction};
}

void MarkdownView::restore(const ReadingAnchor& anchor) {
  QTextDocument& document = *textView_->document();
  if (document.isEmpty()) return;
  int index = std::clamp(anchor.characterIndex, 0, std::max(document.characterCount() - 2, 0));
  QTextBlock block = document.findBlock(index);
  if (!block.isValid()) return;
  // The whole text is laid out before its height counts.
  double height = document.size().height();
  QTextLayout* layout = block.layout();
  if (!layout || layout->lineCount() == 0) return;
  QTextLine line = layout->lineForTextPosition(index - block.position());
  if (!line.isValid()) line = layout->lineAt(0);
  double target = lineTop(document, block, line) + anchor.fraction * line.height();
  QScrollBar* bar = textView_->verticalScrollBar();
  int maximum = std::max(0, int(std::ceil(height)) - textView_->viewport()->height());
  bar->setRange(0, maximum);
  bar->setValue(int(std::lround(std::clamp(target, 0.0, double(maximum)))));
}

double MarkdownView::measuredHeight(double width) const {
  ++measurements_;
  QTextDocument& document = *textView_->document();
  // The text view sets the document's width to its own and would answer a change of size by
  // setting it back at once; it hears of neither the measurement nor the return to its width.
  const QSignalBlocker quietDocument(&document);
  const QSignalBlocker quietLayout(document.documentLayout());
  const double previous = document.textWidth();
  document.setTextWidth(std::max(0.0, width));
  double height = std::ceil(document.size().height());
  if (previous != document.textWidth()) document.setTextWidth(previous);
  return height;
}

double MarkdownView::intrinsicHeight() const {
  // A widget always has some size; it has a width once someone gave it one.
  const bool hasWidth = (testAttribute(Qt::WA_Resized) || isVisible()) && width() > 0;
  if (!intrinsicHeight_) intrinsicHeight_ = measuredHeight(hasWidth ? width() : 400);
  return *intrinsicHeight_;
}

QSize MarkdownView::sizeHint() const { return QSize(textView_->sizeHint().width(), int(std::ceil(intrinsicHeight()))); }

void MarkdownView::layoutWidthChanged(double width) {
  if (std::abs(width - lastLaidOutWidth_) <= 0.5) return;
  lastLaidOutWidth_ = width;
  intrinsicHeight_.reset();
  updateGeometry();
}

void MarkdownView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutWidthChanged(width());
}

}  // namespace quarn
