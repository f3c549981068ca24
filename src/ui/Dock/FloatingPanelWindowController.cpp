/*
 * Builds a top-level window around borrowed panel content, places it, and passes its events on as
 * callbacks. The constructor makes the header and content area first, then places the window, and
 * only afterwards connects the frame callback, so the initial placement schedules no write. Moves,
 * resizes and hiding restart a timer that stores the frame, while closing stores it at once. The
 * content can leave through detach() or the destructor, and both let go of it before the window is
 * closed or deleted, so it isn't destroyed as the window's child.
 */
#include "ui/Dock/FloatingPanelWindowController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "UI/Docking/FloatingPlacement.h"
#include "UI/Theme.h"
#include "UI/WindowFrame.h"
#include "platform/DefaultsStore.h"
#include "ui/Dock/RedockTrafficButton.h"
#include "ui/Toolkit/ScreenPlacement.h"
#include "ui/Toolkit/ThemeColors.h"
#include "ui/Toolkit/WindowTheme.h"

namespace quarn {

namespace {

// The top-level widget; it reports its events to the controller.
class FloatingPanelWindow : public QWidget {
 public:
  explicit FloatingPanelWindow(FloatingPanelWindowController& controller)
      : QWidget(nullptr, Qt::Window), controller_(controller) {}

  std::function<void()> onFrameChanged;

 protected:
  // Activation arrives as a general event, so it is caught here and still handed to QWidget for
  // its normal handling.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::WindowActivate) controller_.windowDidBecomeKey();
    return QWidget::event(event);
  }
  void closeEvent(QCloseEvent* event) override {
    controller_.windowWillClose();
    event->accept();
  }
  void moveEvent(QMoveEvent* event) override {
    QWidget::moveEvent(event);
    if (onFrameChanged) onFrameChanged();
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (onFrameChanged) onFrameChanged();
  }
  void hideEvent(QHideEvent* event) override {
    QWidget::hideEvent(event);
    if (onFrameChanged) onFrameChanged();
  }

 private:
  FloatingPanelWindowController& controller_;
};

WindowFrame frameOf(const QRect& rect) { return {rect.x(), rect.y(), rect.width(), rect.height()}; }

}  // namespace

FloatingPanelWindowController::FloatingPanelWindowController(Setup setup, QWidget* content)
    : setup_(std::move(setup)), contentController_(content) {
  // The window has no parent, so the controller must delete it itself; window_ is a guard that
  // turns null if the window goes first.
  auto* window = new FloatingPanelWindow(*this);
  window_ = window;
  window->setObjectName(QStringLiteral("floatingPanel"));
  window->setWindowTitle(QString::fromStdString(setup_.title));
  WindowTheme::adopt(window, false);

  auto* header = new QWidget(window);
  header->setObjectName(QStringLiteral("floatingHeader"));
  header->setFixedHeight(kHeaderHeight);
  contentArea_ = new QWidget(window);
  contentArea_->setObjectName(QStringLiteral("floatingContent"));
  contentArea_->setMinimumSize(minimumContentSize(setup_.floatingSize));
  auto* rows = new QVBoxLayout(window);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  rows->addWidget(header);
  rows->addWidget(contentArea_, 1);
  auto* pins = new QVBoxLayout(contentArea_);
  pins->setContentsMargins(0, 0, 0, 0);
  // Null content is accepted and leaves the area empty.
  if (content) {
    content->setParent(contentArea_);
    pins->addWidget(content);
    content->show();
  }

  restoreFrame();
  installRedockButton();

  // A drag of the frame sends many moves; the frame is written once they pause.
  keepFrameSoon_.setSingleShot(true);
  // Each start() restarts the wait: moves at 0, 100 and 200 ms cause a single write at 600 ms.
  keepFrameSoon_.setInterval(400);
  connect(&keepFrameSoon_, &QTimer::timeout, this, [this] { keepFrame(); });
  window->onFrameChanged = [this] { keepFrameSoon_.start(); };
  themeChanged_ = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                  [this](const Notification&) { applyTitleColor(); });
}

FloatingPanelWindowController::~FloatingPanelWindowController() {
  // Content that has since moved to another container has a different parent and is left there.
  if (contentController_ && contentController_->parentWidget() == contentArea_) contentController_->setParent(nullptr);
  if (!window_) return;
  // A visible window is about to go without a close event, so its frame is written now and no
  // longer depends on the pending timer.
  if (window_->isVisible()) keepFrame();
  // The window's events must not reach a controller that is gone.
  static_cast<FloatingPanelWindow*>(window_.data())->onFrameChanged = nullptr;
  detaching = true;
  delete window_.data();
}

// Takes the smaller value per side: 320 × 480 gives 260 × 220, while 200 × 180 stays as it is.
QSize FloatingPanelWindowController::minimumContentSize(QSize floatingSize) {
  return {std::min(floatingSize.width(), 260), std::min(floatingSize.height(), 220)};
}

QWidget* FloatingPanelWindowController::window() const { return window_; }

void FloatingPanelWindowController::installRedockButton() {
  // The header is found by its object name, so the constructor must have named it before this
  // runs.
  QWidget* header = window_->findChild<QWidget*>(QStringLiteral("floatingHeader"));
  auto* strip = new QHBoxLayout(header);
  strip->setContentsMargins(8, 0, 8, 0);
  strip->setSpacing(8);
  redockButton_ = new RedockTrafficButton(header);
  connect(redockButton_, &QAbstractButton::clicked, this, [this] { redockTapped(); });
  titleLabel_ = new QLabel(QString::fromStdString(setup_.title), header);
  titleLabel_->setObjectName(QStringLiteral("floatingTitle"));
  strip->addWidget(redockButton_, 0, Qt::AlignVCenter);
  strip->addWidget(titleLabel_, 1, Qt::AlignVCenter);
  applyTitleColor();
}

void FloatingPanelWindowController::applyTitleColor() {
  if (!titleLabel_) return;
  QPalette palette = titleLabel_->palette();
  palette.setColor(QPalette::WindowText,
                   ThemeColors::resolve(ThemeColor::system(SystemColor::secondaryLabel), titleLabel_.data()));
  titleLabel_->setPalette(palette);
}

// Tries the kept frame first, then a default one, and finally lets the placement step adjust
// either against the screen and the other open panels.
void FloatingPanelWindowController::restoreFrame() {
  std::optional<WindowFrame> kept =
      setup_.defaults ? WindowFrame::saved(*setup_.defaults, setup_.frameName) : std::nullopt;
  QRect frame;
  QScreen* screen = nullptr;
  // Placed at the size the window takes once shown, which is never below its minimum.
  const QSize minimum = ScreenPlacement::minimumSize(*window_);
  // A kept frame counts while a screen holds its centre, and is no larger than that screen.
  if (std::optional<QRect> placed = kept ? ScreenPlacement::placed(*kept, minimum) : std::nullopt) {
    frame = *placed;
    screen = QGuiApplication::screenAt(frame.center());
  }
  // Reached without a usable kept frame, and also when no screen holds the placed frame's centre.
  // The header is added to the content size: 320 × 400 makes a window of 320 × 424.
  if (!screen) {
    frame = QRect(QPoint(), QSize(setup_.floatingSize.width(), setup_.floatingSize.height() + kHeaderHeight));
    const QWidget* anchor = QApplication::activeWindow();
    screen = anchor ? anchor->screen() : QGuiApplication::primaryScreen();
    if (anchor)
      frame.moveCenter(anchor->geometry().center());
    else if (screen)
      frame.moveCenter(screen->availableGeometry().center());
  }
  if (screen) {
    const WindowFrame placed = FloatingPlacement::place(frameOf(frame), frameOf(screen->availableGeometry()),
                                                        setup_.openFrames, minimum.width(), minimum.height());
    frame = QRect(placed.x, placed.y, placed.width, placed.height);
  }
  window_->setGeometry(frame);
}

void FloatingPanelWindowController::keepFrame() {
  if (!window_ || !setup_.defaults) return;
  const QRect frame = window_->geometry();
  WindowFrame{frame.x(), frame.y(), frame.width(), frame.height()}.keep(*setup_.defaults, setup_.frameName);
}

void FloatingPanelWindowController::showWindow(bool activating) {
  if (!window_) return;
  // Set before show(), which reads it, and on each call, so an earlier quiet showing doesn't
  // affect a later activating one.
  window_->setAttribute(Qt::WA_ShowWithoutActivating, !activating);
  window_->show();
  window_->raise();
  if (activating) window_->activateWindow();
}

// The flag must be set before close(), because closing runs windowWillClose() synchronously and
// would otherwise report onClosed.
void FloatingPanelWindowController::detach() {
  detaching = true;
  if (contentController_ && contentController_->parentWidget() == contentArea_) contentController_->setParent(nullptr);
  contentController_ = nullptr;
  if (window_) window_->close();
}

void FloatingPanelWindowController::redockTapped() {
  if (onRedock) onRedock();
}

void FloatingPanelWindowController::windowDidBecomeKey() {
  if (onBecameKey) onBecameKey();
}

// The frame is stored before onClosed runs, so the callback already finds the latest position
// kept.
void FloatingPanelWindowController::windowWillClose() {
  keepFrame();
  if (!detaching && onClosed) onClosed();
}

}  // namespace quarn
