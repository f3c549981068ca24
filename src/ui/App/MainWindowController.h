#pragma once
// The controller of one document window: its document session, the view that shows the document,
// the open paths and the window's performance metrics. Opening installs a document in the
// session's order (provider, buffer, cancel the old index, open, the window's own set-up, the lens
// decision); a local file that opened is added to the program's recent files and the desktop's.
// Main thread.
#include <QMainWindow>
#include <filesystem>
#include <memory>
#include <optional>

#include "App/DocumentIdentity.h"
#include "App/DocumentPerfMetrics.h"
#include "App/DocumentSession.h"
#include "App/KeyValueSections.h"
#include "Encoding/DetectedEncoding.h"
#include "Model/DocumentViewMode.h"

namespace quarn {

class GrammarLoadMetrics;
class InterimDocumentView;
class QtWindowPrompter;
class RecentFiles;
class SystemRecentDocuments;

class MainWindowController : public QMainWindow {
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

 private:
  void indexProgressed(bool finished);

  Services services_;
  DocumentIdentity identity_ = DocumentIdentity::derived(std::nullopt);
  std::optional<DocumentViewMode> initialViewMode_;
  InterimDocumentView* editorView_;
  std::unique_ptr<QtWindowPrompter> prompter_;
};

}  // namespace quarn
