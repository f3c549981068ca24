#pragma once
// Which command each key chord runs. Built once at launch from three layers, each overriding the
// one before: the commands' own default chords, the keymap file shipped in the resource bundle and
// the user's keymap file in the support folder. A chord runs at most one command and a command has
// at most one chord, so binding a command moves it. Every failure is silent: an unreadable or
// malformed file counts as empty and a bad entry is skipped.
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Commands/Command.h"
#include "Commands/CommandID.h"
#include "Commands/KeyChord.h"

namespace quarn {

struct Keymap {
  // A keymap file's entries: chord strings to command identifiers, sorted by chord string.
  using FileEntries = std::map<std::string, std::string>;

  // Larger keymap files are not read.
  static constexpr size_t kMaxFileBytes = 1 << 20;
  static constexpr std::string_view kDefaultResource = "default-keymap";
  static constexpr std::string_view kFileExtension = "json";

  std::unordered_map<KeyChord, CommandID> chordToID;

  // Binds the chord to the command, taking the chord from any other command and the command's
  // previous chord away.
  void bind(const KeyChord& chord, const CommandID& id);
  std::optional<KeyChord> chord(const CommandID& id) const;
  std::optional<CommandID> command(const KeyChord& chord) const;

  // The default chords in the commands' order (of two commands with one chord the later keeps it),
  // then the shipped file's entries, then the user's, each file in sorted order of its chord
  // strings. Entries whose chord does not parse or whose command is not among `commands` are
  // skipped.
  static Keymap build(const std::vector<Command>& commands, const FileEntries& bundled, const FileEntries& user);

  // A JSON object whose values are all strings; anything else gives no entries.
  static FileEntries parseFile(std::string_view text);
  // The entries of a regular file of at most kMaxFileBytes, opened without blocking; no entries for
  // anything else.
  static FileEntries readFile(const std::filesystem::path& file);

  // "keymap.json" in the support folder.
  static std::filesystem::path userKeymapURL();
  // "default-keymap.json" in the resource bundle's folder.
  static std::filesystem::path defaultKeymapURL(const std::filesystem::path& bundle);

  // The launch keymap: the registry's commands with the bundle's default file (none without a
  // bundle) and the user's file.
  static Keymap load(const std::vector<Command>& commands, const std::optional<std::filesystem::path>& bundle,
                     const std::filesystem::path& userFile = userKeymapURL());

  bool operator==(const Keymap&) const = default;
};

}  // namespace quarn
