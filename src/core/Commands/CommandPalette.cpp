/*
 * Orders the palette's rows by splitting the commands twice, first by whether the query names the
 * title, then by whether the command is enabled. Each of the four groups is ranked by itself and
 * appended, so a score only counts within its group. The category text is worked out separately,
 * from the identifier alone.
 */
#include "Commands/CommandPalette.h"

#include <array>
#include <utility>

#include "Commands/FuzzyMatch.h"
#include "Encoding/CaseMapping.h"
#include "Encoding/UnicodeCharacters.h"

namespace quarn::CommandPalette {

namespace {

// The list's enabled commands by score, then its disabled ones by score.
void appendEnabledFirst(std::vector<Command>& results, const std::vector<Command>& list, std::string_view query) {
  std::vector<Command> enabled;
  std::vector<Command> disabled;
  // Each command's test is asked once here, and the answer fixes its part for this listing.
  for (const Command& command : list) (command.isEnabled() ? enabled : disabled).push_back(command);
  for (const std::vector<Command>* part : {&enabled, &disabled}) {
    std::vector<Command> ranked = FuzzyMatch::rank(*part, query);
    results.insert(results.end(), std::make_move_iterator(ranked.begin()), std::make_move_iterator(ranked.end()));
  }
}

// First letter of each space-separated word upper case, the rest lower case.
std::string capitalized(std::string_view text) {
  std::string result;
  bool wordStart = true;
  size_t begin = 0;
  // Walks by character ends, not bytes, so a multi-byte letter reaches the case mapping whole.
  for (size_t end : UnicodeCharacters::ends(text)) {
    const std::string_view character = text.substr(begin, end - begin);
    const bool space = character == " " || character == "\t";
    result += space ? std::string(character) : wordStart ? upperCased(character) : lowerCased(character);
    wordStart = space;
    begin = end;
  }
  return result;
}

}  // namespace

std::vector<Command> results(const std::vector<Command>& commands, std::string_view query) {
  std::vector<Command> named;
  std::vector<Command> others;
  for (const Command& command : commands) {
    (FuzzyMatch::isNamingMatch(query, command.currentTitle()) ? named : others).push_back(command);
  }
  std::vector<Command> results;
  appendEnabledFirst(results, named, query);
  appendEnabledFirst(results, others, query);
  return results;
}

std::string category(const CommandID& id) {
  std::string_view raw = id.rawValue;
  std::string_view area;
  // Skips empty pieces: ".find.next" first gives an empty area, then "find". Without a dot the
  // whole identifier is the area.
  while (area.empty() && !raw.empty()) {
    const size_t dot = raw.find('.');
    area = raw.substr(0, dot);
    raw = dot == std::string_view::npos ? std::string_view() : raw.substr(dot + 1);
  }
  // "ai" needs its entry because capitalizing would give "Ai", and "command" needs one to show
  // nothing.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kNames = {{
      {"file", "File"},
      {"window", "Window"},
      {"workspace", "Workspace"},
      {"view", "View"},
      {"find", "Find"},
      {"replace", "Find"},
      {"format", "Format"},
      {"bytes", "Bytes"},
      {"table", "Table"},
      {"log", "Log"},
      {"ai", "AI"},
      {"remote", "Remote"},
      {"command", ""},
  }};
  for (const auto& [key, name] : kNames) {
    if (key == area) return std::string(name);
  }
  // For example, "fold.toggle" has no entry and gives "Fold".
  return capitalized(area);
}

}  // namespace quarn::CommandPalette
