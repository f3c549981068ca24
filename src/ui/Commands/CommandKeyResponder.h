#pragma once
// Key dispatch: a key press runs the command the keymap binds its chord to, when that command is
// registered and enabled; otherwise the press goes on to the view's own handling, so a disabled
// command never swallows its key. A view asks `claims` on QEvent::ShortcutOverride (accepting the
// event keeps application shortcuts from taking the key first) and `handle` in keyPressEvent.
#include "Commands/CommandRegistry.h"
#include "Commands/Keymap.h"

class QKeyEvent;

namespace quarn::CommandKeyResponder {

// The press is bound to a registered command that is enabled now.
bool claims(const QKeyEvent& event, const CommandRegistry& registry, const Keymap& keymap);
// Runs that command once; true when it ran and the press is consumed.
bool handle(const QKeyEvent& event, const CommandRegistry& registry, const Keymap& keymap);

}  // namespace quarn::CommandKeyResponder
