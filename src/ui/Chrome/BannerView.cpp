#include "ui/Chrome/BannerView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

#include "UI/Theme.h"
#include "ui/Chrome/ChromeLabel.h"
#include "ui/Chrome/ChromeStyle.h"

namespace quarn {

BannerView::BannerView(QWidget* parent) : QWidget(parent) {
  messageLabel_ = new ChromeLabel(Qt::ElideRight, SystemColor::label, this);
  messageLabel_->setFont(ChromeStyle::font(12));
  // The message gives way to the buttons.
  messageLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  primaryButton_ = new QPushButton(this);
  secondaryButton_ = new QPushButton(this);
  for (QPushButton* button : {secondaryButton_, primaryButton_}) {
    button->setFont(ChromeStyle::font(11));
    button->setAutoDefault(false);
    button->hide();
  }
  connect(primaryButton_, &QPushButton::clicked, this, [this] {
    // The action may reconfigure the banner and so replace itself.
    if (std::function<void()> action = primaryAction_) action();
  });
  connect(secondaryButton_, &QPushButton::clicked, this, [this] {
    if (std::function<void()> action = secondaryAction_) action();
  });

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 0, 10, 0);
  row->setSpacing(8);
  row->addWidget(messageLabel_, 1, Qt::AlignVCenter);
  row->addWidget(secondaryButton_, 0, Qt::AlignVCenter);
  row->addWidget(primaryButton_, 0, Qt::AlignVCenter);

  setShowing(false);
  themeChanged_ = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                  [this](const Notification&) { update(); });
}

BannerView::~BannerView() = default;

void BannerView::configure(const std::string& message, std::optional<BannerButton> primary,
                           std::optional<BannerButton> secondary) {
  messageLabel_->setText(QString::fromStdString(message));
  messageLabel_->setToolTip(messageLabel_->text());
  configureButton(primaryButton_, primaryAction_, std::move(primary), message);
  configureButton(secondaryButton_, secondaryAction_, std::move(secondary), message);
}

void BannerView::configureButton(QPushButton* button, std::function<void()>& action, std::optional<BannerButton> given,
                                 const std::string& message) {
  if (!given) {
    button->hide();
    action = nullptr;
    return;
  }
  button->setText(QString::fromStdString(given->title));
  button->setToolTip(QString::fromStdString(given->title + " — " + message));
  action = std::move(given->action);
  button->show();
}

void BannerView::setShowing(bool showing) {
  showing_ = showing;
  setFixedHeight(showing ? kShownHeight : 0);
  setVisible(showing);
}

void BannerView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ChromeStyle::color(SystemColor::yellow, this, 0.18));
  ChromeStyle::paintSeparator(painter, this, ChromeStyle::Edge::bottom);
}

}  // namespace quarn
