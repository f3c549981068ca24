// The window as its layout and the layout's ribbon see it.
#include "App/WindowJournal.h"
#include "Model/PieceTableBuffer.h"
#include "Settings/ViewPreferences.h"
#include "UI/Docking/DockStore.h"
#include "ui/App/DockController.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowSaving.h"
#include "ui/Commands/WindowCommandPresenter.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Ribbon/RibbonController.h"

namespace quarn {

namespace {

// The window as its ribbon sees it: its document, lenses, registry and the scoped target of
// commands.
class RibbonWindow final : public WindowAdapter<RibbonHost> {
 public:
  using WindowAdapter::WindowAdapter;

  bool ribbonEnabled() const override { return window_.viewPreferences().ribbonEnabled(); }
  std::shared_ptr<const CommandRegistry> commandRegistry() const override { return window_.commands().registry.lock(); }

  bool hasDocument() const override { return window_.session.documentBuffer != nullptr; }
  RibbonDocumentIdentity documentIdentity() const override {
    const std::optional<std::filesystem::path>& url = window_.session.fileURL;
    return {window_.session.documentBuffer, url ? std::optional(url->string()) : std::nullopt};
  }
  bool isDirty() const override { return window_.saving().isDirty(); }
  bool hasSelection() const override { return window_.hasNonEmptySelection(); }
  bool canFold() const override { return window_.textBinding().canFold(); }
  // From the outline kept since the structure last changed: caret moves and edits flatten nothing.
  bool hasOutline() const override { return !window_.textBinding().symbolOutline().empty(); }
  RibbonDocType docType() const override {
    if (viewMode() == DocumentViewMode::bytes) return RibbonDocType::binary;
    return window_.textBinding().docTypeForOutline();
  }

  DocumentViewMode viewMode() const override { return window_.viewMode(); }
  std::vector<RibbonLens> availableLenses() override { return window_.lensPresenter().availableRibbonLenses(); }
  std::vector<QWidget*> lensControls(DocumentViewMode mode) override {
    LensMode* lens = window_.lensPresenter().registry().lens(mode);
    return lens ? lens->ribbonItems() : std::vector<QWidget*>{};
  }
  void setViewMode(DocumentViewMode mode) override { window_.windowLenses().setViewMode(mode); }

  void withCommandsScopedToWindow(const std::function<void()>& build) override {
    if (!window_.documentController) return build();
    DocumentController::ScopedTarget scoped(*window_.documentController, &window_);
    build();
  }
};

class LayoutWindow final : public WindowAdapter<WindowLayout::Window> {
 public:
  using WindowAdapter::WindowAdapter;
  HeaderMenuHost& headerMenuHost() override { return window_; }
  std::unique_ptr<RibbonHost> makeRibbonHost() override { return window_.makeRibbonHost(); }
  bool isInGroup() const override { return window_.documentController != nullptr; }
  void floatOutPanel(const std::string& id) override {
    std::optional<DockPanel> panel = fromString<DockPanel>(id);
    if (window_.documentController && panel)
      window_.documentController->dock().setPlacement(*panel, Placement::floating);
  }
  void documentBecameEditable() override { window_.refreshHeaderState(); }
  void contentEdited() override { window_.contentEdited(); }
  void topLineChanged() override { window_.updateSticky(); }
  void caretMoved() override {
    window_.updateBreadcrumb();
    window_.scheduleAssistantContextRefresh();
  }
  void giantLineVisibilityChanged(bool visible) override { window_.handleGiantLineVisible(visible); }
};

}  // namespace

std::unique_ptr<WindowLayout> MainWindowController::State::makeLayout(MainWindowController& window) {
  return std::make_unique<WindowLayout>(window.state_->context, std::make_unique<LayoutWindow>(window),
                                        window.services());
}

std::unique_ptr<RibbonHost> MainWindowController::makeRibbonHost() { return std::make_unique<RibbonWindow>(*this); }

}  // namespace quarn
