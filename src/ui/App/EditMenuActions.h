#pragma once
// The Edit menu's Undo, Redo, Cut, Copy, Paste and Select All, acting on the view that has the
// keyboard focus in the menu's window: a Quarn view (the editor, the byte view, the Markdown
// reader) through its own members, with its own titles ("Undo Typing") and enabled states; any
// other widget through its Qt slot of that name when it has one. An item that has nothing to act
// on is disabled while its menu shows. Main thread.
#include <QString>
#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace quarn::EditMenuActions {

enum class Action { undo, redo, cut, copy, paste, selectAll };

struct ItemState {
  bool enabled = false;
  QString title;
};

// What the item shows for the focused widget (none: nothing to act on).
ItemState state(Action action, QWidget* focus);
// Runs the action on the focused widget; nothing when it has no such action.
void perform(Action action, QWidget* focus);

// An item of the menu for the action, acting on what `focus` names when triggered.
QAction* addItem(QMenu& menu, Action action, const std::function<QWidget*()>& focus);
// Titles and enabled states taken from the focused widget each time the menu opens; the items are
// enabled again when it closes, since Qt ignores the shortcut of a disabled item.
void validateOnShow(QMenu& menu, const std::function<QWidget*()>& focus);

}  // namespace quarn::EditMenuActions
