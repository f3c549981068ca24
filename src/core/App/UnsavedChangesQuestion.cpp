#include "App/UnsavedChangesQuestion.h"

#include "App/DocumentSession.h"
#include "Model/PieceTableBuffer.h"
#include "platform/WindowPrompter.h"

namespace quarn {

bool UnsavedChangesQuestion::hasUnsavedChanges() const {
  // As for the header: undoing back to the saved text leaves nothing unsaved, although the buffer
  // has been edited since it was opened.
  if (std::optional<bool> dirty = host_.undoHistoryDirty()) return *dirty;
  const DocumentSession& session = host_.shownSession();
  return session.documentBuffer && session.documentBuffer->isDirty();
}

std::string UnsavedChangesQuestion::documentName() const {
  // Named as the title names it: a gzip file's copy has a name of its own the user never sees.
  std::string name = host_.title();
  const DocumentSession& session = host_.shownSession();
  if (name.empty() && session.fileURL) name = session.fileURL->filename().string();
  return name.empty() ? "Untitled" : name;
}

bool UnsavedChangesQuestion::finishRunningWork() {
  // Asked while the header says "Saving…", the question would offer to drop what is being saved.
  host_.waitForRunningSave();
  // Keys typed meanwhile are edits too, applied once the file written is counted; a count that
  // never ends (a host that stopped answering) must not keep the window from closing.
  std::chrono::milliseconds limit = kPendingInputWait;
  while (!host_.waitForPendingInput(limit)) {
    const AlertRequest alert{AlertRequest::Style::warning,
                             "What you typed in \u201C" + documentName() + "\u201D is not applied yet",
                             "It is applied once Quarn has counted the lines of the file it saved, which is "
                             "taking longer than expected. If you close anyway, what you typed since the save "
                             "is lost.",
                             {kKeepWaiting, kCloseAnyway, "Cancel"}};
    switch (host_.prompter().runAlert(alert)) {
      case 0: limit *= 2; break;
      case 1: host_.dropPendingInput(); return true;
      default: return false;
    }
  }
  return true;
}

bool UnsavedChangesQuestion::confirmProceedDiscardingChanges() {
  if (!finishRunningWork()) return false;
  if (!hasUnsavedChanges()) return true;
  const std::string name = documentName();
  const AlertRequest alert{AlertRequest::Style::warning,
                           "Save changes to \u201C" + name + "\u201D before closing?",
                           "Your changes will be lost if you don't save them.",
                           {"Save", "Don't Save", "Cancel"}};
  switch (host_.prompter().runAlert(alert)) {
    case 0: return host_.saveAndWait();
    case 1: host_.removeJournal(); return true;
    default: return false;
  }
}

}  // namespace quarn
