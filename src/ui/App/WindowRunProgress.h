#pragma once
// A long run's progress in its document window's banner: the run's message with a Cancel button,
// or without one for a run that cannot be stopped. Hiding it leaves alone a banner that another
// flow has put up since. Main thread.
#include <functional>
#include <string>

namespace quarn {

class MainWindowController;

class WindowRunProgress {
 public:
  explicit WindowRunProgress(MainWindowController& window) : window_(window) {}
  // No cancel: no button.
  void show(const std::string& message, std::function<void()> cancel);
  void hide();

 private:
  MainWindowController& window_;
  std::string shownMessage_;
};

}  // namespace quarn
