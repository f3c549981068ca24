// The window as its opening and its gzip decompression see it.
#include "App/DecompressionFlow.h"
#include "App/WindowJournal.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowSaving.h"
#include "ui/App/WindowTerminalHost.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Lenses/TextLensBinding.h"

namespace quarn {

namespace {

// The decompression holds nothing of its own but its flow, which the window keeps.
class DecompressionWindow final : public WindowAdapter<DecompressionHost> {
 public:
  using WindowAdapter::WindowAdapter;
  DocumentPerfMetrics& openMetrics() override { return window_.perf; }
  std::optional<std::filesystem::path> temporaryDirectory() const override {
    return window_.services().temporaryDirectory;
  }
  void showDecompressing(const std::string& message, std::function<void()> cancel) override {
    window_.layout().showBanner(message, BannerButton{"Cancel", std::move(cancel)}, std::nullopt);
  }
  void hideDecompressing() override { window_.layout().hideBanner(); }
  void presentOpenFailure(const std::filesystem::path& url, const std::string& message) override {
    window_.opening().presentOpenFailure(url, message);
  }
  void installDecompressed(const std::shared_ptr<ContentProvider>& provider, const std::filesystem::path& copyURL,
                           const DocumentIdentity& identity, std::optional<DetectedEncoding> forced) override {
    window_.opening().installDocument(provider, copyURL, identity, forced);
  }
  void addToRecents(const std::filesystem::path& archiveURL) override { window_.opening().addToRecents(archiveURL); }
};

class OpeningWindow final : public WindowAdapter<WindowOpening::Window> {
 public:
  using WindowAdapter::WindowAdapter;
  bool confirmProceedDiscardingChanges() override { return window_.saving().confirmProceedDiscardingChanges(); }
  void openDecompressed(const std::filesystem::path& archiveURL, std::optional<DetectedEncoding> forced) override {
    window_.openDecompressed(archiveURL, forced);
  }
  void documentWillInstall() override {
    window_.windowLenses().documentWillInstall();
    window_.terminalHost().flow.documentWillInstall();
    window_.textBinding().resetOutlineMode();
  }
  void scheduleAssistantContextRefresh() override { window_.scheduleAssistantContextRefresh(); }
  void applyViewMode() override { window_.applyViewMode(); }
};

}  // namespace

std::unique_ptr<WindowOpening> MainWindowController::State::makeOpening(MainWindowController& window) {
  MainWindowControllerState& state = *window.state_;
  return std::make_unique<WindowOpening>(state.context, *state.layout, window.chrome(), *state.saving, *state.disk,
                                         state.services, std::make_unique<OpeningWindow>(window));
}

std::unique_ptr<DecompressionHost> MainWindowController::State::makeDecompressionHost(MainWindowController& window) {
  return std::make_unique<DecompressionWindow>(window);
}

void MainWindowController::openDecompressed(const std::filesystem::path& archiveURL,
                                            std::optional<DetectedEncoding> forced,
                                            std::function<void(bool)> completion) {
  state_->decompression->open(archiveURL, forced, std::move(completion));
}

bool MainWindowController::isDecompressing() const { return state_->decompression->isRunning(); }

void MainWindowController::cancelDecompression() { state_->decompression->cancel(); }

}  // namespace quarn
