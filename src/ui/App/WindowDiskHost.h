#pragma once
// The window as its disk flow sees it, with the flow that watches the document's file and reloads
// it. Main thread.
#include <chrono>
#include <functional>

#include "App/DiskChangeFlow.h"

namespace quarn {

class MainWindowController;

class WindowDiskHost final : public DiskChangeHost {
 public:
  explicit WindowDiskHost(MainWindowController& window) : flow(*this), window_(window) {}

  const DocumentSession& session() const override;
  std::optional<int64_t> editRevision() const override;
  bool isDirty() const override;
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
  int64_t editorTopLine() const override;
  void showEditorLine(int64_t line) override;
  bool followLogEnd() override;
  void setLogTopRow(double row) override;
  void restoreFilter(const std::string& filter) override;

  bool isBannerShowing() const override;
  void showBanner(const std::string& message, std::optional<DiskBannerButton> primary,
                  std::optional<DiskBannerButton> secondary) override;
  void hideBanner() override;
  void refreshHeaderState() override;
  WindowPrompter& prompter() override;
  bool canFormat() const override;
  void formatDocument() override;

  DiskChangeFlow flow;
  // The time a reload is stamped with.
  std::function<DiskChangeStatus::Date()> wallClock = [] { return std::chrono::system_clock::now(); };

 private:
  MainWindowController& window_;
};

}  // namespace quarn
