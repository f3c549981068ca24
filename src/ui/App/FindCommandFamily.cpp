/*
 * Answers a window's find and navigation commands by passing them on to the areas that do the
 * work: the layout's find bar, the go-to host, the presenter's pickers, the text lens and the
 * editor's edit controller. It keeps no state beyond the areas it was given and looks up the find
 * bar, workspace root and edit controller on each call. The two pickers receive callbacks that act
 * on the choice, and a picker that reports it was not shown ends in a beep.
 */
#include "ui/App/FindCommandFamily.h"

#include <QLineEdit>
#include <QPointer>

#include "Editing/EditController.h"
#include "platform/WindowPrompter.h"
#include "ui/App/WindowContext.h"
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
  // The root is copied into the closure, since the caller's own copy is a local that may be gone
  // when the listing runs.
  return [root] { return WorkspaceListing::local(root); };
}

}  // namespace

// The layout must have made its find bar before a find command arrives.
FindBarController& FindCommandFamily::findBar() const { return *areas_.layout.findBar(); }
TextLensBinding& FindCommandFamily::text() const { return areas_.text; }

// MARK: Find

bool FindCommandFamily::isFindBarVisible() const { return !findBar().isHidden(); }
bool FindCommandFamily::isReplaceShown() const { return findBar().isReplaceShown(); }
void FindCommandFamily::setFindBarHeight(int height) { areas_.layout.setFindBarHeight(height); }
void FindCommandFamily::openFindBar() { findBar().open(false); }
void FindCommandFamily::toggleReplace() { findBar().toggleReplace(); }
void FindCommandFamily::closeFindBar() { findBar().close(); }

bool FindCommandFamily::hasActiveFindQuery() const {
  const FindBarController& bar = findBar();
  // Text alone is not enough: a query left in a hidden bar gives false.
  return bar.model().isOpen() && !bar.isHidden() && !bar.searchField()->text().isEmpty();
}

void FindCommandFamily::findNext() { findBar().findNext(); }
void FindCommandFamily::findPrevious() { findBar().findPrevious(); }

// MARK: Navigation

void FindCommandFamily::promptGoToInLens() { areas_.goTo().promptInLens(); }
void FindCommandFamily::promptGoToByte() { areas_.goTo().promptByte(); }

bool FindCommandFamily::canQuickOpen() const { return areas_.workspaceRoot().has_value(); }

void FindCommandFamily::presentQuickOpen() {
  std::optional<std::filesystem::path> root = areas_.workspaceRoot();
  // Without a folder both root and listing are empty, and the presenter is still asked; its false
  // answer leads to the beep. An "ssh:" root arrives with an empty listing.
  std::function<WorkspaceListing()> listing = root ? workspaceListing(*root) : nullptr;
  // The family goes with the window.
  QPointer<QWidget> window(&areas_.context.widget());
  const bool shown =
      areas_.presenter.presentQuickOpen(window, root, listing, [this, window](const std::filesystem::path& url) {
        // The window is tested first because areas_ is reached through this, which is gone once
        // the window is.
        if (window) areas_.openInTabs(url);
      });
  if (!shown) areas_.context.prompter().beep();
}

bool FindCommandFamily::hasOutlineEntries() const { return !text().symbolOutline().empty(); }

void FindCommandFamily::presentGoToSymbol() {
  // The picker lists the outline as it is now, whatever was kept for the enabling test.
  text().invalidateSymbolOutline();
  QPointer<QWidget> window(&areas_.context.widget());
  const bool shown =
      areas_.presenter.presentGoToSymbol(window, text().symbolOutline(), [this, window](int64_t byteOffset) {
        if (window) text().jumpToOffset(byteOffset);
      });
  if (!shown) areas_.context.prompter().beep();
}

bool FindCommandFamily::hasEditController() const { return areas_.context.editorView().editController() != nullptr; }

void FindCommandFamily::addNextOccurrence() {
  withEditController([](EditController& controller) { controller.addNextOccurrence(); });
}

void FindCommandFamily::addCaretVertical(int64_t delta) {
  withEditController([delta](EditController& controller) { controller.addCaretVertical(delta); });
}

void FindCommandFamily::withEditController(const std::function<void(EditController&)>& change) {
  // Holding a shared pointer keeps the controller alive through the change, even if the view lets
  // go of it meanwhile.
  std::shared_ptr<EditController> controller = areas_.context.editorView().editController();
  if (!controller) return;
  change(*controller);
  areas_.context.editorView().setFocus();
}

void FindCommandFamily::presentCommandPalette() { areas_.presenter.presentPalette(&areas_.context.widget()); }

}  // namespace quarn
