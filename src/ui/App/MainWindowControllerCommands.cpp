// The window's command context: the palette and the quick pick over this window, quick open and
// the symbol picker, the find steps, the close command, the open panel and the wrap toggle.
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include "Editing/EditController.h"
#include "Storage/GzipDecompressor.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/Chrome/FindBarController.h"
#include "ui/Commands/EditorContextMenu.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

namespace {

// How to list the workspace folder as its folder panel shows it (made on the pool: it reads the
// ignore file); a remote folder has no lister here yet.
std::function<WorkspaceListing()> workspaceListing(const std::filesystem::path& root) {
  if (root.native().starts_with("ssh:")) return nullptr;
  return [root] { return WorkspaceListing::local(root); };
}

}  // namespace

void MainWindowController::commandContextInstalled() {
  commands_->install(commandRegistry_, commandKeymap_ ? *commandKeymap_ : Keymap());
  std::weak_ptr<const CommandRegistry> registry = commandRegistry_;
  editorView_->makeContextMenu = [registry](EditorView& view) {
    QPointer<EditorView> target(&view);
    auto editing = [target](void (EditorView::*perform)(), EditorView::MenuAction action) {
      return EditorContextMenu::EditingAction{
          [target, perform] {
            if (target) (target->*perform)();
          },
          [target, action] { return target && target->menuItemState(action).enabled; }};
    };
    return EditorContextMenu::make(registry,
                                   {editing(&EditorView::cut, EditorView::MenuAction::cut),
                                    editing(&EditorView::copy, EditorView::MenuAction::copy),
                                    editing(&EditorView::paste, EditorView::MenuAction::paste)},
                                   &view);
  };
}

void MainWindowController::presentCommandPalette() { commands_->presentPalette(this); }

bool MainWindowController::canQuickOpen() const { return documentController && documentController->workspaceRoot(); }

void MainWindowController::presentQuickOpen() {
  std::optional<std::filesystem::path> root = documentController ? documentController->workspaceRoot() : std::nullopt;
  std::function<WorkspaceListing()> listing = root ? workspaceListing(*root) : nullptr;
  QPointer<MainWindowController> window(this);
  QPointer<DocumentController> controller = documentController;
  const bool shown =
      commands_->presentQuickOpen(this, root, listing, [window, controller](const std::filesystem::path& url) {
        if (window && controller) controller->open(url);
      });
  if (!shown) windowPrompter_->beep();
}

std::vector<FlatSymbol> MainWindowController::symbolOutline() const {
  if (viewMode() != DocumentViewMode::text) return {};
  // The only place the symbol picker asks for the document's structure.
  std::shared_ptr<StructureProvider> provider = currentStructureProvider();
  if (!provider) return {};
  return FlatOutline::flatten(provider->outline(), 0);
}

void MainWindowController::presentGoToSymbol() {
  QPointer<MainWindowController> window(this);
  const bool shown = commands_->presentGoToSymbol(this, symbolOutline(), [window](int64_t byteOffset) {
    if (window) window->jumpToOffset(byteOffset);
  });
  if (!shown) windowPrompter_->beep();
}

bool MainWindowController::hasActiveFindQuery() const {
  return findBar_->model().isOpen() && !findBar_->isHidden() && !findBar_->searchField()->text().isEmpty();
}

void MainWindowController::findNext() { findBar_->findNext(); }

void MainWindowController::findPrevious() { findBar_->findPrevious(); }

void MainWindowController::performWindowClose() {
  closingViaCommand_ = true;
  // The window may be gone by the next turn: the timer goes with it.
  QTimer::singleShot(0, this, [this] { closingViaCommand_ = false; });
  performClose();
}

void MainWindowController::openDocumentPanel() {
  QPointer<MainWindowController> window(this);
  windowPrompter_->presentOpenPanel(FilePanelRequest{}, [window](std::optional<std::filesystem::path> url) {
    if (!window || !url) return;
    if (window->documentController) return window->documentController->open(*url);
    window->openReplacingDocument(*url);
  });
}

void MainWindowController::openReplacingDocument(const std::filesystem::path& url) {
  if (!confirmProceedDiscardingChanges()) return;
  if (GzipDecompressor::isGzip(url)) {
    openDecompressed(url);
  } else if (loadFile(url)) {
    offerJournalRestore(url);
  }
}

void MainWindowController::toggleWrap() { viewPreferences().toggleWrap(); }

}  // namespace quarn
