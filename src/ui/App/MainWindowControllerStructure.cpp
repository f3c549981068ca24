// The window's text lens binding (the highlight provider, decorations, change bars, highlight
// rules, sticky header lines, folds and outline mode in the editor): the window as the binding's
// host, and the forwards to it.
#include "Settings/AppSettings.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/Lenses/TextLensBinding.h"

namespace quarn {

// The window as its text lens binding sees it; owned by the window beside the binding, which it
// outlives.
class MainWindowController::TextLensWindowHost final : public TextLensHost {
 public:
  explicit TextLensWindowHost(MainWindowController& window) : window_(window) {}

  DocumentViewMode viewMode() const override { return window_.viewMode(); }
  ViewPreferences& viewPreferences() const override { return window_.viewPreferences(); }
  std::shared_ptr<AppSettings> settings() const override {
    if (window_.state_->services.settings) return window_.state_->services.settings;
    const std::shared_ptr<DefaultsStore>& defaults = window_.state_->services.defaults;
    return std::make_shared<AppSettings>(defaults ? defaults : JSONFileDefaultsStore::memoryOnly("no settings"));
  }
  WindowPrompter& prompter() override { return window_.prompter(); }
  QWidget* sheetParent() override { return &window_; }
  void refreshBreadcrumb() override { window_.updateBreadcrumb(); }
  void structureDidChange() override {
    if (window_.onStructureChanged) window_.onStructureChanged();
  }
  void refreshRibbon() override { window_.refreshRibbon(); }

 private:
  MainWindowController& window_;
};

void MainWindowController::bindTextLens() {
  state_->structureHost = std::make_shared<TextLensWindowHost>(*this);
  state_->binding = std::make_shared<TextLensBinding>(*state_->editorView, session, *state_->structureHost);
}

void MainWindowController::applyChangeBarState() { state_->binding->applyChangeBarState(); }
void MainWindowController::showChangesWindow() { state_->binding->showChangesWindow(); }
std::string MainWindowController::highlightRuleSample() const { return state_->binding->highlightRuleSample(); }
void MainWindowController::toggleChangeBars() { state_->binding->toggleChangeBars(); }
void MainWindowController::toggleValueDecorations() { state_->binding->toggleValueDecorations(); }

std::shared_ptr<StructureProvider> MainWindowController::currentStructureProvider() const {
  return state_->binding->currentStructureProvider();
}
void MainWindowController::jumpToOffset(int64_t offset) { state_->binding->jumpToOffset(offset); }
void MainWindowController::updateSticky() { state_->binding->updateSticky(); }
void MainWindowController::updateFoldableRegions() { state_->binding->updateFoldableRegions(); }
void MainWindowController::toggleOutlineMode() { state_->binding->toggleOutlineMode(); }
OutlineModeController& MainWindowController::outlineMode() { return state_->binding->outlineMode(); }

}  // namespace quarn
