#pragma once
// A small tag drawn in the header bar: an optional coloured dot, an optional symbol and a title.
// A pill is actionable when it is clickable and has an action; only then does it show a hover
// fill and the pointing hand, react to a click (pressed and released inside it) and present
// itself to assistive technology as a button (otherwise as static text whose value is the title).
// A pill without a title is not presented at all.
#include <QWidget>
#include <functional>
#include <string>

#include "UI/HeaderPills.h"

namespace quarn {

class TagPillButton : public QWidget {
  Q_OBJECT

 public:
  explicit TagPillButton(QWidget* parent = nullptr);

  // The tooltip becomes the title (none for an empty title); callers may set another after.
  void configure(std::string title, std::string symbol, PillTint tint, bool showsDot, bool clickable);
  void setOnClick(std::function<void()> onClick);

  const std::string& title() const { return title_; }
  const std::string& symbol() const { return symbol_; }
  PillTint tint() const { return tint_; }
  bool showsDot() const { return showsDot_; }
  bool isClickable() const { return isClickable_; }
  bool isActionable() const { return isClickable_ && onClick_ != nullptr; }
  bool isHovering() const { return hovering_; }
  // Presented to assistive technology: a title, and the pill and its ancestors visible.
  bool isAccessibilityElement() const;
  // Presented as an enabled button.
  bool isAccessibilityEnabled() const;
  // Runs the action when enabled; false otherwise.
  bool performPress();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  static const QFont& pillFont();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void postActionableChange(bool wasActionable);
  void stopHovering();

  std::function<void()> onClick_;
  std::string title_;
  std::string symbol_;
  PillTint tint_ = PillTint::secondaryLabel;
  bool showsDot_ = false;
  bool isClickable_ = true;
  bool hovering_ = false;
};

}  // namespace quarn
