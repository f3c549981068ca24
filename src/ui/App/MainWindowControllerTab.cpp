// The window as one tab among the program's, as its WindowTab sees it.
#include "App/WindowJournal.h"
#include "Editing/EditController.h"
#include "ui/App/DockController.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/TabGroupWindow.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowSaving.h"
#include "ui/App/WindowTab.h"
#include "ui/App/WindowTerminalHost.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

namespace {

// Lets a WindowTab act on its window without knowing it: questions and requests are forwarded to
// the window, its editor, its terminal host, its tab group and the document controller. makeTab
// builds this adapter and hands it to the WindowTab it creates. The document controller may be
// null; the questions that depend on it then answer false, and the steps that need it are skipped.
// A close still hides and deletes the window.
class TabWindow final : public WindowAdapter<WindowTab::Window> {
 public:
  using WindowAdapter::WindowAdapter;
  QWidget* showInGroup() override {
    // Null when the window is in no group; the caller gets that null back and nothing is raised.
    TabGroupWindow* group = TabGroupWindow::of(&window_);
    if (group) group->setCurrent(&window_);
    return group;
  }
  void didBecomeActive() override {
    if (window_.documentController) window_.documentController->didBecomeActive(&window_);
  }
  void focusCurrentLens() override { window_.lensPresenter().focusCurrent(window_.window()); }
  void cancelDecompression() override { window_.cancelDecompression(); }
  bool hasEditController() const override { return window_.editorView()->editController() != nullptr; }
  bool holdsTerminal() const override { return window_.terminalHost().flow.holdsTab(); }
  std::optional<std::string> terminalJob() const override { return window_.terminalHost().flow.runningJob(); }
  bool isQuitting() const override { return window_.documentController && window_.documentController->quitting; }
  bool isLastWindowOfLiveSession() const override {
    const DocumentController* controller = window_.documentController;
    // With a live session, one controller left gives true and two give false.
    return controller && controller->liveSession && controller->controllers().size() < 2;
  }
  void requestQuit() override {
    if (window_.documentController && window_.documentController->onRequestQuit)
      window_.documentController->onRequestQuit();
  }
  // Both pointers are taken while the window is still in its group, since takeTab removes it. They
  // are QPointers, so if a step destroys the group or the controller, the later steps see null
  // instead of a dangling pointer.
  void closeForGood() override {
    QPointer<DocumentController> controller = window_.documentController;
    window_.hide();
    // A group that gives up its last tab closes, and goes once the event loop turns.
    QPointer<TabGroupWindow> group = TabGroupWindow::of(&window_);
    if (group) group->takeTab(&window_);
    if (controller) controller->didClose(&window_, group);
    // Deferred to the event loop: the window's state owns the WindowTab that holds this adapter,
    // so deleting at once would destroy the object whose method is running.
    window_.deleteLater();
  }
};

}  // namespace

// The layout, the saving and the disk host are dereferenced here, so they must be made before the
// tab.
std::unique_ptr<WindowTab> MainWindowController::State::makeTab(MainWindowController& window) {
  MainWindowControllerState& state = *window.state_;
  return std::make_unique<WindowTab>(state.context, *state.layout, *state.saving, *state.disk,
                                     std::make_unique<TabWindow>(window));
}

}  // namespace quarn
