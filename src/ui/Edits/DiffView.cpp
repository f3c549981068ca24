/*
 * Builds the list of hunks and keeps the set of accepted positions in step with the tick boxes.
 * Every position starts accepted; a box's toggled signal then inserts or erases its own, and
 * Accept All and Reject All change the set for all hunks before they update the boxes. Apply hands
 * that set to the host, and closing the review is left to the host's callbacks. Each text sits in
 * a DiffCodeLine, which wraps to the width it is given and uses one cached layout for both its
 * height and its painting.
 */
#include "ui/Edits/DiffView.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

#include "UI/DisplayText.h"
#include "UI/Theme.h"
#include "ui/Edits/ReviewControls.h"
#include "ui/Toolkit/EditorFont.h"
#include "ui/Toolkit/ThemeColors.h"

namespace quarn {

namespace {

constexpr int kInsetX = 6;
constexpr int kInsetY = 3;

}  // namespace

DiffCodeLine::DiffCodeLine(QString text, std::function<ThemeColor()> color, QWidget* parent)
    : ThemedLayerBackgroundView(std::move(color), parent), text_(std::move(text)) {
  setCornerRadius(3);
  setFont(EditorFont::font());
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Tells the parent layout that the height depends on the width, since a narrower line wraps into
  // more rows.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// Defined here because the header only forward-declares QTextLayout, and the unique_ptr needs the
// complete type to delete it.
DiffCodeLine::~DiffCodeLine() = default;

// Keeps the layout of the last width only, so a call with another width replaces it and ends the
// life of the reference returned before.
QTextLayout& DiffCodeLine::layoutFor(int width) const {
  if (layout_ && layoutWidth_ == width) return *layout_;
  layout_ = std::make_unique<QTextLayout>(text_, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout_->setTextOption(option);
  // The insets come off both sides, so a width of 200 leaves 188 for text; the floor of 1 keeps
  // the line width positive in a very narrow widget.
  const double lineWidth = std::max(width - 2 * kInsetX, 1);
  double y = 0;
  layout_->beginLayout();
  // createLine() returns an invalid line once all the text is placed, which ends the loop. Each
  // line is put under the one before, as QTextLayout does not stack them itself.
  for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
    line.setLineWidth(lineWidth);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout_->endLayout();
  layoutWidth_ = width;
  // Rounded up so that the last line is not clipped: lines adding up to 46.5 give 47 + 6 = 53.
  layoutHeight_ = int(std::ceil(y)) + 2 * kInsetY;
  return *layout_;
}

int DiffCodeLine::heightForWidth(int width) const {
  layoutFor(width);
  return layoutHeight_;
}

QSize DiffCodeLine::sizeHint() const {
  // Asks for the text on one line, up to 480 pixels plus the insets: text 900 pixels wide asks for
  // 492 and wraps.
  const int width = std::min(int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_))), 480) + 2 * kInsetX;
  return {width, heightForWidth(width)};
}

QSize DiffCodeLine::minimumSizeHint() const {
  // Layouts ask for the height at the width they give; a minimum height taken at the narrowest
  // width would stack one character per line.
  const QFontMetrics metrics(font());
  return {metrics.averageCharWidth() * 4 + 2 * kInsetX, metrics.height() + 2 * kInsetY};
}

void DiffCodeLine::paintEvent(QPaintEvent* event) {
  ThemedLayerBackgroundView::paintEvent(event);
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  // Laid out for the current width, so the wrapping is the one heightForWidth() measured for it.
  layoutFor(width()).draw(&painter, QPointF(kInsetX, kInsetY));
}

void DiffCodeLine::changeEvent(QEvent* event) {
  ThemedLayerBackgroundView::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // The cached layout was made with the old font. Dropping it forces a new one, and
    // updateGeometry() makes the parent layout ask for the sizes again.
    layout_.reset();
    layoutWidth_ = -1;
    updateGeometry();
  }
}

std::string DiffView::moreChangesText(size_t hidden) {
  return "\u2026 " + std::to_string(hidden) + " more change" + (hidden == 1 ? "" : "s") +
         " not shown \u2014 too large to preview. Apply still affects all.";
}

DiffView::DiffView(std::vector<DiffHunk> hunks, QWidget* parent) : QWidget(parent), hunks_(std::move(hunks)) {
  // Covers the hunks beyond the shown rows too, which have no box that could add them.
  for (size_t position = 0; position < hunks_.size(); ++position) accepted_.insert(position);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, 12, 12, 12);
  outer->setSpacing(14);

  auto* rows = new QVBoxLayout;
  rows->setSpacing(8);
  // With 620 hunks, 500 get a row and the note counts the other 120.
  const size_t shown = std::min(hunks_.size(), kMaxShownHunks);
  for (size_t position = 0; position < shown; ++position) rows->addWidget(hunkRow(position, hunks_[position]));
  if (hunks_.size() > shown) {
    moreLabel_ = new QLabel(QString::fromStdString(moreChangesText(hunks_.size() - shown)));
    moreLabel_->setTextFormat(Qt::PlainText);
    moreLabel_->setFont(EditorFont::font());
    QPalette palette = moreLabel_->palette();
    palette.setColor(QPalette::WindowText, ThemeColors::resolve(Theme::palette().gutterTextColor, this));
    moreLabel_->setPalette(palette);
    rows->addWidget(moreLabel_, 0, Qt::AlignLeft);
  }
  outer->addLayout(rows);

  auto* bar = new QHBoxLayout;
  bar->setSpacing(8);
  ReviewControls::addButton(bar, QStringLiteral("Reject All"),
                            QStringLiteral("Untick every change \u2014 Apply would then do nothing"),
                            [this] { rejectAll(); });
  ReviewControls::addButton(bar, QStringLiteral("Accept All"), QStringLiteral("Tick every change, ready to Apply"),
                            [this] { acceptAll(); });
  ReviewControls::addButton(bar, QStringLiteral("Cancel"), QString(), [this] {
    // The callbacks are looked up at the press, so the host may set them after construction or
    // leave them empty.
    if (onCancel) onCancel();
  });
  QPushButton* apply =
      ReviewControls::addButton(bar, QStringLiteral("Apply"),
                                QStringLiteral("Apply the ticked changes to the document as one undo step"), [this] {
                                  // Passes the live set by reference; a host that needs it after
                                  // the call must copy it.
                                  if (onApply) onApply(accepted_);
                                });
  ReviewControls::makeDefault(apply, this);
  bar->addStretch(1);
  outer->addLayout(bar);
  outer->addStretch(1);
}

QWidget* DiffView::hunkRow(size_t position, const DiffHunk& hunk) {
  auto* row = new QWidget;
  auto* stack = new QVBoxLayout(row);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(2);

  const QString line = QString::number(hunk.line);
  auto* box = new QCheckBox(QStringLiteral("Line ") + line);
  box->setToolTip(QStringLiteral("Include this change at line ") + line + QStringLiteral(" when you press Apply"));
  box->setChecked(true);
  // Connected after the box is ticked, so the initial tick does not run the slot. The captured
  // position stays right because hunks_ is const.
  connect(box, &QCheckBox::toggled, this, [this, position](bool on) {
    if (on) {
      accepted_.insert(position);
    } else {
      accepted_.erase(position);
    }
  });
  checkboxes_.push_back(box);
  stack->addWidget(box, 0, Qt::AlignLeft);

  auto codeLine = [&](const char* sign, const std::string& text, ThemeColor ThemePalette::*role) {
    const std::string shown = sign + DisplayText::truncated(text, kMaxShownCharacters);
    // The lambda captures the palette member, not a colour, so each call reads the theme in force
    // at that moment.
    stack->addWidget(new DiffCodeLine(QString::fromStdString(shown), [role] { return Theme::palette().*role; }));
  };
  // An empty side gets no line: a pure insertion shows only "+ " and a pure deletion only "- ".
  if (!hunk.oldText.empty()) codeLine("- ", hunk.oldText, &ThemePalette::diffRemovedColor);
  if (!hunk.newText.empty()) codeLine("+ ", hunk.newText, &ThemePalette::diffAddedColor);
  return row;
}

void DiffView::acceptAll() {
  for (size_t position = 0; position < hunks_.size(); ++position) accepted_.insert(position);
  // Boxes that change fire toggled and insert their position again, which a set ignores.
  for (QCheckBox* box : checkboxes_) box->setChecked(true);
}

void DiffView::rejectAll() {
  // Clears hidden positions as well. With 620 hunks, 500 to 619 have no box, so only acceptAll()
  // can bring them back.
  accepted_.clear();
  for (QCheckBox* box : checkboxes_) box->setChecked(false);
}

}  // namespace quarn
