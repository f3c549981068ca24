#pragma once
// The banner under the header bar: a message and up to two buttons, the primary one right-most.
// Window flows share it: each configures it and shows it (30 high) or hides it (0). A message too
// long for one line is wrapped and the banner grows to show it whole (a warning at its end must
// not be cut off); it spans its parent, at whose width it wraps once the parent shows.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "platform/NotificationCenter.h"

class QPushButton;

namespace quarn {

class ChromeLabel;

struct BannerButton {
  std::string title;
  std::function<void()> action;
};

class BannerView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kShownHeight = 30;

  explicit BannerView(QWidget* parent = nullptr);
  ~BannerView() override;

  // A button not given is hidden and loses its action. The message is the label's tooltip and
  // ends each shown button's tooltip.
  void configure(const std::string& message, std::optional<BannerButton> primary,
                 std::optional<BannerButton> secondary);
  // Shown, the banner is kShownHeight high, or as high as its message's lines need; hidden, 0 high
  // and out of the focus chain.
  void setShowing(bool showing);
  bool isShowing() const { return showing_; }
  // How high the shown banner is at the width.
  int shownHeight(int width) const;

  const ChromeLabel* messageLabel() const { return messageLabel_; }
  QPushButton* primaryButton() const { return primaryButton_; }
  QPushButton* secondaryButton() const { return secondaryButton_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void fitHeight();
  void configureButton(QPushButton* button, std::function<void()>& action, std::optional<BannerButton> given,
                       const std::string& message);

  ChromeLabel* messageLabel_ = nullptr;
  QPushButton* primaryButton_ = nullptr;
  QPushButton* secondaryButton_ = nullptr;
  std::function<void()> primaryAction_;
  std::function<void()> secondaryAction_;
  bool showing_ = false;
  NotificationCenter::Token themeChanged_;
};

}  // namespace quarn
