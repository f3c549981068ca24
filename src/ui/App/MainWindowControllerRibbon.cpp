// The window's ribbon: the window as the ribbon's host (its document, lenses, registry and the
// scoped target of commands), and the forwards to the ribbon's controller.
#include "Model/PieceTableBuffer.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/Chrome/DropTargetView.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

// Lets the ribbon read the window and act on it through a host that stores only a reference to it,
// so each answer reflects the window at the time of the call. makeRibbon hands this host to the
// ribbon's controller, and refreshRibbon later asks that controller to refresh.
class MainWindowController::RibbonWindowHost final : public RibbonHost {
 public:
  explicit RibbonWindowHost(MainWindowController& window) : window_(window) {}

  bool ribbonEnabled() const override { return window_.viewPreferences().ribbonEnabled(); }
  std::shared_ptr<const CommandRegistry> commandRegistry() const override {
    // The registry is held weakly: this gives null once its last owner has let it go, so callers
    // must test the result.
    return window_.commands_->registry.lock();
  }

  bool hasDocument() const override { return window_.session.documentBuffer != nullptr; }
  RibbonDocumentIdentity documentIdentity() const override {
    const std::optional<std::filesystem::path>& url = window_.session.fileURL;
    // The buffer goes along with the path, so two documents that have no file yet can still be
    // told apart.
    return {window_.session.documentBuffer, url ? std::optional(url->string()) : std::nullopt};
  }
  bool isDirty() const override { return window_.isDirty(); }
  bool hasSelection() const override { return window_.hasNonEmptySelection(); }
  bool canFold() const override { return window_.structure_.binding->canFold(); }
  // From the outline kept since the structure last changed: caret moves and edits flatten nothing.
  bool hasOutline() const override { return !window_.symbolOutline().empty(); }
  RibbonDocType docType() const override {
    // Tested first: in the bytes view the type is binary, whatever the structure binding would say
    // of the document.
    if (viewMode() == DocumentViewMode::bytes) return RibbonDocType::binary;
    return window_.structure_.binding->docTypeForOutline();
  }

  DocumentViewMode viewMode() const override { return window_.viewMode(); }
  std::vector<RibbonLens> availableLenses() override { return window_.lenses().availableRibbonLenses(); }
  std::vector<QWidget*> lensControls(DocumentViewMode mode) override {
    LensMode* lens = window_.lenses().registry().lens(mode);
    // A mode with no registered lens yields an empty list.
    return lens ? lens->ribbonItems() : std::vector<QWidget*>{};
  }
  void setViewMode(DocumentViewMode mode) override { window_.setViewMode(mode); }

  void withCommandsScopedToWindow(const std::function<void()>& build) override {
    if (!window_.documentController) return build();
    // Has to be a named local: it lives until the function returns and so spans build(), where a
    // temporary would be gone before build() started.
    DocumentController::ScopedTarget scoped(*window_.documentController, &window_);
    build();
  }

 private:
  MainWindowController& window_;
};

void MainWindowController::makeRibbon() {
  ribbon_ = std::make_unique<RibbonController>(std::make_unique<RibbonWindowHost>(*this), dropTarget_);
}

void MainWindowController::refreshRibbon() {
  // Does nothing until makeRibbon has run, so early refreshes are harmless.
  if (ribbon_) ribbon_->refresh();
}

// Has no such test: makeRibbon must have run first.
int MainWindowController::ribbonHeight() const { return ribbon_->height(); }

}  // namespace quarn
