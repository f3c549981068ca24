#pragma once
// A panel popped out of the dock into a window of its own. The desktop's window manager draws the
// title bar, so the window carries a slim header strip of its own: the redock button and the
// panel's title. The frame is kept under the window's frame name ("QuarnDock.<panel>") and the
// next window of the panel opens there. The content is borrowed: the controller gives it back
// before the window goes. User actions are only reported; the dock decides. Main thread.
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UI/WindowFrame.h"
#include "platform/NotificationCenter.h"
#include "ui/Dock/RedockTrafficButton.h"

namespace quarn {

class DefaultsStore;

class FloatingPanelWindowController : public QObject {
  Q_OBJECT

 public:
  static constexpr int kHeaderHeight = 24;

  struct Setup {
    std::string title;
    // The content's size when no frame was kept.
    QSize floatingSize;
    std::string frameName;
    // Where the frame is kept; nothing keeps none.
    std::shared_ptr<DefaultsStore> defaults;
    // The frames of the other floating panels' windows shown now.
    std::vector<WindowFrame> openFrames;
  };

  // Builds the window around the content at the kept frame, or at the floating size centred on
  // the active window when none was kept or the kept one lies on no screen; a step down and to the
  // right of a floating window open at that spot, and on the screen.
  FloatingPanelWindowController(Setup setup, QWidget* content);
  ~FloatingPanelWindowController() override;

  // The content may shrink to the floating size, but never below 260 × 220.
  static QSize minimumContentSize(QSize floatingSize);

  QWidget* window() const;
  QWidget* contentController() const { return contentController_; }
  // Where the content sits, under the header strip.
  QWidget* contentArea() const { return contentArea_; }
  RedockTrafficButton* redockButton() const { return redockButton_; }
  QLabel* titleLabel() const { return titleLabel_; }

  // Brings the window to the front; activating makes it the active window too.
  void showWindow(bool activating);
  // The dock closes the window itself: the content goes back to nobody and onClosed is not told.
  void detach();
  void redockTapped();
  // The window became the active window or was closed by the user.
  void windowDidBecomeKey();
  void windowWillClose();

  std::function<void()> onClosed;
  std::function<void()> onBecameKey;
  std::function<void()> onRedock;
  // Set by the dock before it closes the window itself.
  bool detaching = false;

 private:
  void installRedockButton();
  void restoreFrame();
  void keepFrame();
  void applyTitleColor();

  Setup setup_;
  QPointer<QWidget> window_;
  QPointer<QWidget> contentArea_;
  QPointer<QWidget> contentController_;
  QPointer<RedockTrafficButton> redockButton_;
  QPointer<QLabel> titleLabel_;
  QTimer keepFrameSoon_;
  NotificationCenter::Token themeChanged_;
};

}  // namespace quarn
