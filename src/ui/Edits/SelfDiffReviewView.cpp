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
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "UI/Theme.h"
#include "ui/Edits/DiffPaneView.h"
#include "ui/Edits/ReviewControls.h"
#include "ui/UI/EditorFont.h"
#include "ui/UI/ThemeColors.h"

namespace quarn {

namespace {

const ThemeColor kClear = ThemeColor::srgb(0, 0, 0, 0);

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
    : QWidget(parent), hunks_(std::move(hunks)) {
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

  auto* document = new QWidget;
  auto* column = new QVBoxLayout(document);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(14);
  for (size_t index = 0; index < hunks_.size(); ++index) {
    QWidget* block = hunkBlock(int64_t(index), hunks_[index]);
    column->addWidget(block);
  }
  column->addStretch(1);
  updateSelectionHighlight();

  scrollArea_ = new QScrollArea;
  scrollArea_->setFrameShape(QFrame::NoFrame);
  scrollArea_->setFocusPolicy(Qt::NoFocus);
  scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scrollArea_->setWidgetResizable(true);
  scrollArea_->setWidget(document);
  scrollArea_->viewport()->setAutoFillBackground(false);
  document->setAutoFillBackground(false);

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
  // scrolling, before the keys reach this view.
  for (QWidget* child : findChildren<QWidget*>()) {
    if (child->focusPolicy() != Qt::NoFocus) child->installEventFilter(this);
  }
}

QWidget* SelfDiffReviewView::hunkBlock(int64_t index, const Hunk& hunk) {
  auto* block = new HunkAnchorView;
  auto* inner = new QVBoxLayout(block);
  inner->setContentsMargins(4, 4, 4, 4);
  inner->setSpacing(4);
  inner->addWidget(hunkHeader(index, hunk));
  inner->addWidget(hunkPanes(hunk));
  hunkAnchors_.push_back(block);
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
  box->setChecked(false);
  connect(box, &QCheckBox::toggled, this, [this, index](bool on) {
    if (on) {
      accepted_.insert(index);
    } else {
      accepted_.erase(index);
    }
  });
  checkboxes_.push_back(box);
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
  stack->setSpacing(2);
  QFont titleFont = QApplication::font();
  titleFont.setPointSizeF(10);
  titleFont.setWeight(QFont::DemiBold);
  stack->addWidget(colouredLabel(title, titleFont, Theme::palette().gutterTextColor, this), 0, Qt::AlignLeft);
  stack->addWidget(new PaneScroller(new DiffPaneView(std::move(rows), tint)));
  return pane;
}

void SelfDiffReviewView::acceptAll() {
  for (size_t index = 0; index < hunks_.size(); ++index) accepted_.insert(int64_t(index));
  for (QCheckBox* box : checkboxes_) box->setChecked(true);
}

void SelfDiffReviewView::rejectAll() {
  accepted_.clear();
  for (QCheckBox* box : checkboxes_) box->setChecked(false);
}

void SelfDiffReviewView::scrollToHunk(int64_t index) {
  if (hunkAnchors_.empty()) return;
  selectedIndex_ = std::clamp(index, int64_t(0), int64_t(hunkAnchors_.size()) - 1);
  updateSelectionHighlight();
  scrollArea_->ensureWidgetVisible(hunkAnchors_[size_t(selectedIndex_)], 0, 0);
}

void SelfDiffReviewView::updateSelectionHighlight() {
  for (size_t index = 0; index < hunkAnchors_.size(); ++index) {
    hunkAnchors_[index]->setHighlighted(int64_t(index) == selectedIndex_ && hunkAnchors_.size() >= 2);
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
  return QWidget::eventFilter(watched, event);
}

void SelfDiffReviewView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) applyBackground();
}

}  // namespace quarn
