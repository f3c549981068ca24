#pragma once
// Every command of the application, by identifier, in the order of first registration. Filled once
// at launch and unchanged afterwards; menus, key dispatch, the palette and the ribbon look commands
// up here and run them through `run`, so nothing else holds an action. Main thread only.
#include <optional>
#include <unordered_map>
#include <vector>

#include "Commands/Command.h"

namespace quarn {

class CommandRegistry {
 public:
  CommandRegistry() = default;
  CommandRegistry(const CommandRegistry&) = delete;
  CommandRegistry& operator=(const CommandRegistry&) = delete;

  // Adds the command, or replaces the record of its identifier keeping the first position. A
  // command made without an enabling test or an action gets the always-true test and an action
  // that does nothing.
  void registerCommand(Command command);
  // A copy of the record; nothing for an identifier never registered.
  std::optional<Command> command(const CommandID& id) const;
  // Asks isEnabled once and, when it says yes, runs the action once; false when the identifier is
  // unknown or the command disabled.
  bool run(const CommandID& id) const;
  // Registered and its isEnabled says yes now (asked once).
  bool isEnabled(const CommandID& id) const;
  // Every command once, in registration order.
  std::vector<Command> allCommands() const;

 private:
  std::unordered_map<CommandID, Command> commands_;
  std::vector<CommandID> order_;
};

}  // namespace quarn
