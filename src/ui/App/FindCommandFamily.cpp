#include "ui/App/FindCommandFamily.h"

#include <QLineEdit>
#include <QPointer>

#include "Editing/EditController.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowGoToHost.h"
#include "ui/App/WindowLayout.h"
#include "ui/Chrome/FindBarController.h"
#include "ui/Commands/WindowCommandPresenter.h"
#include "ui/Lenses/TextLensBinding.h"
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

FindBarController& FindCommandFamily::findBar() const { return *window_.layout().findBar(); }
TextLensBinding& FindCommandFamily::text() const { return window_.textBinding(); }

// MARK: Find

bool FindCommandFamily::isFindBarVisible() const { return !findBar().isHidden(); }
bool FindCommandFamily::isReplaceShown() const { return findBar().isReplaceShown(); }
void FindCommandFamily::setFindBarHeight(int height) { window_.layout().setFindBarHeight(height); }
void FindCommandFamily::openFindBar() { findBar().open(false); }
void FindCommandFamily::toggleReplace() { findBar().toggleReplace(); }
void FindCommandFamily::closeFindBar() { findBar().close(); }

bool FindCommandFamily::hasActiveFindQuery() const {
  const FindBarController& bar = findBar();
  return bar.model().isOpen() && !bar.isHidden() && !bar.searchField()->text().isEmpty();
}

void FindCommandFamily::findNext() { findBar().findNext(); }
void FindCommandFamily::findPrevious() { findBar().findPrevious(); }

// MARK: Navigation

void FindCommandFamily::promptGoToInLens() { window_.goToHost().promptInLens(); }
void FindCommandFamily::promptGoToByte() { window_.goToHost().promptByte(); }

bool FindCommandFamily::canQuickOpen() const {
  return window_.documentController && window_.documentController->workspaceRoot();
}

void FindCommandFamily::presentQuickOpen() {
  QPointer<DocumentController> controller = window_.documentController;
  std::optional<std::filesystem::path> root = controller ? controller->workspaceRoot() : std::nullopt;
  std::function<WorkspaceListing()> listing = root ? workspaceListing(*root) : nullptr;
  QPointer<MainWindowController> window(&window_);
  const bool shown =
      presenter_.presentQuickOpen(&window_, root, listing, [window, controller](const std::filesystem::path& url) {
        if (window && controller) controller->open(url);
      });
  if (!shown) window_.prompter().beep();
}

bool FindCommandFamily::hasOutlineEntries() const { return !text().symbolOutline().empty(); }

void FindCommandFamily::presentGoToSymbol() {
  // The picker lists the outline as it is now, whatever was kept for the enabling test.
  text().invalidateSymbolOutline();
  QPointer<MainWindowController> window(&window_);
  const bool shown = presenter_.presentGoToSymbol(&window_, text().symbolOutline(), [window](int64_t byteOffset) {
    if (window) window->textBinding().jumpToOffset(byteOffset);
  });
  if (!shown) window_.prompter().beep();
}

bool FindCommandFamily::hasEditController() const { return window_.editorView()->editController() != nullptr; }

void FindCommandFamily::addNextOccurrence() {
  withEditController([](EditController& controller) { controller.addNextOccurrence(); });
}

void FindCommandFamily::addCaretVertical(int64_t delta) {
  withEditController([delta](EditController& controller) { controller.addCaretVertical(delta); });
}

void FindCommandFamily::withEditController(const std::function<void(EditController&)>& change) {
  std::shared_ptr<EditController> controller = window_.editorView()->editController();
  if (!controller) return;
  change(*controller);
  window_.editorView()->setFocus();
}

void FindCommandFamily::presentCommandPalette() { presenter_.presentPalette(&window_); }

}  // namespace quarn
