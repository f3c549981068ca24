#pragma once
// The controls the ribbon is made of: the 30 × 30 icon button of commands, toggles and the lens
// switch; the "More" button whose menu holds the commands that did not fit; the thin separator.
// The buttons paint themselves: a symbol tinted by their state over a rounded fill that only an
// enabled button gets. Main thread only.
#include <QAction>
#include <QColor>
#include <QMenu>
#include <QString>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Commands/Command.h"
#include "Commands/RibbonRefresh.h"

namespace quarn {

// Views the ribbon made and deletes once it no longer shows them; a lens's own controls are the
// lens's and are only hidden.
void setMadeByRibbon(QWidget* view);
bool isMadeByRibbon(const QWidget* view);

class RibbonIconButton : public QToolButton {
  Q_OBJECT

 public:
  // What being active means: nothing for a plain command, "on" for a toggle, "the chosen one" for
  // a lens of the lens switch.
  enum class ActiveMeaning { action, toggle, selection };

  static constexpr int kSize = 30;
  static constexpr int kSymbolSize = 16;

  explicit RibbonIconButton(QWidget* parent = nullptr);

  // What a click does.
  std::function<void()> onClick;
  // The command the button stands for; none for lens and "More" buttons.
  std::optional<CommandID> commandID;

  bool isActive() const { return isActive_; }
  void setActive(bool active);
  ActiveMeaning activeMeaning() const { return activeMeaning_; }
  void setActiveMeaning(ActiveMeaning meaning);
  // Shows the symbol of that name; without one (none, or no image of that name) the title as text.
  void setSymbol(const std::optional<std::string>& name, const std::string& title);
  // The symbol shown; empty when the title shows instead.
  const std::string& symbolName() const { return symbol_; }
  bool isHovering() const { return hovering_; }

  // The colour of the symbol or title: tertiary label when disabled, the accent when active,
  // secondary label otherwise.
  QColor tint() const;
  // The rounded fill behind it, only while enabled: the accent at 0.16 when active, else the label
  // colour at 0.09 while hovered.
  std::optional<QColor> fill() const;
  // What assistive technology reads: nothing for an action, 1 or 0 for toggles and lenses.
  QString accessibilityValue() const;
  bool isAccessibilitySelected() const { return activeMeaning_ == ActiveMeaning::selection && isActive_; }

  QSize sizeHint() const override { return {kSize, kSize}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool isActive_ = false;
  ActiveMeaning activeMeaning_ = ActiveMeaning::action;
  bool hovering_ = false;
  std::string symbol_;
};

// An item of the "More" menu: the command as the ribbon was built, its enabled and on states read
// again whenever the menu opens.
class RibbonMenuItem : public QAction {
  Q_OBJECT

 public:
  RibbonMenuItem(Command command, std::function<void()> onAction, QObject* parent);

  void refresh();
  // Runs the command only if it is still enabled, then `onAction`.
  void fire();

 private:
  Command command_;
  std::function<void()> onAction_;
};

// The "More" button: its menu, popped up under it, holds the folded commands in order.
class RibbonOverflowButton : public RibbonIconButton {
  Q_OBJECT

 public:
  RibbonOverflowButton(const std::vector<Command>& commands, std::function<void()> onAction,
                       QWidget* parent = nullptr);

  // The active and enabled state of each folded command, as the ribbon was built.
  const std::vector<RibbonActiveState>& foldedItemStates() const { return foldedItemStates_; }
  QMenu* overflowMenu() const { return menu_; }
  // Every item's enabled and on state read again.
  void refreshMenu();

 private:
  QMenu* menu_;
  std::vector<RibbonActiveState> foldedItemStates_;
};

// A thin vertical line between groups of buttons.
class RibbonSeparator : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 13;
  static constexpr int kHeight = 24;

  explicit RibbonSeparator(QWidget* parent = nullptr);

  QSize sizeHint() const override { return {kWidth, kHeight}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
};

}  // namespace quarn
