/*
 * Copies in a fixed order: size, limit, text, clipboard. Each failing step returns before the
 * clipboard is written, so its former content survives.
 */
#include "Clipboard/SelectionClipboard.h"

#include "UI/DisplayText.h"

namespace quarn {

AlertRequest SelectionClipboard::tooLargeAlert(int64_t byteCount, int64_t limit) {
  return AlertRequest{AlertRequest::Style::warning,
                      kTooLargeMessage,
                      "The selection is " + DisplayText::fileSize(byteCount) + ". Quarn limits clipboard copies to " +
                          DisplayText::fileSize(limit) + ".",
                      {}};
}

AlertRequest SelectionClipboard::unreadableAlert() {
  return AlertRequest{AlertRequest::Style::warning, kUnreadableMessage, kUnreadableInformative, {}};
}

AlertRequest SelectionClipboard::outOfMemoryAlert() {
  return AlertRequest{AlertRequest::Style::warning, kUnreadableMessage, kOutOfMemoryInformative, {}};
}

void SelectionClipboard::present(const AlertRequest& alert) const {
  // The weak pointer is locked for the length of the call; without a window the copy is still
  // refused, just silently.
  if (auto held = window.lock()) held->presentAlert(alert, nullptr);
}

bool SelectionClipboard::copySelection() const {
  const int64_t size = selection.allSelectedByteCount();
  // Nothing selected is no error, so no alert is shown.
  if (size < 1) return false;
  // Must come before allSelectedText, which builds the whole text in memory.
  if (size > limit) {
    present(tooLargeAlert(size, limit));
    return false;
  }
  std::optional<std::string> text = selection.allSelectedText();
  if (!text) {
    present(unreadableAlert());
    return false;
  }
  pasteboard.writePlainText(std::move(*text));
  return true;
}

}  // namespace quarn
