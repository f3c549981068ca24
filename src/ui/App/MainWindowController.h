#pragma once
// The controller of one document window: its document session, the view that shows the document,
// the open paths and the window's performance metrics. Opening installs a document in the
// session's order (provider, buffer, cancel the old index, open, the window's own set-up, the lens
// decision); a local file that opened is added to the program's recent files and the desktop's.
// Main thread.
#include <QMainWindow>
#include <QPointer>
#include <filesystem>
#include <memory>
#include <optional>

#include "App/DocumentIdentity.h"
#include "App/DocumentPerfMetrics.h"
#include "App/DocumentSession.h"
#include "App/KeyValueSections.h"
#include "Commands/CommandScope.h"
#include "Commands/Keymap.h"
#include "Encoding/DetectedEncoding.h"
#include "Model/DocumentViewMode.h"
#include "Remote/RemoteDocumentContext.h"

namespace quarn {

class CommandRegistry;
class DocumentController;
class GrammarLoadMetrics;
class InterimDocumentView;
class QtWindowPrompter;
class RecentFiles;
class SystemRecentDocuments;
class TabularSource;
class WindowJournal;
class WindowPrompter;

class MainWindowController : public QMainWindow, public CommandTarget {
 public:
  // What the window records opens in and reads its timings from.
  struct Services {
    std::shared_ptr<RecentFiles> recentFiles;
    // Nothing keeps the desktop's list untouched.
    std::shared_ptr<SystemRecentDocuments> systemRecents;
    std::shared_ptr<GrammarLoadMetrics> grammarMetrics;
    DocumentPerfMetrics::Clock clock;
    // The program's: RecentFiles::shared(), the desktop list, the shared grammar metrics.
    static Services shared();
  };

  static constexpr int64_t kIndexChunkBytes = 4 * 1024 * 1024;

  explicit MainWindowController(Services services);
  ~MainWindowController() override;

  // Opens a local file in this window; false after an alert "Could not open “name”" when it fails.
  bool loadFile(const std::filesystem::path& url, std::optional<DetectedEncoding> forced = std::nullopt);
  // Installs a provider as the window's document; without an identity it is derived from the URL,
  // or "Untitled" without one. Throws the buffer's open error, leaving the previous document.
  void setUpDocument(std::shared_ptr<ContentProvider> provider, const std::optional<std::filesystem::path>& url,
                     const std::optional<DocumentIdentity>& identity = std::nullopt,
                     std::optional<DetectedEncoding> forced = std::nullopt);
  // An empty in-memory document without a file.
  void setUpUntitled();

  const DocumentIdentity& identity() const { return identity_; }
  // The lens the document opened in.
  std::optional<DocumentViewMode> initialViewMode() const { return initialViewMode_; }
  // The view showing the document.
  InterimDocumentView* editorView() const { return editorView_; }

  // The inspector's sections (empty without a document) and the performance panel's.
  KeyValueSections inspectorState() const;
  KeyValueSections perfStats() const;

  DocumentSession session;
  DocumentPerfMetrics perf;

  // ---- The window among the application's tabs: closing, reuse, the question before discarding ----

  // The controller that keeps this window among the application's windows; none for a window on
  // its own.
  QPointer<DocumentController> documentController;
  // Where the document lives when it came from a host.
  std::optional<RemoteDocumentContext> remote;

  // The document has changes that are not saved.
  bool hasUnsavedChanges() const;
  // True at once without unsaved changes; otherwise asks "Save changes to “name” before closing?":
  // Save answers whether the document is now clean, Don't Save drops the journal and answers true,
  // Cancel answers false.
  bool confirmProceedDiscardingChanges();
  // No file, no unsaved changes and no bytes: a file may open in this window instead of a new tab.
  bool isReusableEmptyUntitled() const;
  // Inflates a gzip file into a private copy and opens it named after the archive. False when it
  // failed (the failure was shown, except a cancellation).
  bool openDecompressed(const std::filesystem::path& url, std::optional<DetectedEncoding> forced = std::nullopt);
  // Offers to restore a crash-recovery journal found beside the file just opened.
  void offerJournalRestore(const std::filesystem::path& url);
  // The close button: on the only window of a live session it asks the application to quit and
  // keeps the window; otherwise it closes like performClose.
  void closeButtonClicked();
  // Closes the window once confirmProceedDiscardingChanges agrees and reports it to the document
  // controller; false when the window stays.
  bool performClose();
  // Makes this window the current tab of its group and the group the front window.
  void bringToFront();
  // This window became the key window: the current tab of the active group.
  void windowDidBecomeKey();
  // The registry and keymap used for key handling.
  void installCommandContext(CommandRegistry* registry, const Keymap& keymap);
  CommandRegistry* commandRegistry() const { return commandRegistry_; }
  const Keymap& keymap() const { return keymap_; }
  // The table lens's query source while the table lens is current; none otherwise.
  std::shared_ptr<TabularSource> currentTableQuerySource() const;
  WindowPrompter& prompter() const;
  // Questions and alerts go to the prompter from now on (tests answer through one).
  void usePrompter(std::unique_ptr<WindowPrompter> prompter);

  // CommandTarget
  bool hasDocument() const override;
  DocumentViewMode viewMode() const override;
  bool hasNonEmptySelection() const override;

 private:
  class JournalHost;
  class ArchiveHost;
  WindowJournal& windowJournal();

  std::shared_ptr<JournalHost> journalHost_;
  std::unique_ptr<WindowJournal> journal_;
  CommandRegistry* commandRegistry_ = nullptr;
  Keymap keymap_;

  // ---- end of the application block ----

 private:
  void indexProgressed(bool finished);

  Services services_;
  DocumentIdentity identity_ = DocumentIdentity::derived(std::nullopt);
  std::optional<DocumentViewMode> initialViewMode_;
  InterimDocumentView* editorView_;
  std::unique_ptr<WindowPrompter> prompter_;
};

}  // namespace quarn
