/*
 * Draws a section's header and turns clicks into onToggle requests, never changing the expanded
 * state on its own. That state lives in the disclosure button's checked flag, which the owner
 * writes through setExpanded and the paint code reads to pick the triangle's direction.
 */
#include "ui/Dock/Panels/SectionHeader.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "UI/Theme.h"
#include "ui/Dock/Panels/PanelLabel.h"
#include "ui/Toolkit/SystemFonts.h"
#include "ui/Toolkit/ThemeColors.h"

namespace quarn {

namespace {

constexpr int kTriangleBox = 13;
constexpr double kTitleFontSize = 10;

ThemeColor gutterText() { return Theme::palette().gutterTextColor; }

}  // namespace

DisclosureButton::DisclosureButton(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::ArrowCursor);
}

QSize DisclosureButton::sizeHint() const { return {kTriangleBox, kTriangleBox}; }

void DisclosureButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(ThemeColors::resolve(gutterText(), this));
  // QRectF keeps the half pixel: a 13 by 13 box has its centre at 6.5, where QRect would round to
  // 6.
  const QPointF center = QRectF(rect()).center();
  const double half = 3.5;
  QPainterPath triangle;
  // In that box the expanded triangle runs (3, 4.75), (10, 4.75), (6.5, 10), and the collapsed one
  // (4.75, 3), (10, 6.5), (4.75, 10).
  if (isChecked()) {
    triangle.moveTo(center.x() - half, center.y() - half / 2);
    triangle.lineTo(center.x() + half, center.y() - half / 2);
    triangle.lineTo(center.x(), center.y() + half);
  } else {
    triangle.moveTo(center.x() - half / 2, center.y() - half);
    triangle.lineTo(center.x() + half, center.y());
    triangle.lineTo(center.x() - half / 2, center.y() + half);
  }
  triangle.closeSubpath();
  painter.drawPath(triangle);
}

SectionHeader::SectionHeader(const QString& title, bool expanded, int leadingInset, QWidget* parent)
    : ThemedLayerBackgroundView([] { return Theme::palette().gutterBackgroundColor; }, parent) {
  setFixedHeight(kHeight);
  setCursor(Qt::PointingHandCursor);
  disclosure_ = new DisclosureButton(this);
  disclosure_->setChecked(expanded);
  // The triangle shows the state the owner sets, not its own click.
  connect(disclosure_, &QAbstractButton::clicked, this, [this] {
    // A checkable button has already flipped itself when clicked arrives. Flipping it back first
    // means the owner sees the old state: expanded goes true, false, true, and then whatever
    // setExpanded says. setChecked emits no clicked, so this does not recurse.
    disclosure_->setChecked(!disclosure_->isChecked());
    toggleRequested();
  });

  label_ = new PanelLabel(Qt::ElideRight, gutterText, this);
  QFont font = SystemFonts::font(kTitleFontSize, ProseFont::Weight::semibold);
  label_->setFont(font);
  label_->setFullText(title.toUpper());

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(leadingInset, 0, 6, 0);
  row->setSpacing(2);
  row->addWidget(disclosure_, 0, Qt::AlignVCenter);
  row->addWidget(label_, 1, Qt::AlignVCenter);

  themeChanged_ = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                  [this](const Notification&) { applyTheme(); });
}

void SectionHeader::setExpanded(bool expanded) { disclosure_->setChecked(expanded); }

bool SectionHeader::isExpanded() const { return disclosure_->isChecked(); }

void SectionHeader::applyTheme() {
  applyColor();
  // The label stores its colour in its palette and must fetch it anew, whereas the triangle
  // resolves its own on each paint and needs just a repaint.
  label_->applyColor();
  disclosure_->update();
}

void SectionHeader::mousePressEvent(QMouseEvent* event) {
  // Presses on the title arrive here because a plain label ignores them. The triangle consumes its
  // own left presses, so one click asks once.
  if (event->button() != Qt::LeftButton) return ThemedLayerBackgroundView::mousePressEvent(event);
  event->accept();
  toggleRequested();
}

void SectionHeader::changeEvent(QEvent* event) {
  ThemedLayerBackgroundView::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) disclosure_->update();
}

void SectionHeader::toggleRequested() {
  if (onToggle) onToggle();
}

}  // namespace quarn
