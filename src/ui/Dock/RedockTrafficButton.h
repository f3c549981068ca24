#pragma once
// The small blue circle in a floating panel window's header that puts the panel back into the
// window it came from; it shows its arrows only while the pointer is over it. Main thread.
#include <QAbstractButton>

namespace quarn {

class RedockTrafficButton : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kDiameter = 15;

  explicit RedockTrafficButton(QWidget* parent = nullptr);

  bool hovering() const { return hovering_; }
  QSize sizeHint() const override { return {kDiameter, kDiameter}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool hovering_ = false;
};

}  // namespace quarn
