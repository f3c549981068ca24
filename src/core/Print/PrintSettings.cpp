/*
 * Converts print settings to and from a JSON dictionary, storing the scope by name. Encoding and
 * parsing both go through toString, so the written and accepted names cannot drift apart.
 */
#include "Print/PrintSettings.h"

#include <nlohmann/json.hpp>
#include <string>

namespace quarn {

std::string_view toString(PrintScope scope) {
  switch (scope) {
    case PrintScope::selection: return "selection";
    case PrintScope::currentPage: return "currentPage";
    case PrintScope::wholeDocument: return "wholeDocument";
  }
  // Reached only by a value outside the enumerators.
  return "currentPage";
}

template <>
std::optional<PrintScope> fromString<PrintScope>(std::string_view raw) {
  // A new scope must be added here too, or its stored name will not parse back.
  for (PrintScope scope : {PrintScope::selection, PrintScope::currentPage, PrintScope::wholeDocument})
    if (toString(scope) == raw) return scope;
  return std::nullopt;
}

void PrintSettings::encode(nlohmann::json& dictionary) const {
  // Indexing an array or a number by key would throw; an existing object keeps its other entries.
  if (!dictionary.is_object()) dictionary = nlohmann::json::object();
  dictionary[std::string(kScopeKey)] = toString(scope);
  dictionary[std::string(kLineNumbersKey)] = showLineNumbers;
}

PrintSettings PrintSettings::decode(const nlohmann::json& dictionary) {
  PrintSettings settings;
  if (!dictionary.is_object()) return settings;
  auto scope = dictionary.find(std::string(kScopeKey));
  // The type check comes first because get_ref throws on a value that is not a string.
  if (scope != dictionary.end() && scope->is_string())
    settings.scope = fromString<PrintScope>(scope->get_ref<const std::string&>()).value_or(PrintScope::currentPage);
  auto lineNumbers = dictionary.find(std::string(kLineNumbersKey));
  if (lineNumbers != dictionary.end() && lineNumbers->is_boolean()) settings.showLineNumbers = lineNumbers->get<bool>();
  return settings;
}

}  // namespace quarn
