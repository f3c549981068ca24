// The window as its layout and the layout's ribbon see it.
#include "App/WindowJournal.h"
#include "Editing/EditController.h"
#include "Model/PieceTableBuffer.h"
#include "Settings/ViewPreferences.h"
#include "UI/Docking/DockStore.h"
#include "ui/App/DockController.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/TabGroupWindow.h"
#include "ui/App/WindowAssistantHost.h"
#include "ui/App/WindowChrome.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowSaving.h"
#include "ui/Commands/WindowCommandPresenter.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/EditorView.h"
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

// The window among the program's tabs, as its document controller places it.
class GroupWindow final : public WindowAdapter<WindowGroup> {
 public:
  using WindowAdapter::WindowAdapter;
  bool isInGroup() const override { return window_.documentController != nullptr; }
  bool isActiveInGroup() const override {
    return window_.documentController && window_.documentController->active() == &window_;
  }
  void refreshPanel(DockPanel panel) override {
    if (window_.documentController) window_.documentController->dock().refresh(panel);
  }
  bool isPanelVisible(DockPanel panel) const override {
    return window_.documentController && window_.documentController->dock().isVisible(panel);
  }
  void togglePanel(DockPanel panel) override {
    if (!window_.documentController) return;
    DockController& dock = window_.documentController->dock();
    if (dock.isVisible(panel)) {
      dock.hide(panel);
    } else {
      dock.show(panel);
    }
  }
  void floatOutPanel(DockPanel panel) override {
    if (window_.documentController) window_.documentController->dock().setPlacement(panel, Placement::floating);
  }
  void structureChanged() override {
    if (window_.onStructureChanged) window_.onStructureChanged();
  }
  QWidget* showInGroup() override {
    TabGroupWindow* group = TabGroupWindow::of(&window_);
    if (group) group->setCurrent(&window_);
    return group;
  }
  void didBecomeActive() override {
    if (window_.documentController) window_.documentController->didBecomeActive(&window_);
  }
  bool isQuitting() const override { return window_.documentController && window_.documentController->quitting; }
  bool isLastWindowOfLiveSession() const override {
    const DocumentController* controller = window_.documentController;
    return controller && controller->liveSession && controller->controllers().size() < 2;
  }
  void requestQuit() override {
    if (window_.documentController && window_.documentController->onRequestQuit)
      window_.documentController->onRequestQuit();
  }
  void closeForGood() override {
    QPointer<DocumentController> controller = window_.documentController;
    window_.hide();
    // A group that gives up its last tab closes, and goes once the event loop turns.
    QPointer<TabGroupWindow> group = TabGroupWindow::of(&window_);
    if (group) group->takeTab(&window_);
    if (controller) controller->didClose(&window_, group);
    window_.deleteLater();
  }
  std::optional<std::filesystem::path> workingDirectory() const override {
    return window_.documentController ? window_.documentController->workingDirectory() : std::nullopt;
  }
  bool openInGroup(const std::filesystem::path& url) override {
    if (!window_.documentController) return false;
    window_.documentController->open(url);
    return true;
  }
  std::optional<std::vector<std::filesystem::path>> openFiles() const override {
    if (!window_.documentController) return std::nullopt;
    std::vector<std::filesystem::path> files;
    for (MainWindowController* window : window_.documentController->controllers()) {
      if (window->session.fileURL) files.push_back(*window->session.fileURL);
    }
    return files;
  }
};

class LayoutWindow final : public WindowAdapter<WindowLayout::Window> {
 public:
  using WindowAdapter::WindowAdapter;
  HeaderMenuHost& headerMenuHost() override { return window_; }
  std::unique_ptr<RibbonHost> makeRibbonHost() override { return window_.makeRibbonHost(); }
};

}  // namespace

std::unique_ptr<WindowLayout> MainWindowController::State::makeLayout(MainWindowController& window) {
  return std::make_unique<WindowLayout>(window.state_->context, std::make_unique<LayoutWindow>(window),
                                        window.services());
}

std::unique_ptr<WindowGroup> MainWindowController::State::makeGroup(MainWindowController& window) {
  return std::make_unique<GroupWindow>(window);
}

std::unique_ptr<RibbonHost> MainWindowController::makeRibbonHost() { return std::make_unique<RibbonWindow>(*this); }

void MainWindowController::wireEditor() {
  EditorView& editor = state_->context.editorView();
  // The window's pointer guards only calls that come late.
  QPointer<QWidget> window(this);
  editor.onEditControllerReady = [this, window](const std::shared_ptr<EditController>& controller) {
    if (!window) return;
    // An undo that can no longer bring its text back drops the history: the user is told why.
    if (controller) {
      controller->undo->onNotice = [this, window](const std::string& notice) {
        if (window) layout().showNotice(notice);
      };
    }
    state_->listeners.tell(&WindowDocumentListener::editableDidChange);
    refreshHeaderState();
  };
  editor.onContentEdited = [this, window] {
    if (window) contentEdited();
  };
  editor.onTopLineChanged = [this, window](int64_t) {
    if (window) textBinding().updateSticky();
  };
  editor.onCaretMoved = [this, window] {
    if (!window) return;
    chrome().updateBreadcrumb();
    state_->assistant->flow.scheduleRefresh();
  };
  editor.onWrapGiantLineVisibleChanged = [this, window](bool visible) {
    if (window) state_->disk->flow.giantLineVisibilityChanged(visible);
  };
}

}  // namespace quarn
