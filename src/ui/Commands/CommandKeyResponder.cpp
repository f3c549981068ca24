/*
 * Looks up a key press in the keymap and asks the registry about the command found. Both entry
 * points share boundCommand, so a claimed press and a handled one resolve to the same command
 * under the same keymap.
 */
#include "ui/Commands/CommandKeyResponder.h"

#include "ui/Commands/QtKeyChord.h"

namespace quarn::CommandKeyResponder {

namespace {

std::optional<CommandID> boundCommand(const QKeyEvent& event, const Keymap& keymap) {
  std::optional<KeyChord> chord = QtKeyChord::chord(event);
  if (!chord) return std::nullopt;
  return keymap.command(*chord);
}

}  // namespace

bool claims(const QKeyEvent& event, const CommandRegistry& registry, const Keymap& keymap) {
  std::optional<CommandID> id = boundCommand(event, keymap);
  // Without a chord or a binding there is no id, and the registry is not asked.
  return id && registry.isEnabled(*id);
}

bool handle(const QKeyEvent& event, const CommandRegistry& registry, const Keymap& keymap) {
  std::optional<CommandID> id = boundCommand(event, keymap);
  return id && registry.run(*id);
}

}  // namespace quarn::CommandKeyResponder
