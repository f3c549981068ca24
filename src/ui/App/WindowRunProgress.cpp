/*
 * Remembers the message it last put up, so hide() closes the banner only while that text shows.
 */
#include "ui/App/WindowRunProgress.h"

namespace quarn {

void WindowRunProgress::show(const std::string& message, std::function<void()> cancel) {
  shownMessage_ = message;
  banner_.showRunMessage(message, std::move(cancel));
}

void WindowRunProgress::hide() {
  if (banner_.shownMessage() == shownMessage_) banner_.hideBanner();
}

}  // namespace quarn
