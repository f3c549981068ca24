#include "ui/Markdown/MarkdownView.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QMargins>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextLayout>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetItem>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "UI/Theme.h"
#include "platform/Dispatch.h"
#include "ui/Markdown/MarkdownAttributedBuilder.h"
#include "ui/Markdown/MarkdownDecorations.h"
#include "ui/Markdown/MarkdownImages.h"
#include "ui/Markdown/MarkdownStyle.h"
#include "ui/Markdown/MarkdownTextView.h"
#include "ui/Toolkit/ThemeColors.h"
#include "ui/Toolkit/ThemedLayerBackground.h"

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

// Where texts are built and laid out. A text laid out on a thread keeps using that thread's font
// engines, and a thread that ends takes its FreeType faces with it: a text shown after the pool
// let its thread go (half a minute idle) crashed at its next paint. These threads never end.
QThreadPool& buildThreads() {
  static QThreadPool* const pool = [] {
    auto* threads = new QThreadPool;
    threads->setExpiryTimeout(-1);
    threads->setMaxThreadCount(2);
    // A text still being laid out when the program ends would use fonts already freed: at the
    // application's end the queue is dropped and the text in hand finished first.
    qAddPostRoutine([] {
      buildThreads().clear();
      buildThreads().waitForDone();
    });
    return threads;
  }();
  return *pool;
}

// The margins of a piece: above it the spacing its first block has before it, or the text's own top
// margin when it starts the text, and room for a code panel standing out above a code block; below
// it the spacing its last block has after it, which the empty block the builder ends with held (that
// block then takes no room).
void applyPieceMargins(QTextDocument& document, bool startsText, double scale) {
  QTextFrameFormat root = document.rootFrame()->frameFormat();
  const QTextBlock first = document.begin();
  double top = startsText ? 12 * scale : first.blockFormat().topMargin();
  if (first.blockFormat().hasProperty(MarkdownProperty::markdownBlockBackground)) {
    top = std::max(top, MarkdownDecorations::kPanelReach * scale);
  }
  double bottom = 0;
  QTextBlock last = document.lastBlock();
  if (last != first && last.length() == 1) {
    QTextBlockFormat end = last.blockFormat();
    bottom = end.topMargin();
    end.setTopMargin(0);
    end.setLineHeight(0, QTextBlockFormat::FixedHeight);
    QTextCursor(last).setBlockFormat(end);
  }
  root.setTopMargin(top);
  root.setBottomMargin(bottom);
  document.rootFrame()->setFrameFormat(root);
}

// Lays the text view of a piece out as wide as the piece and as tall as its text, with the margins
// it hides standing out above and below the piece, whose bounds clip them.
class PieceLayout final : public QLayout {
 public:
  PieceLayout(QWidget* piece, QWidget* text, std::function<QMargins()> hidden)
      : QLayout(piece), text_(new QWidgetItem(text)), hidden_(std::move(hidden)) {
    setContentsMargins(0, 0, 0, 0);
  }
  ~PieceLayout() override { delete text_; }

  // It holds the text view only.
  void addItem(QLayoutItem* item) override { delete item; }
  QLayoutItem* itemAt(int index) const override { return index == 0 ? text_ : nullptr; }
  QLayoutItem* takeAt(int) override { return nullptr; }
  int count() const override { return 1; }
  QSize sizeHint() const override { return text_->sizeHint(); }
  QSize minimumSize() const override { return {0, 0}; }
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    const QMargins hidden = hidden_();
    text_->widget()->setGeometry(rect.adjusted(0, -hidden.top(), 0, hidden.bottom()));
  }

 private:
  QLayoutItem* text_;
  std::function<QMargins()> hidden_;
};

// A large parsed text takes a while to free: the last reference is let go on a worker.
void releaseOffThread(std::shared_ptr<const MarkdownReading> blocks) {
  if (blocks) GlobalQueue::async([blocks = std::move(blocks)]() mutable { blocks.reset(); });
}

// Tab stops of code follow the platform's default interval.
void applyTabStops(QTextDocument& document) {
  QTextOption option = document.defaultTextOption();
  option.setTabStopDistance(28);
  document.setDefaultTextOption(option);
}

std::atomic<int64_t> laidOutOnInterfaceThread{0};
std::atomic<int64_t> laidOutOnWorkers{0};

// Counts a layout of the whole of `document` on the calling thread.
void countLayout(const QTextDocument& document) {
  const int64_t characters = std::max(document.characterCount() - 1, 0);
  QCoreApplication* application = QCoreApplication::instance();
  if (application && QThread::currentThread() == application->thread()) {
    laidOutOnInterfaceThread += characters;
  } else {
    laidOutOnWorkers += characters;
  }
}

}  // namespace

MarkdownView::LayoutCounts MarkdownView::layoutCounts() { return {laidOutOnInterfaceThread, laidOutOnWorkers}; }

MarkdownView::MarkdownView(QWidget* parent) : QWidget(parent) {
  textView_ = new MarkdownTextView(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(textView_);
  applyTabStops(*textView_->document());
  relayout_ = new QTimer(this);
  relayout_->setSingleShot(true);
  relayout_->setInterval(100);
  connect(relayout_, &QTimer::timeout, this, [this] { textWidthChanged(); });
  connect(textView_, &MarkdownTextView::layoutWidthChanged, this, [this] {
    // While the user drags the window's edge the text shown keeps its layout; a text not seen yet
    // is laid out for its first width at once.
    if (inBackground_ && textView_->hasShownDocument()) {
      relayout_->start();
    } else {
      textWidthChanged();
    }
  });
  applyBackground();
  applyInsets(*textView_->document(), displayScale());
  textView_->setScale(displayScale());
  // The view outlives its token, so the observer never outlives the view.
  themeChanged_ = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                  [this](const Notification&) { themeChanged(); });
}

MarkdownView::~MarkdownView() { releaseOffThread(std::move(lastBlocks_)); }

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

void MarkdownView::render(MarkdownReading blocks) {
  notice_.reset();
  inBackground_ = false;
  releaseOffThread(std::exchange(lastBlocks_, std::make_shared<const MarkdownReading>(std::move(blocks))));
  images_ = std::make_shared<MarkdownImages>();
  rebuild();
}

void MarkdownView::renderInBackground(std::function<MarkdownReading()> parse) {
  renderInBackground([parse = std::move(parse)](const MarkdownParser::Beginning&) { return parse(); });
}

void MarkdownView::renderInBackground(std::function<MarkdownReading(const MarkdownParser::Beginning&)> parse) {
  rebuildInBackground(nullptr, std::move(parse), std::nullopt);
}

void MarkdownView::setNotice(std::string text) {
  notice_ = std::move(text);
  inBackground_ = false;
  releaseOffThread(std::move(lastBlocks_));
  lastBlocks_.reset();
  images_.reset();
  rebuild();
}

std::unique_ptr<QTextDocument> MarkdownView::build(const Source& source,
                                                   const std::optional<std::filesystem::path>& baseURL,
                                                   const MarkdownRenderPolicy& policy, const MarkdownStyle& style,
                                                   const std::shared_ptr<MarkdownImages>& images, double width,
                                                   std::optional<bool> piece, bool* partial) {
  auto document = std::make_unique<QTextDocument>();
  document->setUndoRedoEnabled(false);
  applyTabStops(*document);
  applyInsets(*document, style.scale);
  MarkdownAttributedBuilder builder(*document, source.notice ? std::nullopt : baseURL, policy.maxBlockChars, style,
                                    images);
  if (source.notice) {
    builder.appendNotice(*source.notice);
  } else {
    builder.limitBlocks(std::max<int64_t>(policy.maxRenderedBlocks, 0));
    if (source.beginning) builder.limitCharacters(kBeginningCharacters);
    builder.appendBlocks(source.blocks, {});
    if (partial) *partial = builder.stoppedAtCharacters();
    // A parse for the policy may hold no block past the last one shown: the count says what was left out.
    if (!builder.stoppedAtCharacters()) {
      if (auto cut = policy.truncationNotice(source.blockCount)) builder.appendNotice(*cut);
    }
  }
  builder.finish();
  if (piece) applyPieceMargins(*document, *piece, style.scale);
  // Laid out to the end here, so the thread that shows it never has to.
  document->setTextWidth(width);
  document->documentLayout()->documentSize();
  // Laying out leaves a timer of the layout running on this thread (the size reported soon). A
  // document that goes to another thread with a timer running has it stopped there, from the
  // wrong thread, and re-armed there later, after the document may be gone: the interface thread
  // then sent a timer event to a deleted layout. A change of the last block is laid out within the
  // change, which stops the layout's timers and starts none.
  document->markContentsDirty(std::max(document->characterCount() - 1, 0), 1);
  countLayout(*document);
  if (piece) document->setProperty(kPieceRawText, document->toRawText());
  return document;
}

MarkdownView::Source MarkdownView::Source::of(const Blocks& blocks, bool beginning) {
  Source source;
  if (blocks) {
    source.blocks = blocks->blocks;
    source.blockCount = blocks->blockCount;
  }
  source.beginning = beginning;
  return source;
}

void MarkdownView::rebuild() {
  ++generation_;
  building_ = false;
  relayout_->stop();
  MarkdownStyle style = MarkdownStyle::current(this);
  Source source = Source::of(lastBlocks_, false);
  if (notice_) source.notice = &*notice_;
  adopt(build(source, baseURL, policy, style, images_, textView_->layoutWidth(), piece_), style.scale, std::nullopt);
}

void MarkdownView::rebuildInBackground(Blocks blocks,
                                       std::function<MarkdownReading(const MarkdownParser::Beginning&)> parse,
                                       std::optional<ReadingAnchor> anchor) {
  const uint64_t generation = ++generation_;
  building_ = true;
  relayout_->stop();
  // A new text gets pictures of its own; the same blocks again keep theirs.
  std::shared_ptr<MarkdownImages> images = blocks && images_ ? images_ : std::make_shared<MarkdownImages>();
  // A new text may show its beginning first; the same blocks again keep the text shown until
  // they are ready.
  const bool beginningFirst = showsBeginningFirst_ && !blocks;
  // What the worker needs is copied now: the theme and the widget are read on this thread only.
  // A Qt pool thread: laying text out starts Qt timers, which need a thread of Qt's own.
  buildThreads().start([blocks = std::move(blocks), parse = std::move(parse), images, anchor, generation,
                        baseURL = baseURL, policy = policy, style = MarkdownStyle::current(this),
                        width = textView_->layoutWidth(), themeChanges = themeChanges_,
                        view = QPointer<MarkdownView>(this), home = thread(), beginningFirst, piece = piece_]() mutable {
    // Documents are held so the tasks stay copyable; the view takes them on the interface thread.
    // Only the tasks hold them from here on, so they are deleted there too, shown or dropped.
    using Held = std::shared_ptr<std::unique_ptr<QTextDocument>>;
    bool beginningShown = false;
    auto showBeginning = [&](std::unique_ptr<QTextDocument> built) {
      built->moveToThread(home);
      beginningShown = true;
      MainQueue::async([beginning = Held(std::make_shared<std::unique_ptr<QTextDocument>>(std::move(built))),
                        generation, scale = style.scale, width, themeChanges, view]() mutable {
        // Shown only as the text the view asked for, in the width and theme it has.
        if (!view || view->generation_ != generation || themeChanges != view->themeChanges_ ||
            std::abs(width - view->textView_->layoutWidth()) > 0.5) {
          return;
        }
        view->notice_.reset();
        view->inBackground_ = true;
        view->adopt(std::move(*beginning), scale, std::nullopt);
        view->showingBeginning_ = true;
      });
    };
    if (!blocks) {
      MarkdownParser::Beginning first;
      if (beginningFirst) {
        first = [&](std::span<const MarkdownBlock> ended) {
          Source source;
          source.blocks = ended;
          source.beginning = true;
          showBeginning(build(source, baseURL, policy, style, images, width, piece));
        };
      }
      blocks = std::make_shared<const MarkdownReading>(parse(first));
    }
    std::unique_ptr<QTextDocument> built;
    if (beginningFirst && !beginningShown) {
      bool partial = false;
      built = build(Source::of(blocks, true), baseURL, policy, style, images, width, piece, &partial);
      // A beginning that is the whole text is the text.
      if (partial) showBeginning(std::move(built));
    }
    if (!built) built = build(Source::of(blocks, false), baseURL, policy, style, images, width, piece);
    built->moveToThread(home);
    MainQueue::async([document = Held(std::make_shared<std::unique_ptr<QTextDocument>>(std::move(built))),
                      blocks = std::move(blocks), images, anchor, generation, scale = style.scale, width,
                      themeChanges, view]() mutable {
      if (!view || view->generation_ != generation) {
        releaseOffThread(std::move(blocks));
        return;
      }
      // The reader may have moved through the beginning meanwhile: the whole text keeps the place.
      if (!anchor && view->showingBeginning_) anchor = view->readingAnchor();
      releaseOffThread(std::exchange(view->lastBlocks_, blocks));
      view->images_ = images;
      view->notice_.reset();
      view->inBackground_ = true;
      // The view got another width meanwhile (it was hidden when the work began, say) or the
      // theme changed: the text is laid out again as the view is now, and never shown otherwise.
      if (std::abs(width - view->textView_->layoutWidth()) > 0.5 || themeChanges != view->themeChanges_) {
        view->rebuildInBackground(std::move(blocks), nullptr, anchor);
        return;
      }
      view->building_ = false;
      view->adopt(std::move(*document), scale, anchor);
    });
  });
}

void MarkdownView::adopt(std::unique_ptr<QTextDocument> document, double scale,
                         const std::optional<ReadingAnchor>& anchor) {
  showingBeginning_ = false;
  QTextDocument* previous = textView_->document();
  // The text view deletes only the document it made itself; the ones built here are the view's.
  const bool ours = previous->parent() == textView_;
  document->setParent(textView_);
  textView_->setDocument(document.release());
  if (ours) previous->deleteLater();
  textView_->setScale(scale);
  if (anchor) restore(*anchor);
  placePieceText();
  intrinsicHeight_.reset();
  updateGeometry();
  Q_EMIT documentShown();
}

void MarkdownView::setPiece(bool startsText) {
  if (!piece_) {
    // As tall as its text: the view around it scrolls, not the piece.
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    delete layout();
    new PieceLayout(this, textView_, [this] { return QMargins(0, hiddenAbove(), 0, hiddenBelow()); });
  }
  piece_ = startsText;
}

void MarkdownView::setJoins(bool above, bool below) {
  if (above == joinsAbove_ && below == joinsBelow_) return;
  joinsAbove_ = above;
  joinsBelow_ = below;
  placePieceText();
  intrinsicHeight_.reset();
  updateGeometry();
}

int MarkdownView::hiddenAbove() const {
  if (!piece_ || !joinsAbove_) return 0;
  return int(std::lround(textView_->document()->rootFrame()->frameFormat().topMargin()));
}

int MarkdownView::hiddenBelow() const {
  if (!piece_ || !joinsBelow_) return 0;
  return int(std::lround(textView_->document()->rootFrame()->frameFormat().bottomMargin()));
}

void MarkdownView::placePieceText() {
  if (!piece_) return;
  layout()->invalidate();
  layout()->activate();
}

void MarkdownView::textWidthChanged() {
  // A text being built is laid out for the width the view has when it is done; one laid out for
  // this width already (built while the view was hidden, say) stays as it is.
  if (building_ || textView_->isLaidOutAtLayoutWidth()) return;
  std::optional<ReadingAnchor> anchor = readingAnchor();
  if (inBackground_ && lastBlocks_) {
    rebuildInBackground(lastBlocks_, nullptr, anchor);
    return;
  }
  QTextDocument& document = *textView_->document();
  document.setTextWidth(textView_->layoutWidth());
  document.documentLayout()->documentSize();
  countLayout(document);
  textView_->documentLaidOut();
  if (anchor) restore(*anchor);
  intrinsicHeight_.reset();
  updateGeometry();
}

void MarkdownView::themeChanged() {
  applyBackground();
  // A text being built is built again in the new theme once it is ready; starting over here would
  // lose it for the text shown before.
  if (building_) {
    ++themeChanges_;
    return;
  }
  std::optional<ReadingAnchor> anchor = readingAnchor();
  if (inBackground_ && lastBlocks_) {
    rebuildInBackground(lastBlocks_, nullptr, anchor);
    return;
  }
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
  QTextLayout* layout = block.isValid() ? block.layout() : nullptr;
  if (!layout || layout->lineCount() == 0) return;
  QTextLine line = layout->lineForTextPosition(index - block.position());
  if (!line.isValid()) line = layout->lineAt(0);
  double target = lineTop(document, block, line) + anchor.fraction * line.height();
  QScrollBar* bar = textView_->verticalScrollBar();
  bar->setValue(int(std::lround(std::clamp(target, 0.0, double(bar->maximum())))));
}

double MarkdownView::measuredHeight(double width) const {
  ++measurements_;
  QTextDocument& document = *textView_->document();
  width = std::max(0.0, width);
  // Laid out at that width already, or laid out on a worker (which a new width goes to as well):
  // the height is that of the text shown.
  if (std::abs(document.textWidth() - width) <= 0.5 || building_ || inBackground_) {
    return std::ceil(document.documentLayout()->documentSize().height());
  }
  // The text view sets the document's width to its own and would answer a change of size by
  // setting it back at once; it hears of neither the measurement nor the return to its width.
  const QSignalBlocker quietDocument(&document);
  const QSignalBlocker quietLayout(document.documentLayout());
  const double previous = document.textWidth();
  document.setTextWidth(width);
  double height = std::ceil(document.size().height());
  countLayout(document);
  if (previous != document.textWidth()) {
    document.setTextWidth(previous);
    // Laid out again at the old width when next painted.
    countLayout(document);
  }
  return height;
}

double MarkdownView::intrinsicHeight() const {
  // A widget always has some size; it has a width once someone gave it one.
  const bool hasWidth = (testAttribute(Qt::WA_Resized) || isVisible()) && width() > 0;
  if (!intrinsicHeight_) {
    intrinsicHeight_ = std::max(0.0, measuredHeight(hasWidth ? width() : 400) - hiddenAbove() - hiddenBelow());
  }
  return *intrinsicHeight_;
}

QSize MarkdownView::sizeHint() const {
  if (!measuresHeight_) return textView_->sizeHint();
  return QSize(textView_->sizeHint().width(), int(std::ceil(intrinsicHeight())));
}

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
