// The document window and its file on disk, as its disk flow keeps them.
#include "App/WindowJournal.h"
#include "ui/App/DockController.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowSaving.h"
#include "ui/Chrome/BannerView.h"

namespace quarn {

namespace {

class DiskWindow final : public WindowAdapter<WindowDiskHost::Window> {
 public:
  using WindowAdapter::WindowAdapter;
  bool loadFile(const std::filesystem::path& url) override { return window_.loadFile(url); }
  void installDocument(const std::shared_ptr<ContentProvider>& provider, const std::filesystem::path& url,
                       const DocumentIdentity& identity, std::shared_ptr<PieceTableBuffer> buffer) override {
    window_.opening().installDocument(provider, url, identity, std::nullopt, std::move(buffer));
  }
  void openDecompressed(const std::filesystem::path& archiveURL, std::function<void(bool opened)> completion) override {
    window_.opening().openDecompressed(archiveURL, std::nullopt, std::move(completion));
  }
  bool canFormat() const override { return window_.codeActions()->canFormat(); }
  void formatDocument() override { window_.codeActions()->formatDocument(); }
};

}  // namespace

std::unique_ptr<WindowDiskHost> MainWindowController::State::makeDiskHost(MainWindowController& window) {
  return std::make_unique<WindowDiskHost>(window.state_->context, *window.state_->layout, *window.state_->saving,
                                          window.state_->services, std::make_unique<DiskWindow>(window));
}

void MainWindowController::handleGiantLineVisible(bool visible) {
  state_->disk->flow.giantLineVisibilityChanged(visible);
}

bool MainWindowController::canReloadFromDisk() const { return state_->disk->flow.canReload(); }

}  // namespace quarn
