#pragma once
// One top-level window of document tabs: a tab bar over a stack of document windows, the tab bar
// shown from two tabs on. The window's title is the current document's title (the window manager
// draws it). Activating the window or switching its tab reports the current document window, and
// a switch gives the shown document the keyboard; the close buttons are reported, never acted on
// here: the document controller decides what closing means. A group that loses its last tab
// deletes itself. A window its minimum size grows off its screen (a kept frame smaller than the
// window can be, bars that come in as the document does) moves back wholly onto that screen, since
// without a window manager nothing else would. Main thread.
#include <QMainWindow>
#include <functional>

class QStackedWidget;
class QTabBar;

namespace quarn {

class MainWindowController;

class TabGroupWindow : public QMainWindow {
 public:
  explicit TabGroupWindow(QWidget* parent = nullptr);
  ~TabGroupWindow() override;

  // Takes the document window in at the index (clamped); the group owns it from now on.
  void insertTab(int index, MainWindowController* controller);
  // Gives the document window up without deleting it; no activation is reported for the tab that
  // becomes current meanwhile.
  void takeTab(MainWindowController* controller);
  int indexOf(const MainWindowController* controller) const;
  int count() const;
  MainWindowController* controllerAt(int index) const;
  MainWindowController* current() const;
  void setCurrent(MainWindowController* controller);
  QTabBar* tabBar() const { return tabBar_; }

  // The group of a document window, if it is in one.
  static TabGroupWindow* of(const MainWindowController* controller);

  // The window became active or its current tab changed.
  std::function<void(MainWindowController*)> onTabActivated;
  // A tab's close button.
  std::function<void(MainWindowController*)> onTabCloseRequested;
  // The window's close button (or the window manager's close request).
  std::function<void(TabGroupWindow*)> onCloseRequested;

  // Closes the window without asking (the tabs go with it).
  void closeWithoutAsking();

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void currentTabChanged(int index);
  // The shown tab's document takes the keyboard.
  void currentTabShown();
  void titleChanged();
  // A tab shows its window's short title (its icon text) when it has one, else its title.
  static QString tabTitle(const MainWindowController* controller);

  QTabBar* tabBar_;
  QStackedWidget* stack_;
  bool quiet_ = false;
  bool closing_ = false;
};

}  // namespace quarn
