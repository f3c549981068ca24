/*
 * Keeps a message, up to two actions and a height that follows the message's wrapped lines. A flow
 * calls configure for the content and setShowing for the visibility, in either order, since both
 * end in fitHeight while the banner shows. Later resize and show events measure again, because the
 * number of lines depends on the width. The clicks read the stored actions when they happen, so
 * configure can swap an action without reconnecting its button.
 */
#include "ui/Chrome/BannerView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

#include "UI/Theme.h"
#include "ui/Chrome/ChromeLabel.h"
#include "ui/Chrome/ChromeStyle.h"

namespace quarn {

namespace {
constexpr int kMargin = 10, kSpacing = 8, kTextPadding = 6;
}  // namespace

BannerView::BannerView(QWidget* parent) : QWidget(parent) {
  messageLabel_ = new ChromeLabel(Qt::ElideRight, SystemColor::label, this);
  messageLabel_->setFont(ChromeStyle::font(12));
  messageLabel_->setWrapping(true);
  // The message gives way to the buttons.
  messageLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  primaryButton_ = new QPushButton(this);
  secondaryButton_ = new QPushButton(this);
  for (QPushButton* button : {secondaryButton_, primaryButton_}) {
    button->setFont(ChromeStyle::font(11));
    // Keeps Return from pressing the button should the banner ever sit in a dialog.
    button->setAutoDefault(false);
    // An explicit hide outlasts the showing of the banner, so a button without an action stays
    // away until configureButton shows it.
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
  row->setContentsMargins(kMargin, 0, kMargin, 0);
  row->setSpacing(kSpacing);
  // As high as the banner, so that wrapped lines show; the label centres its text itself.
  row->addWidget(messageLabel_, 1);
  row->addWidget(secondaryButton_, 0, Qt::AlignVCenter);
  row->addWidget(primaryButton_, 0, Qt::AlignVCenter);

  setShowing(false);
  // Colours are resolved in paintEvent, so a repaint is enough for a new theme.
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
  fitHeight();
}

// The action is the member that the button's click handler reads, passed by reference so that
// button and action change together.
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
  // Set before fitHeight, which does nothing while this is false.
  showing_ = showing;
  if (showing) {
    fitHeight();
  } else {
    setFixedHeight(0);
  }
  setVisible(showing);
}

// At a width of 400 with one shown button 80 wide, the label gets 400 - 20 - 88 = 292. If a text
// line is 16 high, one line gives 30, two give 32 + 12 = 44 and three give 60.
int BannerView::shownHeight(int width) const {
  int labelWidth = width - 2 * kMargin;
  // isHidden tells whether the button itself was hidden; isVisible would also be false while the
  // banner is not on screen yet, and the buttons' widths would be missed.
  for (const QPushButton* button : {secondaryButton_, primaryButton_})
    if (!button->isHidden()) labelWidth -= button->sizeHint().width() + kSpacing;
  // One line keeps the banner's own height; only more lines make it grow.
  const int textHeight = messageLabel_->wrappedHeight(labelWidth);
  if (textHeight < 2 * messageLabel_->fontMetrics().height()) return kShownHeight;
  return std::max(kShownHeight, textHeight + 2 * kTextPadding);
}

void BannerView::fitHeight() {
  if (!showing_) return;
  // Before its parent shows, the parent has no width yet to wrap at: one line until then.
  const QWidget* parent = parentWidget();
  const int height = parent && parent->isVisible() ? shownHeight(parent->width()) : kShownHeight;
  // Setting the height causes another resize event, which comes back here; the comparison ends
  // that round once the height fits.
  if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
}

void BannerView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitHeight();
}

void BannerView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The height set before the parent was visible was that of one line, so it is measured again
  // now.
  fitHeight();
}

void BannerView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ChromeStyle::color(SystemColor::yellow, this, 0.18));
  ChromeStyle::paintSeparator(painter, this, ChromeStyle::Edge::bottom);
}

}  // namespace quarn
