#pragma once
// A document window's crash-recovery wiring, without the window: it owns the window's journal
// coordinator, keeps the journal in step with the document after every change, offers to restore
// a journal found beside a file that was just opened, and applies an accepted restore as one
// undoable edit. The window supplies its state through JournalWindowHost, held weakly so that
// nothing here keeps a closed window alive. Main thread only.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Persistence/JournalCoordinator.h"
#include "platform/WindowPrompter.h"

namespace quarn {

inline constexpr std::chrono::milliseconds kJournalWriteDelay{1500};
inline constexpr char kRestoreActionName[] = "Restore Unsaved Changes";

// What the window controller provides.
class JournalWindowHost {
 public:
  virtual ~JournalWindowHost() = default;
  // The session's document.
  virtual std::optional<std::filesystem::path> fileURL() const = 0;
  virtual std::shared_ptr<ContentProvider> provider() const = 0;
  virtual std::shared_ptr<PieceTableBuffer> buffer() const = 0;
  virtual std::optional<FileIdentity> baselineIdentity() const = 0;
  // The editor's undo state; without an edit controller the document is never dirty.
  virtual bool hasEditController() const = 0;
  virtual bool isDirty() const = 0;
  virtual int64_t revision() const = 0;
  // The window's edited mark.
  virtual void setEdited(bool edited) = 0;
  // Replaces the whole document with the bytes through the edit controller, as one undoable edit
  // with the action name.
  virtual void replaceWholeDocument(Bytes bytes, const std::string& actionName) = 0;
  virtual WindowPrompter& prompter() = 0;
};

class WindowJournal {
 public:
  explicit WindowJournal(std::weak_ptr<JournalWindowHost> host) : host_(std::move(host)) {}
  WindowJournal(const WindowJournal&) = delete;
  WindowJournal& operator=(const WindowJournal&) = delete;

  // The window's coordinator, made on first use with a 1.5 s write delay.
  std::shared_ptr<JournalCoordinator> journal();

  // After every change of the document: the edited mark follows the undo state, and the journal
  // is scheduled while the document is dirty and removed once it is clean.
  void documentDidChange();
  // Each time the window installs a document (opened, reloaded, reopened after a save).
  void documentInstalled();

  // Why a journal was or was not offered; the reason is for diagnostics only.
  struct Offer {
    bool offered = false;
    std::string reason;
  };
  // For a file just opened: offers the journal beside it when it can be trusted and still matches
  // the file. "Restore" applies it, "Discard" deletes it; an answer that comes after the window
  // got another document or an edit is ignored.
  Offer offerJournalRestore(const std::filesystem::path& url);

  // Rebuilds the document from the journal and replaces it as one undoable edit, after the user
  // confirmed a large read. A failure is shown and leaves the journal in place.
  void applyJournalRestore(const DeltaJournal& recorded, const std::weak_ptr<PieceTableBuffer>& buffer,
                           int64_t revision);

 private:
  std::weak_ptr<JournalWindowHost> host_;
  std::shared_ptr<JournalCoordinator> journal_;
  // Answers that arrive after this object is gone are dropped.
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace quarn
