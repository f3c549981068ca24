#pragma once
// The ribbon strip under the find bar: a leading group of controls at its left edge and a trailing
// group at its right edge, over the gutter background with a line along the bottom. It tells its
// owner when its width changed, once per change of more than half a pixel however many layouts
// pass before the notice is delivered, so the owner can fit the leading group again. Main thread.
#include <QWidget>
#include <functional>
#include <vector>

#include "Commands/RibbonRefresh.h"
#include "platform/NotificationCenter.h"

class QHBoxLayout;

namespace quarn {

class LensRibbonView : public QWidget {
 public:
  static constexpr int kInset = 10;
  static constexpr int kSpacing = 12;
  static constexpr int kMinimumGap = 8;

  explicit LensRibbonView(QWidget* parent = nullptr);

  // Called on the next turn of the event loop after the width changed.
  std::function<void()> onAvailableWidthChange;

  // Replaces the views of both groups. Views the ribbon made are deleted later (one of them may be
  // running the click that led here); a lens's own controls are hidden and kept.
  void setItems(const std::vector<QWidget*>& leading, const std::vector<QWidget*>& trailing);
  std::vector<QWidget*> leadingItems() const;
  std::vector<QWidget*> trailingItems() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QWidget* stack_;
  QWidget* trailingStack_;
  QHBoxLayout* leadingLayout_;
  QHBoxLayout* trailingLayout_;
  RibbonWidthNotice widthNotice_;
  NotificationCenter::Token themeChanged_;
};

}  // namespace quarn
