/*
 * Keeps the records in a map for lookup and their identifiers in a vector for order. Registration
 * wraps the closures of commands that must wait their turn, so callers run every command the same
 * way.
 */
#include "Commands/CommandRegistry.h"

#include <utility>

#include "platform/Dispatch.h"

namespace quarn {

void CommandRegistry::registerCommand(Command command) {
  if (!command.isEnabled) command.isEnabled = [] { return true; };
  if (!command.run) command.run = [] {};
  if (turn && !command.runsAtOnce) {
    // Saved before isEnabled is replaced, so the turn asks the command's own test and not the
    // wrapper, which says yes while input waits.
    const std::function<bool()> test = command.isEnabled;
    command.run = [turn = turn, test, action = command.run] { turn(test, action); };
    if (inputWaits) {
      command.isEnabled = [waits = inputWaits, test] { return (MainQueue::isMainThread() && waits()) || test(); };
    }
  }
  // Passes a copy, so the record is still whole for the move below when the identifier exists.
  auto [found, inserted] = commands_.try_emplace(command.id, command);
  if (inserted) {
    order_.push_back(command.id);
  } else {
    found->second = std::move(command);
  }
}

std::optional<Command> CommandRegistry::command(const CommandID& id) const {
  auto found = commands_.find(id);
  if (found == commands_.end()) return std::nullopt;
  return found->second;
}

bool CommandRegistry::run(const CommandID& id) const {
  auto found = commands_.find(id);
  if (found == commands_.end()) return false;
  // The closures are copied first: an action may outlive its record if it replaces it.
  std::function<bool()> isEnabled = found->second.isEnabled;
  std::function<void()> action = found->second.run;
  if (!isEnabled()) return false;
  action();
  // With a turn set, true may mean only that the action was handed over.
  return true;
}

bool CommandRegistry::isEnabled(const CommandID& id) const {
  auto found = commands_.find(id);
  if (found == commands_.end()) return false;
  std::function<bool()> isEnabled = found->second.isEnabled;
  return isEnabled();
}

std::vector<Command> CommandRegistry::allCommands() const {
  std::vector<Command> commands;
  commands.reserve(order_.size());
  // Identifiers enter both containers together and are not erased, so at() finds each one.
  for (const CommandID& id : order_) commands.push_back(commands_.at(id));
  return commands;
}

}  // namespace quarn
