// The document controller's side of the dock: the panels' descriptors, wired to whatever window is
// active when they ask, the navigator's workspace folder and revealing the active file in it.
// Every closure holds the controller weakly and answers nothing without an active window.
#include <QPointer>
#include <utility>

#include "App/FilterFlow.h"
#include "Model/DocumentViewMode.h"
#include "ui/AI/AIChatContentViewController.h"
#include "ui/App/DockController.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowInspector.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowTab.h"
#include "ui/App/WindowToolsHost.h"
#include "ui/Dock/Descriptors/AssistantPanelDescriptor.h"
#include "ui/Dock/Descriptors/PanelDescriptors.h"
#include "ui/Dock/DockLayoutController.h"
#include "ui/Dock/Panels/WorkspaceContentViewController.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

namespace {

// Tells `done` once: whether the text went in, or that it did not when its turn never came (the
// document was replaced, or the user went on without what waited).
class InsertOutcome {
 public:
  explicit InsertOutcome(std::function<void(bool)> done) : done_(std::move(done)) {}
  InsertOutcome(const InsertOutcome&) = delete;
  InsertOutcome& operator=(const InsertOutcome&) = delete;
  ~InsertOutcome() { tell(false); }
  void tell(bool inserted) {
    if (std::function<void(bool)> done = std::exchange(done_, nullptr)) done(inserted);
  }

 private:
  std::function<void(bool)> done_;
};

// At the window's caret, through its lens, as one undo step, in its turn after what the user did
// there before; `done` hears whether it went in: not when the window closed meanwhile or its
// document took no edits.
void insertInto(MainWindowController& window, const std::string& text, std::function<void(bool)> done) {
  auto outcome = std::make_shared<InsertOutcome>(std::move(done));
  if (window.tab().isDocumentClosed() || !window.editorView()->editController()) return outcome->tell(false);
  QPointer<MainWindowController> target(&window);
  window.editorView()->input().inOrder([target, text, outcome] {
    if (!target || target->tab().isDocumentClosed()) return outcome->tell(false);
    std::shared_ptr<EditController> edit = target->editorView()->editController();
    if (!edit) return outcome->tell(false);
    const int64_t before = edit->undo->revision();
    target->windowLenses().presenter->insertText(text, *edit);
    outcome->tell(edit->undo->revision() != before);
  });
}

}  // namespace

NavigatorPanelDescriptor& DocumentController::navigatorPanel() {
  if (!navigatorPanel_) {
    QPointer<DocumentController> self(this);
    navigatorPanel_ = std::make_shared<NavigatorPanelDescriptor>(
        [self]() -> OutlineForest {
          MainWindowController* window = self ? self->active() : nullptr;
          if (!window || window->viewMode() != DocumentViewMode::text) return {};
          std::shared_ptr<StructureProvider> structure = window->textBinding().currentStructureProvider();
          return structure ? structure->outline() : OutlineForest{};
        },
        [self](int64_t offset) {
          MainWindowController* window = self ? self->active() : nullptr;
          if (!window) return;
          // After what the user did before it that waits for the document, at the entry's place then.
          QPointer<MainWindowController> shown(window);
          window->editorView()->input().atPlace(offset, [shown](int64_t at) {
            if (shown) shown->textBinding().jumpToOffset(at);
          });
        },
        [self](const std::filesystem::path& url) {
          if (self) self->open(url);
        },
        defaults_);
  }
  return *navigatorPanel_;
}

void DocumentController::registerPanels(DockController& dock) {
  QPointer<DocumentController> self(this);
  auto active = [self]() -> MainWindowController* { return self ? self->active() : nullptr; };
  navigatorPanel();
  dock.registerDescriptor(navigatorPanel_);
  dock.registerDescriptor(std::make_shared<AssistantPanelDescriptor>(
      [self] { return std::unique_ptr<AIChatContentViewController>(self ? self->makeAssistantPanel() : nullptr); }));
  dock.registerDescriptor(std::make_shared<InspectorPanelDescriptor>(
      [active]() -> std::optional<KeyValueSections> {
        if (MainWindowController* window = active()) return window->inspector().inspectorState();
        return std::nullopt;
      },
      defaults_));
  dock.registerDescriptor(std::make_shared<PerfPanelDescriptor>(
      [active]() -> std::optional<KeyValueSections> {
        if (MainWindowController* window = active()) return window->inspector().perfStats();
        return std::nullopt;
      },
      defaults_));
  dock.registerDescriptor(std::make_shared<SQLPanelDescriptor>([self] { return self ? self->sqlSource() : nullptr; }));
  dock.registerDescriptor(std::make_shared<ShellPanelDescriptor>(
      [self] { return self ? self->workingDirectory() : std::nullopt; },
      [active](const std::string& text, std::function<void(bool)> done) {
        MainWindowController* window = active();
        if (!window) return done(false);
        insertInto(*window, text, std::move(done));
      },
      [active]() -> ShellPanelDescriptor::InsertOutput {
        QPointer<MainWindowController> window = active();
        if (!window) return nullptr;
        return [window](const std::string& text, std::function<void(bool)> done) {
          if (!window) return done(false);
          insertInto(*window, text, std::move(done));
        };
      },
      [active]() -> ShellPanelDescriptor::CommandOwner {
        MainWindowController* window = active();
        // The window's commands are one set, the filter's and the shell panel's.
        return window ? window->toolsHost().filter.commandOwner : nullptr;
      }));
}

void DocumentController::followSamples(MainWindowController* controller) {
  QPointer<DocumentController> self(this);
  QPointer<MainWindowController> window(controller);
  // The inspector's line ending and selection counts are read off the interface thread and shown
  // when they arrive.
  const auto refreshInspector = [self, window] {
    if (self && self->dock_ && self->active() == window.data()) self->dock_->refresh(DockPanel::inspector);
  };
  controller->session.lineEndingSample.onReady = refreshInspector;
  controller->session.selectionCountSample.onReady = refreshInspector;
}

void DocumentController::showWorkspaceFolder(const std::filesystem::path& url, std::shared_ptr<DirectoryLister> lister,
                                             bool showing) {
  workspaceRoot_ = url;
  workspaceLister_ = lister;
  navigatorPanel().lazyContent().obtain()->setFolderRoot(url, std::move(lister));
  if (showing) dock().show(DockPanel::navigator);
}

std::optional<WorkspaceListing> DocumentController::workspaceListing() const {
  NavigatorContentViewController* content = navigatorPanel_ ? navigatorPanel_->lazyContent().existing() : nullptr;
  WorkspaceContentViewController* folder = content ? content->folderVC() : nullptr;
  return folder ? folder->listing() : std::nullopt;
}

bool DocumentController::canRevealInTree() const {
  NavigatorContentViewController* content = navigatorPanel_ ? navigatorPanel_->lazyContent().existing() : nullptr;
  return content && content->folderVC();
}

void DocumentController::revealActiveInTree() {
  if (!active_ || !active_->session.fileURL) return;
  const std::filesystem::path file = *active_->session.fileURL;
  if (!dock().isVisible(DockPanel::navigator)) dock().show(DockPanel::navigator);
  navigatorPanel().revealFolder(file);
}

}  // namespace quarn
