#include "Commands/FileCommands.h"

namespace quarn::FileCommands {

namespace {

Command fileCommand(const char* id, const char* title, const char* chord) {
  Command command;
  command.id = CommandID(id);
  command.title = title;
  command.defaultChord = KeyChord::parse(chord);
  command.menuPath = std::vector<std::string>{"File"};
  command.menuSection = 0;
  return command;
}

}  // namespace

void registerSaving(CommandRegistry& registry, const CommandScope& scope) {
  Command save = fileCommand("file.save", "Save", "cmd+s");
  save.isEnabled = [scope] {
    CommandTarget* window = scope.target();
    return window && window->canSave();
  };
  save.run = [scope] {
    if (CommandTarget* window = scope.target()) window->save();
  };
  registry.registerCommand(std::move(save));

  Command saveAs = fileCommand("file.saveAs", "Save As…", "shift+cmd+s");
  saveAs.isEnabled = [scope] {
    CommandTarget* window = scope.target();
    return window && window->hasDocument();
  };
  saveAs.run = [scope] {
    if (CommandTarget* window = scope.target()) window->saveAs();
  };
  registry.registerCommand(std::move(saveAs));
}

}  // namespace quarn::FileCommands
