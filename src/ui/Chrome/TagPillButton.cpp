/*
 * Draws the pill, tracks hovering, answers clicks and tells assistive technology what the pill
 * currently is. Both configure and setOnClick can change whether the pill is actionable, so each
 * notes the old answer first, drops a stale hover and then reports the change. A mouse release and
 * the accessible press action both end in performPress, which holds the check that guards the
 * action. sizeHint and paintEvent lay out from the same HeaderPills metrics and have to stay in
 * step.
 */
#include "ui/Chrome/TagPillButton.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "ui/Chrome/ChromeStyle.h"
#include "ui/Toolkit/SymbolImages.h"

namespace quarn {

namespace {

class TagPillAccessible : public QAccessibleWidget {
 public:
  explicit TagPillAccessible(TagPillButton* pill) : QAccessibleWidget(pill, QAccessible::Button) {}

  // Worked out at each query, since configure or setOnClick can turn a button into static text and
  // back; the role given to the base constructor cannot follow that.
  QAccessible::Role role() const override {
    return pill()->isActionable() ? QAccessible::Button : QAccessible::StaticText;
  }

  QString text(QAccessible::Text kind) const override {
    const QString title = QString::fromStdString(pill()->title());
    switch (kind) {
      case QAccessible::Name: return title;
      case QAccessible::Value: return pill()->isActionable() ? QString() : title;
      case QAccessible::Help:
      case QAccessible::Description: return pill()->toolTip();
      default: return QAccessibleWidget::text(kind);
    }
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    if (!pill()->isAccessibilityElement()) state.invisible = true;
    if (!pill()->isAccessibilityEnabled()) state.disabled = true;
    return state;
  }

  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    // The inherited list may already hold the press action. Removing it first keeps it from
    // appearing twice and drops it for a pill that is not enabled.
    names.removeAll(pressAction());
    if (pill()->isAccessibilityEnabled()) names.prepend(pressAction());
    return names;
  }

  void doAction(const QString& name) override {
    if (name == pressAction()) {
      pill()->performPress();
    } else {
      QAccessibleWidget::doAction(name);
    }
  }

 private:
  TagPillButton* pill() const { return static_cast<TagPillButton*>(widget()); }
};

// Qt asks with the object's own class name and then with those of its base classes, so a class
// derived from the pill is served too. A null result leaves the object to other factories.
QAccessibleInterface* pillAccessibility(const QString& className, QObject* object) {
  if (className == QLatin1String(TagPillButton::staticMetaObject.className()) && object && object->isWidgetType()) {
    return new TagPillAccessible(static_cast<TagPillButton*>(object));
  }
  return nullptr;
}

}  // namespace

TagPillButton::TagPillButton(QWidget* parent) : QWidget(parent) {
  // The factory is registered for the whole process, so the static initialiser installs it with
  // the first pill and later pills skip it.
  static const bool installed = [] {
    QAccessible::installFactory(pillAccessibility);
    return true;
  }();
  (void)installed;
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFont(pillFont());
  setAttribute(Qt::WA_Hover, false);
}

const QFont& TagPillButton::pillFont() {
  static const QFont font = ChromeStyle::font(11, QFont::Medium);
  return font;
}

void TagPillButton::configure(std::string title, std::string symbol, PillTint tint, bool showsDot, bool clickable) {
  // Both answers have to be taken before the members below are overwritten; afterwards the old
  // title and the old state are gone.
  const bool titleChanged = title != title_;
  const bool wasActionable = isActionable();
  title_ = std::move(title);
  symbol_ = std::move(symbol);
  tint_ = tint;
  showsDot_ = showsDot;
  isClickable_ = clickable;
  setToolTip(QString::fromStdString(title_));
  updateGeometry();
  update();
  // The pointer may still rest on the pill, in which case no leave event comes to clear the fill
  // and the hand cursor.
  if (!isActionable()) stopHovering();
  // The title serves as the name and, for static text, as the value too, so both are announced.
  // The new title is already stored, so a client that queries in response reads the new text.
  if (titleChanged) {
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    QAccessibleValueChangeEvent valued(this, QString::fromStdString(title_));
    QAccessible::updateAccessibility(&valued);
  }
  postActionableChange(wasActionable);
}

void TagPillButton::setOnClick(std::function<void()> onClick) {
  const bool wasActionable = isActionable();
  onClick_ = std::move(onClick);
  if (!isActionable()) stopHovering();
  postActionableChange(wasActionable);
}

void TagPillButton::postActionableChange(bool wasActionable) {
  // Replacing one action with another on a clickable pill is true before and after, so nothing is
  // posted; setting the first action goes from false to true and is.
  if (wasActionable == isActionable()) return;
  // The role changes between button and static text.
  QAccessible::State changed;
  // In this event a set flag means "this flag changed", not its new value; clients read that from
  // state().
  changed.disabled = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
}

void TagPillButton::stopHovering() {
  if (!hovering_) return;
  hovering_ = false;
  unsetCursor();
  update();
}

bool TagPillButton::isAccessibilityElement() const { return !title_.empty() && isVisible(); }

bool TagPillButton::isAccessibilityEnabled() const { return isAccessibilityElement() && isActionable(); }

bool TagPillButton::performPress() {
  // Besides the title and visibility, this ensures that onClick_ holds a function; calling an
  // empty std::function would throw.
  if (!isAccessibilityEnabled()) return false;
  // The action may replace this pill's action or reconfigure the pill.
  std::function<void()> action = onClick_;
  action();
  return true;
}

QSize TagPillButton::sizeHint() const {
  const double titleWidth = QFontMetricsF(pillFont()).horizontalAdvance(QString::fromStdString(title_));
  return {int(HeaderPills::intrinsicWidth(titleWidth, !symbol_.empty(), showsDot_)), int(HeaderPills::kHeight)};
}

void TagPillButton::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (title_.empty() || !isVisible() || !isActionable()) return;
  hovering_ = true;
  setCursor(Qt::PointingHandCursor);
  update();
}

void TagPillButton::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  hovering_ = false;
  unsetCursor();
  update();
}

void TagPillButton::mousePressEvent(QMouseEvent* event) {
  // Taken, so that the release comes here; the press alone does nothing.
  event->accept();
}

void TagPillButton::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // The accepted press makes this widget receive the release even when the pointer has left it, so
  // dragging out before letting go cancels the click.
  if (rect().contains(event->position().toPoint())) performPress();
}

void TagPillButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double height = this->height();
  if (hovering_ && isClickable_) {
    QPainterPath fill;
    fill.addRoundedRect(QRectF(rect()).adjusted(0, 1, 0, -1), 6, 6);
    painter.fillPath(fill, ChromeStyle::color(SystemColor::label, this, 0.09));
  }
  QColor color = ChromeStyle::color(tint_, this);
  // Scales the tint's own alpha: 0.8 becomes 0.4. The test is isClickable_, not isActionable(), so
  // a clickable pill without an action is drawn at full strength.
  if (!isClickable_) color.setAlphaF(color.alphaF() * 0.5);
  // The running left edge: each part that is drawn moves it on, so the title closes up when the
  // dot or the symbol is absent.
  double x = HeaderPills::kHorizontalPadding;
  if (showsDot_) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(x, (height - HeaderPills::kDotSize) / 2, HeaderPills::kDotSize, HeaderPills::kDotSize));
    x += HeaderPills::kDotWidth;
  }
  if (!symbol_.empty()) {
    // One point below centre, as the glyphs of the title sit.
    const QRectF icon(x, (height - HeaderPills::kIconSize) / 2 + 1, HeaderPills::kIconSize, HeaderPills::kIconSize);
    if (SymbolImages::draw(painter, icon, symbol_, color)) x += HeaderPills::kIconWidth;
  }
  const QString title = QString::fromStdString(title_);
  const QSizeF size = QFontMetricsF(pillFont()).size(Qt::TextSingleLine, title);
  painter.setFont(pillFont());
  painter.setPen(color);
  // Centred by the measured text height: a title 14 high in a pill 20 high starts at y = 3.
  painter.drawText(QRectF(QPointF(x, (height - size.height()) / 2), size), Qt::TextSingleLine, title);
}

}  // namespace quarn
