#pragma once
// A long run's progress in its document window's banner: the run's message with a Cancel button,
// or without one for a run that cannot be stopped. Hiding it leaves alone a banner that another
// flow has put up since. Main thread.
#include <functional>
#include <string>

namespace quarn {

class WindowRunProgress {
 public:
  // The window's banner as a run's progress sees it.
  class Banner {
   public:
    virtual ~Banner() = default;
    // Replaces what the banner shows; a Cancel button only with a cancel.
    virtual void showRunMessage(const std::string& message, std::function<void()> cancel) = 0;
    virtual std::string shownMessage() const = 0;
    virtual void hideBanner() = 0;
  };

  explicit WindowRunProgress(Banner& banner) : banner_(banner) {}
  // No cancel: no button.
  void show(const std::string& message, std::function<void()> cancel);
  void hide();

 private:
  Banner& banner_;
  std::string shownMessage_;
};

}  // namespace quarn
