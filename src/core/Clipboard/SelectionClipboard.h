#pragma once
// Copy (and the copy half of Cut) of the editor's selections to the clipboard as plain text, with a
// hard size limit: beyond it the window is told and nothing is copied. The size is checked in
// bytes before anything is read, so refusing a selection of gigabytes reads none of it. Several
// selections are joined by line feeds, in document order. A selection that cannot be read whole
// is not copied either: half a selection on the clipboard would be pasted as if it were all.
#include <cstdint>
#include <memory>
#include <string>

#include "Clipboard/CopyableSelection.h"
#include "Clipboard/Pasteboard.h"
#include "platform/WindowPrompter.h"

namespace quarn {

struct SelectionClipboard {
  // 256 MiB; a selection of exactly this size is still copied.
  static constexpr int64_t kMaxCopyBytes = 268'435'456;

  static constexpr const char* kTooLargeMessage = "Selection too large to copy";
  static constexpr const char* kUnreadableMessage = "Couldn\u2019t copy the selection";
  static constexpr const char* kUnreadableInformative =
      "Part of the selection could not be read from the file. Nothing was copied.";
  static constexpr const char* kOutOfMemoryInformative =
      "There was not enough memory to copy the selection. Nothing was copied.";

  // True when the pasteboard was written.
  bool copySelection() const;

  static AlertRequest tooLargeAlert(int64_t byteCount, int64_t limit = kMaxCopyBytes);
  static AlertRequest unreadableAlert();
  static AlertRequest outOfMemoryAlert();

  const CopyableSelection& selection;
  Pasteboard& pasteboard;
  // Where alerts are shown; nothing is shown once it is gone.
  std::weak_ptr<WindowPrompter> window;
  int64_t limit = kMaxCopyBytes;

 private:
  void present(const AlertRequest& alert) const;
};

}  // namespace quarn
