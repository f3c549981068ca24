#include "Commands/Keymap.h"

#include <nlohmann/json.hpp>

#include <unordered_set>

#include "Settings/SupportDirectory.h"
#include "platform/RegularFile.h"

namespace quarn {

namespace {

void apply(const Keymap::FileEntries& entries, Keymap& keymap, const std::unordered_set<CommandID>& known) {
  // std::map walks its keys in ascending order, so of several chords naming one command the last
  // in that order is the one kept.
  for (const auto& [text, identifier] : entries) {
    std::optional<KeyChord> chord = KeyChord::parse(text);
    if (!chord) continue;
    CommandID id(identifier);
    if (!known.contains(id)) continue;
    keymap.bind(*chord, id);
  }
}

}  // namespace

void Keymap::bind(const KeyChord& chord, const CommandID& id) {
  std::erase_if(chordToID, [&](const auto& entry) { return entry.second == id; });
  chordToID.insert_or_assign(chord, id);
}

std::optional<KeyChord> Keymap::chord(const CommandID& id) const {
  for (const auto& [chord, bound] : chordToID)
    if (bound == id) return chord;
  return std::nullopt;
}

std::optional<CommandID> Keymap::command(const KeyChord& chord) const {
  auto found = chordToID.find(chord);
  if (found == chordToID.end()) return std::nullopt;
  return found->second;
}

Keymap Keymap::build(const std::vector<Command>& commands, const FileEntries& bundled, const FileEntries& user) {
  Keymap keymap;
  std::unordered_set<CommandID> known;
  for (const Command& command : commands) {
    if (command.defaultChord) keymap.bind(*command.defaultChord, command.id);
    known.insert(command.id);
  }
  apply(bundled, keymap, known);
  apply(user, keymap, known);
  return keymap;
}

Keymap::FileEntries Keymap::parseFile(std::string_view text) {
  nlohmann::json root = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!root.is_object()) return {};
  FileEntries entries;
  for (const auto& [chord, identifier] : root.items()) {
    if (!identifier.is_string()) return {};
    entries.insert_or_assign(chord, identifier.get<std::string>());
  }
  return entries;
}

Keymap::FileEntries Keymap::readFile(const std::filesystem::path& file) {
  std::optional<std::string> contents = readRegularFile(file, kMaxFileBytes);
  if (!contents) return {};
  return parseFile(*contents);
}

std::filesystem::path Keymap::userKeymapURL() { return SupportDirectory::url() / "keymap.json"; }

std::filesystem::path Keymap::defaultKeymapURL(const std::filesystem::path& bundle) {
  return bundle / (std::string(kDefaultResource) + "." + std::string(kFileExtension));
}

Keymap Keymap::load(const std::vector<Command>& commands, const std::optional<std::filesystem::path>& bundle,
                    const std::filesystem::path& userFile) {
  FileEntries bundled = bundle ? readFile(defaultKeymapURL(*bundle)) : FileEntries{};
  return build(commands, bundled, readFile(userFile));
}

}  // namespace quarn
