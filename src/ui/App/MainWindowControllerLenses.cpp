// The window's lenses, as its WindowLenses keeps them.
#include "App/TerminalLoader.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowSaving.h"
#include "ui/App/WindowTerminalHost.h"

namespace quarn {

namespace {

// Makes the lens, terminal and encoding areas, and gives the last two an adapter through which
// they call back into the window. The adapters add no state of their own: each override forwards
// to the window or its saving area. Order matters, since makeTerminal dereferences the opening and
// lenses areas and so has to follow both.
class TerminalWindow final : public WindowAdapter<WindowTerminalHost::Window> {
 public:
  using WindowAdapter::WindowAdapter;
  bool confirmProceedDiscardingChanges() override { return window_.confirmProceedDiscardingChanges(); }
};

class EncodingsWindow final : public WindowAdapter<WindowEncodings::Window> {
 public:
  using WindowAdapter::WindowAdapter;
  bool canReloadFromDisk() const override { return window_.canReloadFromDisk(); }
  bool isLockedByUser() const override { return window_.saving().isLockedByUser(); }
  bool isWritable() const override { return window_.saving().isWritable(); }
  bool confirmProceedDiscardingChanges() override { return window_.confirmProceedDiscardingChanges(); }
  bool loadFile(const std::filesystem::path& url, DetectedEncoding encoding) override {
    return window_.loadFile(url, encoding);
  }
  bool setUpDocument(std::shared_ptr<ContentProvider> provider, const std::optional<std::filesystem::path>& url,
                     const DocumentIdentity& identity, DetectedEncoding encoding) override {
    // The provider is moved on, so the adapter keeps no share in the document's content.
    return window_.setUpDocument(std::move(provider), url, identity, encoding);
  }
  void refreshHeaderState() override { window_.refreshHeaderState(); }
};

}  // namespace

std::shared_ptr<WindowEncodings> MainWindowController::State::makeEncodings(MainWindowController& window) {
  return std::make_shared<WindowEncodings>(window.state_->context, std::make_unique<EncodingsWindow>(window));
}

// Needs the layout made beforehand: chrome() makes the chrome on first use and dereferences the
// layout to do it.
std::unique_ptr<WindowLenses> MainWindowController::State::makeLenses(MainWindowController& window) {
  const Services& services = window.services();
  // A window whose services name no terminal loader falls back to the one from
  // TerminalLoader::shared().
  return std::make_unique<WindowLenses>(window.state_->context, window.layout(), window.chrome(), services.settings,
                                        services.terminalLoader ? *services.terminalLoader : TerminalLoader::shared());
}

std::shared_ptr<WindowTerminalHost> MainWindowController::State::makeTerminal(MainWindowController& window) {
  return std::make_shared<WindowTerminalHost>(window.state_->context, *window.state_->opening, *window.state_->lenses,
                                              std::make_unique<TerminalWindow>(window));
}

// Makes nothing on first use, unlike goToHost(): the terminal host must already be stored in the
// state when this is called.
WindowTerminalHost& MainWindowController::terminalHost() const { return *state_->terminal; }

LensPresenter& MainWindowController::lensPresenter() const { return *state_->lenses->presenter; }



void MainWindowController::reopen(DetectedEncoding encoding) { state_->encodings->reopen(encoding); }

WindowEncodings& MainWindowController::encodings() const { return *state_->encodings; }

}  // namespace quarn
