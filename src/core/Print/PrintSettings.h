#pragma once
// What the user chose to print: the scope (the selected lines, the lines on screen or the whole
// document) and whether line numbers are printed. A print job carries the choice in its own
// dictionary under two keys of the application, so the options tab and the job share it.
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "Model/RawValue.h"

namespace quarn {

enum class PrintScope { selection, currentPage, wholeDocument };

// The settings value: the case's name.
std::string_view toString(PrintScope scope);
template <>
std::optional<PrintScope> fromString<PrintScope>(std::string_view raw);

struct PrintSettings {
  static constexpr std::string_view kScopeKey = "quarn.print.scope";
  static constexpr std::string_view kLineNumbersKey = "quarn.print.lineNumbers";

  PrintScope scope = PrintScope::currentPage;
  bool showLineNumbers = true;

  // Sets both keys of the dictionary (made an object when it is not one), replacing earlier values.
  void encode(nlohmann::json& dictionary) const;
  // Never fails: a scope that is missing, not a string or not a scope's name reads as the current
  // page; line numbers that are missing or not a Boolean read as on.
  static PrintSettings decode(const nlohmann::json& dictionary);

  friend bool operator==(const PrintSettings&, const PrintSettings&) = default;
};

}  // namespace quarn
