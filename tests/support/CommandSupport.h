#pragma once
// Commands for tests: readable printing of chords and identifiers, a command that counts how often
// its closures are called, the identifiers of a command list, and a window stand-in for command scopes.
#include <ostream>
#include <string>
#include <vector>

#include "Commands/Command.h"
#include "Commands/CommandScope.h"
#include "Commands/KeyChord.h"

namespace quarn {

inline void PrintTo(const KeyChord& chord, std::ostream* out) {
  *out << '"' << chord.key << "\" 0x" << std::hex << uint32_t(chord.modifiers) << std::dec;
}
inline void PrintTo(const CommandID& id, std::ostream* out) { *out << '"' << id.rawValue << '"'; }

}  // namespace quarn

namespace quarn::test {

// How often a command's closures ran.
struct CommandCalls {
  int enabledAsked = 0;
  int ran = 0;
};

// A command whose closures count their calls; `enabled` is read when the command is asked.
inline Command countingCommand(const std::string& id, CommandCalls& calls, const bool& enabled,
                               const char* defaultChord = nullptr) {
  Command command;
  command.id = CommandID(id);
  command.title = id;
  if (defaultChord) command.defaultChord = KeyChord::parse(defaultChord);
  command.isEnabled = [&calls, &enabled] {
    ++calls.enabledAsked;
    return enabled;
  };
  command.run = [&calls] { ++calls.ran; };
  return command;
}

// The commands' identifiers, in order.
inline std::vector<std::string> ids(const std::vector<Command>& commands) {
  std::vector<std::string> result;
  for (const Command& command : commands) result.push_back(command.id.rawValue);
  return result;
}

// The window state the enabling tests read.
class FakeCommandTarget final : public CommandTarget {
 public:
  bool hasDocument() const override { return document; }
  DocumentViewMode viewMode() const override { return mode; }
  bool hasNonEmptySelection() const override { return selection; }
  bool canSave() const override { return saveAllowed; }
  void save() override { ++saves; }
  void saveAs() override { ++savesAs; }

  bool document = true;
  DocumentViewMode mode = DocumentViewMode::text;
  bool selection = false;
  bool saveAllowed = false;
  int saves = 0;
  int savesAs = 0;
};

}  // namespace quarn::test
