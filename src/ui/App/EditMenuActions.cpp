/*
 * Drives six edit items from one table, whose row for an action holds its title, shortcut, slot
 * name and editor counterpart. Each item carries its action as a property, which the handler run
 * on opening the menu reads back to ask state() for a title and enabled flag. A triggered item
 * goes to perform(), which asks state() again, because a shortcut can fire while the menu is
 * closed and its items are enabled whatever the focus. Both functions look for the Quarn views in
 * the same order, so an item acts on the view it described.
 */
#include "ui/App/EditMenuActions.h"

#include <QAction>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMetaMethod>
#include <array>
#include <functional>

#include "ui/Markdown/MarkdownTextView.h"
#include "ui/Rendering/ByteView.h"
#include "ui/Rendering/EditorView.h"

namespace quarn::EditMenuActions {

namespace {

// Marks the items made by addItem(); validateOnShow() leaves actions without it untouched.
constexpr const char* kActionProperty = "quarnEditAction";

// The slot name is written without parentheses, as invokeMethod() takes it; hasSlot() adds them
// for its lookup.
struct Entry {
  Action action;
  const char* title;
  // The Qt slot of that name.
  const char* slot;
  const char* keys;
  EditorView::MenuAction editorAction;
};

// Rows stand in the order of the Action enum, because entry() uses the value as an index:
// Action::copy is 3 and picks the fourth row. A new or moved action needs the same change here.
constexpr std::array<Entry, 6> kEntries{{
    {Action::undo, "Undo", "undo", "Ctrl+Z", EditorView::MenuAction::undo},
    {Action::redo, "Redo", "redo", "Ctrl+Shift+Z", EditorView::MenuAction::redo},
    {Action::cut, "Cut", "cut", "Ctrl+X", EditorView::MenuAction::cut},
    {Action::copy, "Copy", "copy", "Ctrl+C", EditorView::MenuAction::copy},
    {Action::paste, "Paste", "paste", "Ctrl+V", EditorView::MenuAction::paste},
    {Action::selectAll, "Select All", "selectAll", "Ctrl+A", EditorView::MenuAction::selectAll},
}};

const Entry& entry(Action action) { return kEntries[size_t(action)]; }

// The focused widget, or the Quarn view it is part of.
template <class View>
View* enclosing(QWidget* widget) {
  // The window itself is still tested before the walk stops. Going past it would let focus in a
  // dialog reach a view in the window that is the dialog's parent.
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* view = qobject_cast<View*>(w)) return view;
    if (w->isWindow()) break;
  }
  return nullptr;
}

bool hasSlot(QWidget* widget, const char* slot) {
  // The meta-object looks methods up by full signature, so "cut" is sought as "cut()"; an overload
  // that takes arguments does not match.
  const QByteArray signature = QByteArray(slot) + "()";
  return widget->metaObject()->indexOfMethod(signature.constData()) >= 0;
}

// A view that gives no title of its own gets the plain one from the table.
ItemState titled(bool enabled, const std::string& title, Action action) {
  return {enabled, title.empty() ? QString(entry(action).title) : QString::fromStdString(title)};
}

ItemState lineEditState(Action action, const QLineEdit& field) {
  const bool writable = !field.isReadOnly();
  // A selection in a password field counts as none, so Cut and Copy stay disabled there while
  // Paste and Select All still work.
  const bool selected = field.hasSelectedText() && field.echoMode() == QLineEdit::Normal;
  switch (action) {
    case Action::undo: return {writable && field.isUndoAvailable(), "Undo"};
    case Action::redo: return {writable && field.isRedoAvailable(), "Redo"};
    case Action::cut: return {writable && selected, "Cut"};
    case Action::copy: return {selected, "Copy"};
    case Action::paste: return {writable, "Paste"};
    case Action::selectAll: return {!field.text().isEmpty(), "Select All"};
  }
  return {};
}

}  // namespace

ItemState state(Action action, QWidget* focus) {
  const QString plain = entry(action).title;
  if (!focus) return {false, plain};
  if (auto* editor = enclosing<EditorView>(focus)) {
    EditorView::MenuItemState item = editor->menuItemState(entry(action).editorAction);
    return titled(item.enabled, item.title, action);
  }
  if (auto* bytes = enclosing<ByteView>(focus)) {
    // The byte view takes part in Undo and Redo alone; the other four are disabled while it has
    // the focus.
    if (action != Action::undo && action != Action::redo) return {false, plain};
    ByteView::MenuItemState item =
        bytes->validateMenuItem(action == Action::undo ? ByteView::MenuItemRole::undo : ByteView::MenuItemRole::redo);
    return titled(item.enabled, item.title, action);
  }
  if (auto* reader = enclosing<MarkdownTextView>(focus)) {
    if (action == Action::copy) return {reader->canCopy(), plain};
    // Select All is enabled even for an empty text, and the actions that would change the text are
    // disabled.
    return {action == Action::selectAll, plain};
  }
  // A line edit has all these slots, so their presence alone would enable everything; its own
  // state is asked instead.
  if (auto* field = qobject_cast<QLineEdit*>(focus)) return lineEditState(action, *field);
  return {hasSlot(focus, entry(action).slot), plain};
}

void perform(Action action, QWidget* focus) {
  if (!focus || !state(action, focus).enabled) return;
  if (auto* editor = enclosing<EditorView>(focus)) {
    switch (action) {
      case Action::undo: return editor->undo();
      case Action::redo: return editor->redo();
      case Action::cut: return editor->cut();
      case Action::copy: return editor->copy();
      case Action::paste: return editor->paste();
      case Action::selectAll: return editor->selectAll();
    }
    return;
  }
  if (auto* bytes = enclosing<ByteView>(focus)) {
    if (action == Action::undo) bytes->undo();
    if (action == Action::redo) bytes->redo();
    return;
  }
  if (auto* reader = enclosing<MarkdownTextView>(focus)) {
    if (action == Action::copy) reader->copy();
    if (action == Action::selectAll) reader->selectAll();
    return;
  }
  // Line edits arrive here too: their rules are applied by state() above, and the slot is then run
  // by name.
  if (hasSlot(focus, entry(action).slot)) QMetaObject::invokeMethod(focus, entry(action).slot);
}

QAction* addItem(QMenu& menu, Action action, const std::function<QWidget*()>& focus) {
  // The item keeps the function, not a widget, so the focus is looked up at the moment of
  // triggering.
  QAction* item = menu.addAction(entry(action).title, [action, focus] { perform(action, focus()); });
  item->setShortcut(QKeySequence(QString(entry(action).keys), QKeySequence::PortableText));
  item->setProperty(kActionProperty, int(action));
  return item;
}

void validateOnShow(QMenu& menu, const std::function<QWidget*()>& focus) {
  // Reads the menu's actions afresh on each call, so items added after validateOnShow() are
  // covered. The captured reference stays valid because the menu is also the connections' context
  // object, which ends them with it.
  auto items = [&menu] {
    std::vector<std::pair<QAction*, Action>> list;
    for (QAction* item : menu.actions()) {
      const QVariant action = item->property(kActionProperty);
      if (action.isValid()) list.emplace_back(item, Action(action.toInt()));
    }
    return list;
  };
  QObject::connect(&menu, &QMenu::aboutToShow, &menu, [items, focus] {
    // Asked once per opening, so that all items describe the same widget.
    QWidget* widget = focus();
    for (auto [item, action] : items()) {
      ItemState shown = state(action, widget);
      item->setText(shown.title);
      item->setEnabled(shown.enabled);
    }
  });
  QObject::connect(&menu, &QMenu::aboutToHide, &menu, [items] {
    for (auto [item, action] : items()) item->setEnabled(true);
  });
}

}  // namespace quarn::EditMenuActions
