#pragma once
// Every command of the application, by identifier, in the order of first registration. Filled once
// at launch and unchanged afterwards; menus, key dispatch, the palette and the ribbon look commands
// up here and run them through `run`, so nothing else holds an action. Main thread only.
#include <functional>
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

  // Puts a command's action in its turn behind the user's input that still waits for the document
  // (keys typed while a save counts the file written), with its enabling test to ask again then.
  // Set by the application before the commands are registered: the action of each command
  // registered afterwards that does not run at once goes through it, whatever road runs it (keys,
  // menus, the palette, the context menu, the ribbon). Without it actions run at once.
  using Turn = std::function<void(const std::function<bool()>& isEnabled, const std::function<void()>& action)>;
  Turn turn;
  // Whether such input waits now. Those commands are then offered (menus, keys, the palette)
  // whatever their enabling test says, since the input before them may change its answer; the test
  // is asked in their turn. Set with `turn`; asked on the main thread only.
  std::function<bool()> inputWaits;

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
