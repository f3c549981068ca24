// The window's text lens binding (the highlight provider, decorations, change bars, highlight
// rules, sticky header lines, folds and outline mode in the editor): the window as the binding's
// host, and the forwards to it.
#include "Settings/AppSettings.h"
#include "ui/App/MainWindowController.h"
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
    if (window_.services_.settings) return window_.services_.settings;
    const std::shared_ptr<DefaultsStore>& defaults = window_.services_.defaults;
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
  structure_.host = std::make_shared<TextLensWindowHost>(*this);
  structure_.binding = std::make_shared<TextLensBinding>(*editorView_, session, *structure_.host);
}

void MainWindowController::applyChangeBarState() { structure_.binding->applyChangeBarState(); }
void MainWindowController::showChangesWindow() { structure_.binding->showChangesWindow(); }
std::string MainWindowController::highlightRuleSample() const { return structure_.binding->highlightRuleSample(); }
void MainWindowController::promptAddHighlightRule() { structure_.binding->promptAddHighlightRule(); }
void MainWindowController::clearHighlightRules() { structure_.binding->clearHighlightRules(); }
void MainWindowController::toggleChangeBars() { structure_.binding->toggleChangeBars(); }
void MainWindowController::toggleValueDecorations() { structure_.binding->toggleValueDecorations(); }

std::shared_ptr<StructureProvider> MainWindowController::currentStructureProvider() const {
  return structure_.binding->currentStructureProvider();
}
void MainWindowController::jumpToOffset(int64_t offset) { structure_.binding->jumpToOffset(offset); }
void MainWindowController::updateSticky() { structure_.binding->updateSticky(); }
void MainWindowController::updateFoldableRegions() { structure_.binding->updateFoldableRegions(); }
void MainWindowController::toggleFoldAtCaret() { structure_.binding->toggleFoldAtCaret(); }
void MainWindowController::foldAll() { structure_.binding->foldAll(); }
void MainWindowController::toggleOutlineMode() { structure_.binding->toggleOutlineMode(); }
OutlineModeController& MainWindowController::outlineMode() { return structure_.binding->outlineMode(); }

}  // namespace quarn
