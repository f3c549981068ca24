#include "ui/Edits/SelfDiffReviewView.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <memory>

#include "UI/Theme.h"
#include "ui/Edits/DiffPaneView.h"
#include "ui/Edits/ReviewControls.h"
#include "ui/Toolkit/EditorFont.h"
#include "ui/Toolkit/ThemeColors.h"

namespace quarn {

namespace {

const ThemeColor kClear = ThemeColor::srgb(0, 0, 0, 0);

// The column: its margins and the room between blocks; inside a block, its margins, the room
// under the header, and the room under a pane's title.
constexpr int kColumnMargin = 12;
constexpr int kBlockSpacing = 14;
constexpr int kBlockMargin = 4;
constexpr int kBlockSpacingInside = 4;
constexpr int kTitleSpacing = 2;

QFont titleFont() {
  QFont font = QApplication::font();
  font.setPointSizeF(10);
  font.setWeight(QFont::DemiBold);
  return font;
}

int64_t lineCount(std::string_view text) {
  if (text.empty()) return 1;
  const auto feeds = int64_t(std::count(text.begin(), text.end(), '\n'));
  return text.back() == '\n' ? std::max<int64_t>(feeds, 1) : feeds + 1;
}

// The colour a block shows, read through a flag the block owns, so the background view can ask for
// it while the block is still being made.
std::function<ThemeColor()> anchorColor(const std::shared_ptr<bool>& highlighted) {
  return [highlighted] { return *highlighted ? Theme::palette().selectionColor.withAlpha(0.25) : kClear; };
}

// Holds one pane at its full height, so it never scrolls vertically, and scrolls it sideways while
// it is wider than the room. The scroll bar exists only then and takes room under the pane (Qt's
// scroll bars do not float over the content); a review may hold thousands of panes, most of them
// narrow, and a full scroll area for each would make opening it slow.
class PaneScroller final : public QWidget {
 public:
  explicit PaneScroller(DiffPaneView* pane) : pane_(pane) {
    pane_->setParent(this);
    pane_->move(0, 0);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(pane_->height());
  }

  QScrollBar* scrollBar() const { return bar_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    const int overflow = pane_->width() - width();
    if (overflow > 0 && !bar_) {
      bar_ = new QScrollBar(Qt::Horizontal, this);
      connect(bar_, &QScrollBar::valueChanged, pane_, [pane = pane_](int value) { pane->move(-value, 0); });
      bar_->show();
    } else if (overflow <= 0 && bar_) {
      delete bar_;
      bar_ = nullptr;
      pane_->move(0, 0);
    }
    if (bar_) {
      bar_->setRange(0, overflow);
      bar_->setPageStep(width());
      bar_->setSingleStep(std::max(1, int(Theme::charWidth())));
      bar_->setGeometry(0, pane_->height(), width(), bar_->sizeHint().height());
    }
    setFixedHeight(pane_->height() + (bar_ ? bar_->height() : 0));
  }

  void wheelEvent(QWheelEvent* event) override {
    // Sideways turns scroll the pane; the rest go on to the review's own scrolling.
    const bool sideways = std::abs(event->angleDelta().x()) > std::abs(event->angleDelta().y()) ||
                          (event->modifiers() & Qt::ShiftModifier);
    if (bar_ && sideways) {
      QCoreApplication::sendEvent(bar_, event);
    } else {
      event->ignore();
    }
  }

 private:
  DiffPaneView* pane_;
  QScrollBar* bar_ = nullptr;
};

QLabel* colouredLabel(const QString& text, const QFont& font, const ThemeColor& color, const QWidget* context) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, ThemeColors::resolve(color, context));
  label->setPalette(palette);
  return label;
}

}  // namespace

HunkAnchorView::HunkAnchorView(QWidget* parent) : HunkAnchorView(std::make_shared<bool>(false), parent) {}

HunkAnchorView::HunkAnchorView(std::shared_ptr<bool> highlighted, QWidget* parent)
    : ThemedLayerBackgroundView(anchorColor(highlighted), parent), highlighted_(std::move(highlighted)) {
  setCornerRadius(4);
}

void HunkAnchorView::setHighlighted(bool highlighted) {
  *highlighted_ = highlighted;
  applyColor();
}

SelfDiffReviewView::SelfDiffReviewView(std::vector<Hunk> hunks, QWidget* parent)
    : QWidget(parent),
      hunks_(std::move(hunks)),
      boxes_(hunks_.size(), nullptr),
      anchors_(hunks_.size(), nullptr),
      heights_(hunks_.size(), 0),
      tops_(hunks_.size() + 1, 0) {
  setFocusPolicy(Qt::StrongFocus);
  build();
  themeChanged_ = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                  [this](const Notification&) {
                                                                    applyBackground();
                                                                    updateSelectionHighlight();
                                                                  });
}

void SelfDiffReviewView::build() {
  applyBackground();

  // What every block's header and pane titles take, whatever its lines.
  const std::unique_ptr<QLabel> line(colouredLabel(QStringLiteral("Line 1"), EditorFont::font(), kClear, this));
  const std::unique_ptr<QLabel> title(colouredLabel(QStringLiteral("Saved"), titleFont(), kClear, this));
  headerHeight_ = std::max(QCheckBox(QStringLiteral("Revert")).sizeHint().height(), line->sizeHint().height());
  titleHeight_ = title->sizeHint().height();
  for (size_t index = 0; index < hunks_.size(); ++index) heights_[index] = estimatedHeight(hunks_[index]);

  column_ = new QWidget;
  column_->setAutoFillBackground(false);
  column_->installEventFilter(this);

  scrollArea_ = new QScrollArea;
  scrollArea_->setFrameShape(QFrame::NoFrame);
  scrollArea_->setFocusPolicy(Qt::NoFocus);
  scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The column follows the visible part's width and is as tall as its blocks.
  scrollArea_->setWidgetResizable(false);
  scrollArea_->setWidget(column_);
  scrollArea_->viewport()->setAutoFillBackground(false);
  scrollArea_->viewport()->installEventFilter(this);
  connect(scrollArea_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { realiseVisible(); });
  relayout();

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(12, 8, 12, 12);
  bar->setSpacing(8);
  bar->addStretch(1);
  ReviewControls::addButton(bar, QStringLiteral("Revert None"),
                            QStringLiteral("Untick every hunk \u2014 keep all of your edits"), [this] { rejectAll(); });
  ReviewControls::addButton(bar, QStringLiteral("Revert All"),
                            QStringLiteral("Tick every hunk \u2014 Apply would discard all of your edits"),
                            [this] { acceptAll(); });
  ReviewControls::addButton(bar, QStringLiteral("Cancel"), QString(), [this] {
    if (onCancel) onCancel();
  });
  QPushButton* apply =
      ReviewControls::addButton(bar, QStringLiteral("Apply"),
                                QStringLiteral("Revert the ticked hunks to the saved text as one undo step"), [this] {
                                  if (onApply) onApply(accepted_);
                                });
  ReviewControls::makeDefault(apply, this);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->addWidget(scrollArea_, 1);
  root->addLayout(bar);

  // A focused tick box or button would take Alt+arrows as a focus move, and the scroll area as
  // scrolling, before the keys reach this view. Blocks made later do the same for their own.
  for (QWidget* child : findChildren<QWidget*>()) {
    if (child->focusPolicy() != Qt::NoFocus) child->installEventFilter(this);
  }
}

int SelfDiffReviewView::estimatedHeight(const Hunk& hunk) const {
  // One row per line of the longer side; more where the alignment leaves lines facing nothing,
  // and a scroll bar under a pane too narrow for its lines: measured once the block is made.
  const int64_t rows = std::max(lineCount(hunk.oldText), lineCount(hunk.newText));
  const auto pane = int(std::min(std::ceil(Theme::lineHeight() * double(rows) + 8), double(QWIDGETSIZE_MAX)));
  return 2 * kBlockMargin + headerHeight_ + kBlockSpacingInside + titleHeight_ + kTitleSpacing + pane;
}

QCheckBox* SelfDiffReviewView::checkbox(int64_t index) {
  realise(size_t(index));
  return boxes_[size_t(index)];
}

HunkAnchorView* SelfDiffReviewView::hunkAnchor(int64_t index) { return realise(size_t(index)); }

HunkAnchorView* SelfDiffReviewView::realise(size_t index) {
  if (anchors_[index]) return anchors_[index];
  if (make(index)) relayout();
  return anchors_[index];
}

bool SelfDiffReviewView::make(size_t index) {
  HunkAnchorView* block = hunkBlock(int64_t(index), hunks_[index]);
  block->setParent(column_);
  for (QWidget* child : block->findChildren<QWidget*>()) {
    if (child->focusPolicy() != Qt::NoFocus) child->installEventFilter(this);
  }
  // Tab goes through the tick boxes in hunk order, whenever each was made.
  QWidget* before = this;
  for (size_t k = index; k-- > 0;) {
    if (boxes_[k]) {
      before = boxes_[k];
      break;
    }
  }
  QWidget::setTabOrder(before, boxes_[index]);
  realised_.push_back(index);
  block->setGeometry(kColumnMargin, int(tops_[index]), std::max(column_->width() - 2 * kColumnMargin, 0),
                     heights_[index]);
  block->show();
  if (block->layout()) block->layout()->activate();
  return measure(index);
}

bool SelfDiffReviewView::measure(size_t index) {
  const int height = anchors_[index]->sizeHint().height();
  if (height == heights_[index]) return false;
  heights_[index] = height;
  return true;
}

bool SelfDiffReviewView::measure() {
  bool changed = false;
  for (size_t index : realised_) changed = measure(index) || changed;
  return changed;
}

void SelfDiffReviewView::relayout() {
  if (placing_) return;
  placing_ = true;
  QScrollBar* scroll = scrollArea_->verticalScrollBar();
  // The block at the top of the visible part, and how far into it the top is.
  const int64_t value = scroll->value();
  const auto top =
      size_t(std::max<ptrdiff_t>(std::upper_bound(tops_.begin(), tops_.end() - 1, value) - tops_.begin() - 1, 0));
  const int64_t into = value - tops_[top];
  // Scrolled to the end, it stays at the end.
  const bool atEnd = value > 0 && value == scroll->maximum();

  int64_t y = kColumnMargin;
  for (size_t index = 0; index < hunks_.size(); ++index) {
    tops_[index] = y;
    y += heights_[index] + (index + 1 < hunks_.size() ? kBlockSpacing : 0);
  }
  tops_[hunks_.size()] = y;
  const int width = scrollArea_->viewport()->width();
  column_->resize(width, int(std::min<int64_t>(y + kColumnMargin, QWIDGETSIZE_MAX)));
  for (size_t index : realised_) {
    anchors_[index]->setGeometry(kColumnMargin, int(tops_[index]), std::max(width - 2 * kColumnMargin, 0),
                                 heights_[index]);
  }
  if (!hunks_.empty()) scroll->setValue(atEnd ? scroll->maximum() : int(tops_[top] + into));
  placing_ = false;
}

void SelfDiffReviewView::realiseVisible() {
  if (placing_ || hunks_.empty() || !isVisible()) return;
  // Blocks made taller than estimated push the rest down; a few passes settle the screen.
  for (int pass = 0; pass < 4; ++pass) {
    const int64_t screen = scrollArea_->viewport()->height();
    const int64_t value = scrollArea_->verticalScrollBar()->value();
    const int64_t from = value - screen / 2;
    const int64_t to = value + screen + screen / 2;
    bool changed = false;
    // From the first block ending below `from`.
    auto index =
        size_t(std::max<ptrdiff_t>(std::upper_bound(tops_.begin(), tops_.end() - 1, from) - tops_.begin() - 1, 0));
    for (; index < hunks_.size() && tops_[index] <= to; ++index) {
      if (!anchors_[index]) changed = make(index) || changed;
    }
    if (!changed) return;
    relayout();
  }
}

HunkAnchorView* SelfDiffReviewView::hunkBlock(int64_t index, const Hunk& hunk) {
  auto* block = new HunkAnchorView;
  auto* inner = new QVBoxLayout(block);
  inner->setContentsMargins(kBlockMargin, kBlockMargin, kBlockMargin, kBlockMargin);
  inner->setSpacing(kBlockSpacingInside);
  inner->addWidget(hunkHeader(index, hunk));
  inner->addWidget(hunkPanes(hunk));
  anchors_[size_t(index)] = block;
  block->setHighlighted(index == selectedIndex_ && hunks_.size() >= 2);
  return block;
}

QWidget* SelfDiffReviewView::hunkHeader(int64_t index, const Hunk& hunk) {
  auto* header = new QWidget;
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  const QString line = QString::number(hunk.line);
  auto* box = new QCheckBox(QStringLiteral("Revert"));
  box->setToolTip(QStringLiteral("Throw away your edit at line ") + line +
                  QStringLiteral(" and restore the saved text"));
  box->setChecked(accepted_.count(index) > 0);
  connect(box, &QCheckBox::toggled, this, [this, index](bool on) {
    if (on) {
      accepted_.insert(index);
    } else {
      accepted_.erase(index);
    }
  });
  boxes_[size_t(index)] = box;
  row->addWidget(box);
  row->addWidget(
      colouredLabel(QStringLiteral("Line ") + line, EditorFont::font(), Theme::palette().gutterTextColor, this));
  row->addStretch(1);
  return header;
}

QWidget* SelfDiffReviewView::hunkPanes(const Hunk& hunk) {
  SelfDiffReview::PaneRows rows = SelfDiffReview::paneRows(hunk);
  auto* panes = new QWidget;
  auto* row = new QHBoxLayout(panes);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  row->addWidget(pane(QStringLiteral("Saved"), std::move(rows.saved), Theme::palette().diffRemovedColor), 1,
                 Qt::AlignTop);
  row->addWidget(pane(QStringLiteral("Current"), std::move(rows.current), Theme::palette().diffAddedColor), 1,
                 Qt::AlignTop);
  return panes;
}

QWidget* SelfDiffReviewView::pane(const QString& title, std::vector<DiffPaneRow> rows, const ThemeColor& tint) {
  auto* pane = new QWidget;
  // Both sides get the same width whatever their content.
  pane->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* stack = new QVBoxLayout(pane);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(kTitleSpacing);
  stack->addWidget(colouredLabel(title, titleFont(), Theme::palette().gutterTextColor, this), 0, Qt::AlignLeft);
  stack->addWidget(new PaneScroller(new DiffPaneView(std::move(rows), tint)));
  return pane;
}

void SelfDiffReviewView::acceptAll() {
  for (size_t index = 0; index < hunks_.size(); ++index) accepted_.insert(int64_t(index));
  for (size_t index : realised_) boxes_[index]->setChecked(true);
}

void SelfDiffReviewView::rejectAll() {
  accepted_.clear();
  for (size_t index : realised_) boxes_[index]->setChecked(false);
}

void SelfDiffReviewView::scrollToHunk(int64_t index) {
  if (hunks_.empty()) return;
  selectedIndex_ = std::clamp(index, int64_t(0), int64_t(hunks_.size()) - 1);
  updateSelectionHighlight();
  scrollArea_->ensureWidgetVisible(realise(size_t(selectedIndex_)), 0, 0);
}

void SelfDiffReviewView::updateSelectionHighlight() {
  for (size_t index : realised_) {
    anchors_[index]->setHighlighted(int64_t(index) == selectedIndex_ && hunks_.size() >= 2);
  }
}

void SelfDiffReviewView::applyBackground() { setThemedLayerBackground(this, Theme::palette().backgroundColor); }

bool SelfDiffReviewView::moveSelection(const QKeyEvent* event) {
  if (!(event->modifiers() & Qt::AltModifier)) return false;
  if (event->key() == Qt::Key_Up) {
    scrollToHunk(selectedIndex_ - 1);
    return true;
  }
  if (event->key() == Qt::Key_Down) {
    scrollToHunk(selectedIndex_ + 1);
    return true;
  }
  return false;
}

void SelfDiffReviewView::keyPressEvent(QKeyEvent* event) {
  if (!moveSelection(event)) QWidget::keyPressEvent(event);
}

bool SelfDiffReviewView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && moveSelection(static_cast<QKeyEvent*>(event))) {
    return true;
  }
  if (watched == scrollArea_->viewport() && event->type() == QEvent::Resize) {
    // A new width can change what the made blocks need, and the room can show more of them.
    relayout();
    if (measure()) relayout();
    realiseVisible();
  } else if (watched == column_ && event->type() == QEvent::LayoutRequest) {
    // A made block asks for another height (a pane's scroll bar came or went).
    if (measure()) {
      relayout();
      realiseVisible();
    }
  }
  return QWidget::eventFilter(watched, event);
}

void SelfDiffReviewView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  realiseVisible();
}

void SelfDiffReviewView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) applyBackground();
}

}  // namespace quarn
