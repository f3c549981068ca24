#pragma once
// The window as its disk flow sees it, with the flow that watches the document's file and reloads
// it through the opening. It tells the chrome, which shows the header, what the header shows of the
// document's save and its file on disk. Main thread.
#include <chrono>
#include <functional>
#include <memory>

#include "App/DiskChangeFlow.h"
#include "App/DocumentIdentity.h"
#include "App/DocumentPerfMetrics.h"
#include "ui/App/WindowChrome.h"
#include "ui/App/WindowContext.h"
#include "ui/App/WindowDocumentListener.h"

namespace quarn {

class FormattingFlow;
class WindowLayout;
class WindowLenses;
class WindowOpening;
class WindowSaving;
struct WindowServices;

class WindowDiskHost final : public DiskChangeHost, public HeaderFacts, public WindowDocumentListener {
 public:
  // The formatting is the tools host's, made on first use.
  WindowDiskHost(WindowContext& context, WindowLayout& layout, WindowChrome& chrome, WindowSaving& saving,
                 WindowLenses& lenses, WindowOpening& opening, const WindowServices& services,
                 std::function<FormattingFlow&()> formatting)
      : flow(*this),
        context_(context),
        layout_(layout),
        chrome_(chrome),
        saving_(saving),
        lenses_(lenses),
        opening_(opening),
        services_(services),
        formatting_(std::move(formatting)) {}

  const DocumentSession& session() const override;
  std::optional<int64_t> editRevision() const override;
  bool isDirty() const override;
  void afterWaitingInput(std::function<void()> action) override;
  bool isLockedByUser() const override;
  bool originalBytesUnavailable() const override;
  bool isSaveInProgress() const override;
  DefaultsStore* settings() const override;
  DiskChangeStatus::Date now() const override;
  void suspendJournal() override;
  void removeJournal() override;

  bool loadFile(const std::filesystem::path& url) override;
  void installGrownDocument(const std::shared_ptr<ContentProvider>& provider, const std::filesystem::path& url,
                            std::shared_ptr<PieceTableBuffer> buffer) override;
  void openDecompressed(const std::filesystem::path& archiveURL, std::function<void(bool opened)> completion) override;

  ReloadKeeps keepPlace() const override;
  void showLens(DocumentViewMode lens) override;
  int64_t editorTopLine() const override;
  void showEditorLine(int64_t line) override;
  bool followLogEnd() override;
  void showLensPlace(const ReloadKeeps& keeps) override;
  void restoreFilter(const std::string& filter) override;

  bool isBannerShowing() const override;
  void showBanner(const std::string& message, std::optional<DiskBannerButton> primary,
                  std::optional<DiskBannerButton> secondary) override;
  void hideBanner() override;
  // The flow's state changed: the chrome shows it.
  void refreshHeaderState() override;
  // HeaderFacts: the save and its lock are the saving's, the file on disk the flow's.
  HeaderState::Inputs headerInputs() const override;
  WindowPrompter& prompter() override;
  bool canFormat() const override;
  void formatDocument() override;

  // WindowDocumentListener: a new document or a written file is in sync with the disk.
  void documentInstalled() override { flow.documentInstalled(); }
  void documentWritten() override { flow.documentWritten(); }
  void documentEdited(const DocumentEdit&) override { flow.documentEdited(); }
  void documentShown(const std::optional<std::filesystem::path>& url) override { flow.startWatching(url); }
  void indexDidFinish() override { flow.indexDidFinish(); }
  void lensDidChange() override { flow.lensChanged(); }
  void documentWillBeReread() override { rereadKeeps_ = keepPlace(); }
  void documentReread() override;
  // Watching pauses while a save writes the file.
  void fileWillBeWritten() override { flow.stopWatching(); }
  void fileWriteEnded(const std::optional<std::filesystem::path>& url) override { flow.startWatching(url); }

  // The file can be read again and the document is dirty.
  bool canRevert() const;

  DiskChangeFlow flow;
  // The time a reload is stamped with.
  std::function<DiskChangeStatus::Date()> wallClock = [] { return std::chrono::system_clock::now(); };

 private:
  WindowContext& context_;
  WindowLayout& layout_;
  WindowChrome& chrome_;
  WindowSaving& saving_;
  WindowLenses& lenses_;
  WindowOpening& opening_;
  const WindowServices& services_;
  // The place kept while a host's file is read again.
  std::optional<ReloadKeeps> rereadKeeps_;
  std::function<FormattingFlow&()> formatting_;
};

}  // namespace quarn
