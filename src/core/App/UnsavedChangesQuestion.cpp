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

bool UnsavedChangesQuestion::confirmProceedDiscardingChanges() {
  // Asked while the header says "Saving…", the question would offer to drop what is being saved.
  host_.waitForRunningSave();
  if (!hasUnsavedChanges()) return true;
  // Named as the title names it: a gzip file's copy has a name of its own the user never sees.
  std::string name = host_.title();
  const DocumentSession& session = host_.shownSession();
  if (name.empty() && session.fileURL) name = session.fileURL->filename().string();
  if (name.empty()) name = "Untitled";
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
