/*
 * Icon buttons keep a small state (active, its meaning, hovering, symbol) from which painting and
 * accessibility both derive what they present. A click is passed on to onClick, which the builder
 * fills for commands and lenses and the "More" button fills for itself to open its menu. The
 * menu's items each hold a copy of a command and ask it again at opening and at firing. A property
 * on the widget records which views the ribbon made and so may delete.
 */
#include "ui/Ribbon/RibbonControls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "UI/Theme.h"
#include "ui/Chrome/ChromeStyle.h"
#include "ui/Toolkit/SymbolImages.h"
#include "ui/Toolkit/ThemeColors.h"

namespace quarn {

namespace {

constexpr char kMadeByRibbon[] = "quarnMadeByRibbon";
constexpr double kActiveFillAlpha = 0.16;
constexpr double kHoverFillAlpha = 0.09;
constexpr double kFillCornerRadius = 7;

// A button to assistive technology, with the value and selection the ribbon gives it.
class RibbonButtonAccessible : public QAccessibleWidget {
 public:
  explicit RibbonButtonAccessible(RibbonIconButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

  QString text(QAccessible::Text kind) const override {
    switch (kind) {
      // A button that shows a symbol has empty text, so its tooltip serves as its name.
      case QAccessible::Name: return button()->text().isEmpty() ? button()->toolTip() : button()->text();
      case QAccessible::Value: return button()->accessibilityValue();
      case QAccessible::Description: return button()->toolTip();
      default: return QAccessibleWidget::text(kind);
    }
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    // Only lens buttons take part in selection; toggles tell their state through the value
    // instead.
    if (button()->activeMeaning() == RibbonIconButton::ActiveMeaning::selection) {
      state.selectable = true;
      state.selected = button()->isAccessibilitySelected();
    }
    return state;
  }

  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    if (button()->isEnabled()) names.prepend(pressAction());
    return names;
  }

  void doAction(const QString& name) override {
    if (name == pressAction()) {
      // Goes through click(), so assistive technology takes the same path as the mouse, including
      // the command's own check.
      if (button()->isEnabled()) button()->click();
    } else {
      QAccessibleWidget::doAction(name);
    }
  }

 private:
  RibbonIconButton* button() const { return static_cast<RibbonIconButton*>(widget()); }
};

QAccessibleInterface* ribbonButtonAccessibility(const QString& className, QObject* object) {
  // Qt asks for an accessible interface by class name and then by the names of the base classes,
  // so the "More" button gets this one too.
  if (className == QLatin1String(RibbonIconButton::staticMetaObject.className()) && object &&
      object->isWidgetType()) {
    return new RibbonButtonAccessible(static_cast<RibbonIconButton*>(object));
  }
  return nullptr;
}

// The desktop's accent: the selection colour of the palette around the widget.
QColor accentColor(const QWidget* widget, double alpha = 1) {
  QColor color = ThemeColors::surroundingPalette(widget).color(QPalette::Active, QPalette::Highlight);
  // Scales the colour's own alpha instead of replacing it: a highlight at 0.5 with a factor of
  // 0.16 ends at 0.08.
  color.setAlphaF(float(color.alphaF() * alpha));
  return color;
}

}  // namespace

void setMadeByRibbon(QWidget* view) { view->setProperty(kMadeByRibbon, true); }

bool isMadeByRibbon(const QWidget* view) { return view && view->property(kMadeByRibbon).toBool(); }

// MARK: Icon button

RibbonIconButton::RibbonIconButton(QWidget* parent) : QToolButton(parent) {
  // A static local runs its initialiser once, so the factory is installed with the first button
  // and not again for later ones.
  static const bool installed = [] {
    QAccessible::installFactory(ribbonButtonAccessibility);
    return true;
  }();
  (void)installed;
  setFixedSize(kSize, kSize);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // A click leaves the keyboard where it was: typing goes on in the document.
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  setFont(ChromeStyle::font(10, QFont::Medium));
  // onClick is looked up at the moment of the click, so it can be set or replaced after
  // construction.
  connect(this, &QToolButton::clicked, this, [this] {
    if (onClick) onClick();
  });
}

void RibbonIconButton::setActive(bool active) {
  // An unchanged state neither repaints nor tells assistive technology anything.
  if (active == isActive_) return;
  isActive_ = active;
  update();
  if (activeMeaning_ != ActiveMeaning::action) {
    QAccessibleValueChangeEvent changed(this, accessibilityValue());
    QAccessible::updateAccessibility(&changed);
  }
}

void RibbonIconButton::setActiveMeaning(ActiveMeaning meaning) {
  activeMeaning_ = meaning;
  update();
}

void RibbonIconButton::setSymbol(const std::optional<std::string>& name, const std::string& title) {
  // Exactly one of symbol and text is set from here on; the text is cleared when a symbol is
  // found, and the symbol when none is.
  if (name && SymbolImages::exists(*name)) {
    symbol_ = *name;
    setText(QString());
  } else {
    symbol_.clear();
    setText(QString::fromStdString(title));
  }
  update();
}

QColor RibbonIconButton::tint() const {
  // Disabled outranks active, so a toggle that is on but unavailable loses its accent.
  if (!isEnabled()) return ChromeStyle::color(SystemColor::tertiaryLabel, this);
  if (isActive_) return accentColor(this);
  return ChromeStyle::color(SystemColor::secondaryLabel, this);
}

std::optional<QColor> RibbonIconButton::fill() const {
  if (!isEnabled()) return std::nullopt;
  if (isActive_) return accentColor(this, kActiveFillAlpha);
  if (hovering_) return ChromeStyle::color(SystemColor::label, this, kHoverFillAlpha);
  return std::nullopt;
}

QString RibbonIconButton::accessibilityValue() const {
  if (activeMeaning_ == ActiveMeaning::action) return {};
  return isActive_ ? QStringLiteral("1") : QStringLiteral("0");
}

void RibbonIconButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (std::optional<QColor> color = fill()) {
    QPainterPath shape;
    // On the 30 × 30 button this leaves a shape 28 wide and 26 high.
    shape.addRoundedRect(QRectF(rect()).adjusted(1, 2, -1, -2), kFillCornerRadius, kFillCornerRadius);
    painter.fillPath(shape, *color);
  }
  const QColor color = tint();
  if (!symbol_.empty()) {
    // Centres the symbol: (30 - 16) / 2 puts the box 7 from each edge.
    const QRectF box((width() - kSymbolSize) / 2.0, (height() - kSymbolSize) / 2.0, kSymbolSize, kSymbolSize);
    if (SymbolImages::draw(painter, box, symbol_, color)) return;
  }
  painter.setPen(color);
  // Two pixels stay free on either side, so a title has 26 to fit in and is shortened with an
  // ellipsis beyond that.
  const QRect area = rect().adjusted(2, 0, -2, 0);
  painter.drawText(area, Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

void RibbonIconButton::enterEvent(QEnterEvent* event) {
  hovering_ = true;
  update();
  QToolButton::enterEvent(event);
}

void RibbonIconButton::leaveEvent(QEvent* event) {
  hovering_ = false;
  update();
  QToolButton::leaveEvent(event);
}

// MARK: "More" menu

RibbonMenuItem::RibbonMenuItem(Command command, std::function<void()> onAction, QObject* parent)
    : QAction(QString::fromStdString(command.currentTitle()), parent),
      command_(std::move(command)),
      onAction_(std::move(onAction)) {
  // Commands that have no isOn get no check mark. The title was read before the command was moved,
  // because the QAction base is initialised ahead of the members.
  setCheckable(static_cast<bool>(command_.isOn));
  refresh();
  connect(this, &QAction::triggered, this, [this] { fire(); });
}

void RibbonMenuItem::refresh() {
  setEnabled(command_.isEnabled());
  // Choosing a checkable item flips its mark by itself, and this sets it back to what the command
  // reports. setChecked does not emit triggered, so no command runs.
  if (command_.isOn) setChecked(command_.isOn());
}

void RibbonMenuItem::fire() {
  // The command may have become unavailable while the menu was open.
  if (!command_.isEnabled()) return;
  command_.run();
  if (onAction_) onAction_();
}

RibbonOverflowButton::RibbonOverflowButton(const std::vector<Command>& commands, std::function<void()> onAction,
                                           QWidget* parent)
    : RibbonIconButton(parent), menu_(new QMenu(this)) {
  for (const Command& command : commands) {
    // The menu owns its items and the button owns the menu, so deleting the button removes them
    // all.
    menu_->addAction(new RibbonMenuItem(command, onAction, menu_));
    // A snapshot for comparing builds; refreshMenu updates the items but leaves this list alone.
    foldedItemStates_.push_back(
        RibbonActiveState::button(command.isOn ? command.isOn() : false, command.isEnabled()));
  }
  // States change between builds: they are read again each time the menu opens.
  connect(menu_, &QMenu::aboutToShow, this, &RibbonOverflowButton::refreshMenu);
  setToolTip(QStringLiteral("More"));
  setSymbol("ellipsis", "More");
  QPointer<RibbonOverflowButton> button(this);
  onClick = [button] {
    // popup returns at once, without waiting for a choice. The point asked for is the button's
    // lower left corner.
    if (button) button->menu_->popup(button->mapToGlobal(QPoint(0, button->height())));
  };
}

void RibbonOverflowButton::refreshMenu() {
  for (QAction* action : menu_->actions()) {
    if (auto* item = qobject_cast<RibbonMenuItem*>(action)) item->refresh();
  }
}

// MARK: Separator

RibbonSeparator::RibbonSeparator(QWidget* parent) : QWidget(parent) {
  setFixedSize(kWidth, kHeight);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void RibbonSeparator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // At 13 × 24 the line is one pixel wide at x = 6 and runs from y = 4 to y = 20.
  const QRectF line((width() - 1) / 2.0, 4, 1, height() - 8);
  painter.fillRect(line, ThemeColors::resolve(Theme::palette().gutterSeparatorColor, this));
}

void RibbonSeparator::changeEvent(QEvent* event) {
  // The colour is resolved on each paint, so a repaint is enough to follow a new palette.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) update();
  QWidget::changeEvent(event);
}

}  // namespace quarn
