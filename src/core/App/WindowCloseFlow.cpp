/*
 * Decides, by asking the host, whether a window may close, quit the program or be reused; one
 * refused question leaves the window open.
 */
#include "App/WindowCloseFlow.h"

#include "App/DocumentSession.h"
#include "Model/PieceTableBuffer.h"
#include "platform/WindowPrompter.h"

namespace quarn {

bool WindowCloseFlow::isReusableEmptyUntitled() const {
  const DocumentSession& session = host_.shownSession();
  if (session.fileURL || host_.isRemote() || host_.hasUnsavedChanges() || host_.holdsTerminal()) return false;
  // A session without a buffer counts as empty, like one of zero bytes.
  return !session.documentBuffer || session.documentBuffer->byteCount() == 0;
}

bool WindowCloseFlow::confirmEndingTerminalJob() {
  std::optional<std::string> job = host_.terminalJob();
  if (!job) return true;
  const std::string name = job->empty() ? "a program" : "\u201C" + *job + "\u201D";
  const AlertRequest alert{AlertRequest::Style::warning, "Close the terminal while " + name + " is running?",
                           "Closing the terminal ends " + name + " and everything it started.",
                           {"Close", "Cancel"}};
  // The answer is a button's index: 0 is Close, so Cancel's 1 gives false.
  return host_.prompter().runAlert(alert) == 0;
}

void WindowCloseFlow::closeButtonClicked() {
  if (host_.isLastWindowOfLiveSession()) {
    if (confirmEndingTerminalJob()) host_.requestQuit();
    return;
  }
  performClose();
}

bool WindowCloseFlow::performClose() {
  // The order matters: while quitting nothing is asked, and Cancel for the terminal skips the
  // unsaved changes question.
  if (host_.isQuitting() || !confirmEndingTerminalJob() || !host_.confirmProceedDiscardingChanges()) return false;
  host_.close();
  return true;
}

}  // namespace quarn
