#pragma once
// Putting a document into the window: a local file, a provider made elsewhere, an empty untitled
// document, the copy of a gzip file, which the opening inflates through its decompression, or a file
// on a remote host, named after the host and its path (the saving saves it back). Every
// opener ends in one installation, in the session's order (provider, buffer, cancel the old index,
// open, the window's own set-up, the lens decision), which moves the session, editor, lenses, bars,
// watcher and lock to the new document. The buffer's index progress reaches the status bar, the
// views and the areas listening. Main thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/DecompressionFlow.h"
#include "App/DocumentOpenFlow.h"
#include "App/RemoteDocumentFlow.h"
#include "Model/DocumentViewMode.h"
#include "Model/LineIndex.h"
#include "ui/App/WindowContext.h"

namespace quarn {

class WindowChrome;
class WindowLayout;
class WindowLenses;
class WindowSaving;
class PieceTableBuffer;
struct WindowServices;

class WindowOpening final : public DocumentOpenHost, public DecompressionHost, public RemoteDocumentHost {
 public:
  static constexpr int64_t kIndexChunkBytes = 4 * 1024 * 1024;

  WindowOpening(WindowContext& context, WindowLayout& layout, WindowChrome& chrome, WindowSaving& saving,
                WindowLenses& lenses, const WindowServices& services);
  ~WindowOpening() override;
  WindowOpening(const WindowOpening&) = delete;
  WindowOpening& operator=(const WindowOpening&) = delete;

  // Opens a local file; false after an alert "Could not open “name”" when it fails.
  bool loadFile(const std::filesystem::path& url, std::optional<DetectedEncoding> forced = std::nullopt) {
    return flow.loadFile(url, forced);
  }
  // Installs a provider as the window's document; without an identity it is derived from the URL,
  // or "Untitled" without one. False after an alert when the buffer cannot be made; the previous
  // document then stays as it was.
  bool setUpDocument(const std::shared_ptr<ContentProvider>& provider, const std::optional<std::filesystem::path>& url,
                     const std::optional<DocumentIdentity>& identity = {},
                     std::optional<DetectedEncoding> forced = {}) {
    return flow.setUpDocument(provider, url, identity, forced);
  }
  // Inflates a gzip file off the interface thread into a private copy and opens the copy; the
  // banner shows "Decompressing “name”…" with "Cancel" meanwhile and the previous document stays
  // until the copy is ready. The completion gets true once the copy is the window's document;
  // false after a failure (shown) or a cancellation (not shown). A second call cancels the first.
  void openDecompressed(const std::filesystem::path& archiveURL, std::optional<DetectedEncoding> forced = std::nullopt,
                        std::function<void(bool opened)> completion = {}) {
    decompression.open(archiveURL, forced, std::move(completion));
  }
  // Opens the file in this window: a gzip file decompressed, any other loaded and its crash-recovery
  // journal offered. The file family, the document controller and the command line open through it.
  void openFile(const std::filesystem::path& url);
  // Asks the discard question first, then opens the file in this window.
  void openReplacingDocument(const std::filesystem::path& url);
  // An empty in-memory document without a file.
  void setUpUntitled();
  // Every opener ends here. Only making the buffer can fail (it throws, nothing has changed); a
  // buffer already made over the provider (a grown file's) is taken as it is.
  void installDocument(const std::shared_ptr<ContentProvider>& provider,
                       const std::optional<std::filesystem::path>& url, const DocumentIdentity& identity,
                       std::optional<DetectedEncoding> forced, std::shared_ptr<PieceTableBuffer> prepared = nullptr);
  // The buffer's report: the line count, the end of the scan, an index that failed.
  void indexReported(const LineIndex::Progress& progress);
  // The lens the document opened in.
  std::optional<DocumentViewMode> initialViewMode() const { return initialViewMode_; }

  // "Could not open “name”" with the error's text, as a sheet.
  void presentOpenFailure(const std::filesystem::path& url, const std::string& message) override;
  // The program's recent files and the desktop's.
  void addToRecents(const std::filesystem::path& url) override;

  DocumentOpenFlow flow;
  // Opening a gzip file through a private copy; the window cancels it when it closes.
  DecompressionFlow decompression;
  // Opening a file the remote sessions opened.
  RemoteDocumentFlow remote;

 private:
  DocumentPerfMetrics& openMetrics() override;
  std::optional<std::filesystem::path> temporaryDirectory() const override;
  void showDecompressing(const std::string& message, std::function<void()> cancel) override;
  void hideDecompressing() override;
  void installDecompressed(const std::shared_ptr<ContentProvider>& provider, const std::filesystem::path& copyURL,
                           const DocumentIdentity& identity, std::optional<DetectedEncoding> forced) override {
    installDocument(provider, copyURL, identity, forced);
  }
  const DocumentSession& shownSession() const override;
  void install(const std::shared_ptr<ContentProvider>& provider, const std::optional<std::filesystem::path>& url,
               const DocumentIdentity& identity, std::optional<DetectedEncoding> forced) override {
    installDocument(provider, url, identity, forced);
  }
  // A gzip file goes to the decompression.
  void openArchive(const std::filesystem::path& archiveURL, std::optional<DetectedEncoding> forced) override;
  void indexProgressed(bool finished);
  void installRemoteDocument(const std::shared_ptr<ContentProvider>& provider, const RemoteDocumentContext& context,
                             const RemoteDocumentTitles& titles, std::shared_ptr<PieceTableBuffer> prepared) override;
  std::optional<RemoteDocumentContext> shownRemote() const override;
  bool isDirty() const override;
  std::optional<int64_t> editRevision() const override;
  void afterWaitingInput(std::function<void()> action) override;
  WindowPrompter& prompter() override;
  DefaultsStore* settings() const override;
  void rereadKeepingPlace(const std::function<void()>& install) override;
  void showHostFileChange(const std::string& message, std::function<void()> reload) override;

  WindowContext& context_;
  WindowLayout& layout_;
  WindowChrome& chrome_;
  WindowSaving& saving_;
  WindowLenses& lenses_;
  const WindowServices& services_;
  std::optional<DocumentViewMode> initialViewMode_;
};

}  // namespace quarn
