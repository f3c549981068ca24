// The window among the program's tabs, as its document controller places it; the editor's callbacks.
#include "Editing/EditController.h"
#include "Model/PieceTableBuffer.h"
#include "ui/App/DockController.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/TabGroupWindow.h"
#include "ui/App/WindowAssistantHost.h"
#include "ui/App/WindowChrome.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowSaving.h"
#include "ui/App/WindowToolsHost.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

namespace {

// What only the window has: its document controller, which places it among the tabs.
class GroupWindow final : public WindowGroup {
 public:
  explicit GroupWindow(MainWindowController& window) : window_(window) {}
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
  // The navigator's outline follows the structure of the active window only.
  void structureChanged() override {
    if (isActiveInGroup()) refreshPanel(DockPanel::navigator);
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
  void withCommandsScopedToWindow(const std::function<void()>& build) override {
    if (!window_.documentController) return build();
    DocumentController::ScopedTarget scoped(*window_.documentController, &window_);
    build();
  }
  std::optional<std::filesystem::path> workspaceRoot() const override {
    return window_.documentController ? window_.documentController->workspaceRoot() : std::nullopt;
  }
  std::optional<WorkspaceListing> workspaceListing() const override {
    return window_.documentController ? window_.documentController->workspaceListing() : std::nullopt;
  }

 private:
  MainWindowController& window_;
};

}  // namespace

std::unique_ptr<WindowGroup> MainWindowController::State::makeGroup(MainWindowController& window) {
  return std::make_unique<GroupWindow>(window);
}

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
  };
  editor.onContentEdited = [this, window] {
    if (window) contentEdited();
  };
  // A save writes the document, opens it again or counts anew the lines of the file written: keys
  // typed meanwhile wait for it, unless the count stopped for good.
  editor.editsPausedBriefly = [this, window] {
    if (!window) return false;
    if (saving().isSaveInProgress() || saving().coordinator().isReopening()) return true;
    const std::shared_ptr<PieceTableBuffer>& document = session.documentBuffer;
    return document && !document->isFullyIndexed() && !document->index()->isFailed();
  };
  // Copies read the document off the interface thread, with the document tools' progress.
  editor.copySelections = [this, window](bool cut, std::function<void()> settled) {
    if (!window) return settled();
    toolsHost().copies.copy(cut, std::move(settled));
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
