#pragma once
// A document window and its file on disk: watching the file, what a change there does (a clean
// document follows it at once; otherwise the conflict is marked, the disk status set and the banner
// asks), reloading with the user's place kept, and the banner's nudge about a line too long to
// wrap. The window carries out what is decided here through DiskChangeHost. Main thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "External/ExternalChangeCoordinator.h"
#include "Model/DiskChangeStatus.h"
#include "Model/DocumentViewMode.h"

namespace quarn {

class ContentProvider;
class DefaultsStore;
class DocumentSession;
class PieceTableBuffer;
class WindowPrompter;

// Where the user was before a reload, given back once the file is read again.
struct ReloadKeeps {
  // The lens shown, which the new document is shown in too when it can be; nothing leaves the
  // document in the lens it opens in.
  std::optional<DocumentViewMode> lens;
  // The log lens is shown and follows the end of the document.
  bool following = false;
  std::optional<std::string> filter;
  // The editor's top line.
  int64_t topLine = 0;
  // Any other lens's place: the top row of a row lens (fractional), and the byte that starts the
  // line or row at the top of the lens.
  double topRow = 0;
  std::optional<int64_t> readingOffset;
  // Gives the keyboard focus back to the control that had it; nothing when none of the window's had it.
  std::function<void()> restoreFocus;
};

// The banner's nudge about a line too long to wrap, for the document the window shows.
struct GiantLineNudgeState {
  bool isShowing = false;
  bool isDismissed = false;
};

// A button of the window's banner.
struct DiskBannerButton {
  std::string title;
  std::function<void()> action;
};

// What the flow needs of its window.
class DiskChangeHost {
 public:
  virtual ~DiskChangeHost() = default;

  // MARK: The document

  virtual const DocumentSession& session() const = 0;
  // The undo history's revision; nothing before the document takes edits.
  virtual std::optional<int64_t> editRevision() const = 0;
  virtual bool isDirty() const = 0;
  // Runs the action once what the user did before it that still waits for the document is in
  // (keys typed while a save's file is counted), at once when nothing waits. Input that waits is
  // unsaved work: a change on disk and a reload decide once it is applied.
  virtual void afterWaitingInput(std::function<void()> action) = 0;
  virtual bool isLockedByUser() const = 0;
  virtual bool originalBytesUnavailable() const = 0;
  virtual bool isSaveInProgress() const = 0;
  // Where the settings are kept; nothing keeps none.
  virtual DefaultsStore* settings() const = 0;
  // The time a reload is stamped with.
  virtual DiskChangeStatus::Date now() const = 0;
  // The crash-recovery journal pauses for the change on disk, or goes with the discarded edits.
  virtual void suspendJournal() = 0;
  virtual void removeJournal() = 0;

  // MARK: Reading the file again

  // Opens the file as the window's document; false after the window told the user it failed.
  virtual bool loadFile(const std::filesystem::path& url) = 0;
  // Installs the buffer already made over the provider as the window's document of the file.
  virtual void installGrownDocument(const std::shared_ptr<ContentProvider>& provider,
                                    const std::filesystem::path& url, std::shared_ptr<PieceTableBuffer> buffer) = 0;
  // Inflates the archive again off the interface thread and opens the copy; the completion gets
  // true once the copy is the window's document.
  virtual void openDecompressed(const std::filesystem::path& archiveURL, std::function<void(bool opened)> completion) = 0;

  // MARK: The user's place

  virtual ReloadKeeps keepPlace() const = 0;
  // Shows the document in the lens, when it is not shown in it and the lens can show it.
  virtual void showLens(DocumentViewMode lens) = 0;
  virtual int64_t editorTopLine() const = 0;
  // The editor shows the line at its top, as far as it knows the document's lines, and its caret
  // on a line shown.
  virtual void showEditorLine(int64_t line) = 0;
  // The log lens follows the end again; false without a log lens.
  virtual bool followLogEnd() = 0;
  // The lens shown, unless it is the text lens, goes to the line or row holding the byte, once its
  // index has counted it; at the row kept (topRow) when that is the row it holds.
  virtual void showLensPlace(const ReloadKeeps& keeps) = 0;
  virtual void restoreFilter(const std::string& filter) = 0;

  // MARK: The banner and the header

  virtual bool isBannerShowing() const = 0;
  virtual void showBanner(const std::string& message, std::optional<DiskBannerButton> primary,
                          std::optional<DiskBannerButton> secondary) = 0;
  virtual void hideBanner() = 0;
  virtual void refreshHeaderState() = 0;
  virtual WindowPrompter& prompter() = 0;
  // Pretty-printing, which reflows a line too long to wrap.
  virtual bool canFormat() const = 0;
  virtual void formatDocument() = 0;
};

class DiskChangeFlow {
 public:
  // Seconds between two looks at a file the system does not report changes of.
  static constexpr double kWatchPollInterval = 1.0;
  static constexpr const char* kAutoReloadKey = "autoReloadCleanDocuments";

  explicit DiskChangeFlow(DiskChangeHost& host) : host_(host) {}
  // The stored "autoReloadCleanDocuments" setting; nothing when absent or not a Boolean.
  static std::optional<bool> autoReloadSetting(const DefaultsStore* settings);
  DiskChangeFlow(const DiskChangeFlow&) = delete;
  DiskChangeFlow& operator=(const DiskChangeFlow&) = delete;

  // MARK: Watching

  // Watches the file (none stops watching); its changes arrive at handleExternalChange, each in
  // its turn after what the user did before it.
  void startWatching(const std::optional<std::filesystem::path>& url);
  void stopWatching() { externalChanges_->stop(); }
  bool isWatching() const { return externalChanges_->isWatching(); }
  // Carries out what the external change decision says about the change.
  void handleExternalChange(FileWatcher::Change change);

  // MARK: Reloading

  // A reload only reads, so a file that cannot be written can be reloaded; the user's lock cannot.
  bool canReload() const;
  // Reads the file again, asking first ("<verb> “name” and discard unsaved changes?") when the
  // document is dirty (from the banner's Reload once what the user did before it is in); keeps the
  // lens shown with its place (the text's top line), the lens filter, the log's follow mode and the
  // focus. A refused question, or a document that changed meanwhile, changes nothing.
  void reloadFromDisk(const std::string& discardAction);
  // Shows the document read again as the user left the one it replaced: in the lens kept, with its
  // filter and place (the text's top line once the index has counted it), the log's follow mode
  // and the focus. Every reload ends here, a host file's too.
  void showPlace(const ReloadKeeps& keeps);
  // The document's line index finished: a top line a reload kept is shown now, unless the user
  // moved the editor meanwhile.
  void indexDidFinish();
  // Another lens was shown: a top line a reload kept is not shown later.
  void lensChanged();

  // MARK: The document's state

  // A document took the window: no conflict, no nudge, in sync.
  void documentInstalled();
  // The document was written to its file, which it now matches.
  void documentWritten();
  // An edit that leaves nothing unsaved (undone back to the save) ends the conflict: only unsaved
  // edits can be in conflict with the file.
  void documentEdited();
  DiskChangeStatus status() const { return status_; }
  bool hasExternalConflict() const { return hasExternalConflict_; }

  // MARK: The long-line nudge

  // The editor reports whether a line too long to wrap is on screen.
  void giantLineVisibilityChanged(bool visible);
  const GiantLineNudgeState& giantNudge() const { return giantNudge_; }

 private:
  struct PendingTopLine {
    std::weak_ptr<PieceTableBuffer> buffer;
    int64_t line = 0;
    // Where the editor was left meanwhile: once the user moved it, the line is not shown over that.
    int64_t shownTop = 0;
  };

  bool confirmDiscard(const std::string& action, const std::filesystem::path& url);
  // Opens the file anew when it only grew since the document was opened, its line index going on
  // from the old end; false (and nothing changed) when that cannot be shown.
  bool loadGrown(const std::filesystem::path& url);
  void finishReload(const ReloadKeeps& keeps, bool wasDirty);
  void hideGiantNudge();

  DiskChangeHost& host_;
  std::unique_ptr<ExternalChangeCoordinator> externalChanges_ = std::make_unique<ExternalChangeCoordinator>();
  GiantLineNudgeState giantNudge_;
  // Where a reload's top line waits for the new document's index.
  std::optional<PendingTopLine> pendingTopLine_;
  bool hasExternalConflict_ = false;
  DiskChangeStatus status_ = DiskChangeStatus::inSync();
  // Banner buttons and a decompression's completion that arrive after the flow is gone are dropped.
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace quarn
