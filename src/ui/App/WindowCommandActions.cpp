#include "ui/App/WindowCommandActions.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include "Editing/EditController.h"
#include "Editing/UndoCoordinator.h"
#include "Edits/PieceTableSelfDiff.h"
#include "Model/PieceTableBuffer.h"
#include "Settings/ViewPreferences.h"
#include "ui/App/MainWindowController.h"
#include "ui/Commands/CommandKeyResponder.h"
#include "ui/Commands/EditorContextMenu.h"
#include "ui/Commands/WindowCommandPresenter.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/TerminalLensMode.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

WindowCommandActions::WindowCommandActions(MainWindowController& window)
    : window_(window), presenter_(new WindowCommandPresenter(&window)) {}

// MARK: The command context

void WindowCommandActions::install(std::shared_ptr<const CommandRegistry> registry,
                                   std::shared_ptr<const Keymap> keymap) {
  registry_ = std::move(registry);
  keymap_ = std::move(keymap);
  EditorView& editor = *window_.editorView();
  editor.commandRegistry = registry_;
  editor.commandKeymap = keymap_;
  presenter_->install(registry_, keymap_ ? *keymap_ : Keymap());
  std::weak_ptr<const CommandRegistry> weakRegistry = registry_;
  editor.makeContextMenu = [weakRegistry](EditorView& view) {
    QPointer<EditorView> target(&view);
    auto editing = [target](void (EditorView::*perform)(), EditorView::MenuAction action) {
      return EditorContextMenu::EditingAction{
          [target, perform] {
            if (target) (target->*perform)();
          },
          [target, action] { return target && target->menuItemState(action).enabled; }};
    };
    return EditorContextMenu::make(weakRegistry,
                                   {editing(&EditorView::cut, EditorView::MenuAction::cut),
                                    editing(&EditorView::copy, EditorView::MenuAction::copy),
                                    editing(&EditorView::paste, EditorView::MenuAction::paste)},
                                   &view);
  };
}

const Keymap& WindowCommandActions::keymap() const {
  static const Keymap kEmpty;
  return keymap_ ? *keymap_ : kEmpty;
}

bool WindowCommandActions::claimsShortcut(const QKeyEvent& event) const {
  return registry_ && keymap_ && !terminalHasFocus() && CommandKeyResponder::claims(event, *registry_, *keymap_);
}

bool WindowCommandActions::handleKey(const QKeyEvent& event) const {
  return registry_ && keymap_ && CommandKeyResponder::handle(event, *registry_, *keymap_);
}

bool WindowCommandActions::terminalHasFocus() const {
  QWidget* focus = QApplication::focusWidget();
  QWidget* terminal = window_.lensPresenter().terminalLens().view();
  return window_.viewMode() == DocumentViewMode::terminal && focus && terminal && terminal->isAncestorOf(focus);
}

void WindowCommandActions::closeViaCommand() {
  closingViaCommand_ = true;
  // The window may be gone by the next turn: the timer goes with it.
  QTimer::singleShot(0, &window_, [this] { closingViaCommand_ = false; });
  window_.performClose();
}

void WindowCommandActions::toggleWrap() { window_.viewPreferences().toggleWrap(); }

TextLensBinding& WindowCommandActions::text() const { return window_.textBinding(); }

// MARK: View

bool WindowCommandActions::valueDecorationsEnabled() const { return window_.valueDecorationsEnabled(); }
void WindowCommandActions::toggleValueDecorations() { text().toggleValueDecorations(); }
bool WindowCommandActions::allowsOutlineMode() const { return text().allowsOutlineMode(); }
bool WindowCommandActions::isOutlineModeOn() const { return text().isOutlineModeOn(); }
void WindowCommandActions::toggleOutlineMode() { text().toggleOutlineMode(); }
bool WindowCommandActions::rainbowEnabled() const { return window_.viewPreferences().rainbowEnabled(); }
void WindowCommandActions::toggleRainbow() { window_.toggleRainbow(); }
bool WindowCommandActions::stickyScrollEnabled() const { return window_.stickyScrollEnabled(); }
void WindowCommandActions::toggleStickyScroll() { window_.toggleStickyScroll(); }
bool WindowCommandActions::isMinimapEnabled() const { return window_.editorView()->isMinimapEnabled(); }
void WindowCommandActions::toggleMinimap() {
  EditorView& editor = *window_.editorView();
  if (!editor.viewPreferences) return;
  editor.viewPreferences->setMinimapEnabled(!editor.viewPreferences->minimapEnabled());
  // The editor lays the strip out afresh when it differs from the setting: off only hides it, on
  // rebuilds it and its overlays.
  editor.refresh();
  window_.refreshRibbon();
}
bool WindowCommandActions::ribbonEnabled() const { return window_.viewPreferences().ribbonEnabled(); }
void WindowCommandActions::toggleRibbon() { window_.viewPreferences().toggleRibbon(); }
bool WindowCommandActions::changeBarsEnabled() const { return window_.viewPreferences().changeBarsEnabled(); }
void WindowCommandActions::toggleChangeBars() { text().toggleChangeBars(); }
void WindowCommandActions::showChangesWindow() { text().showChangesWindow(); }

bool WindowCommandActions::hasChangesAgainstSavedFile() const {
  const std::shared_ptr<PieceTableBuffer>& buffer = window_.session.documentBuffer;
  if (!buffer || !buffer->isEdited()) return false;
  // Menus and every palette keystroke ask; the walk over the pieces runs once per document state.
  std::shared_ptr<EditController> controller = window_.editorView()->editController();
  const ChangesAsked asked{buffer, controller ? controller->undo->revision() : -1, buffer->byteCount(),
                           buffer->pieceTree().pieceCount()};
  if (!changes_ || !changes_->first.sameState(asked)) changes_.emplace(asked, PieceTableSelfDiff(*buffer).hasChanges());
  return changes_->second;
}

bool WindowCommandActions::ChangesAsked::sameState(const ChangesAsked& other) const {
  return !buffer.owner_before(other.buffer) && !other.buffer.owner_before(buffer) && !buffer.expired() &&
         revision == other.revision && byteCount == other.byteCount && pieceCount == other.pieceCount;
}

}  // namespace quarn
