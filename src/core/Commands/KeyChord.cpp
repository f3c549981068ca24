#include "Commands/KeyChord.h"

#include <array>
#include <utility>

#include "Encoding/CaseMapping.h"

namespace quarn {

namespace {

constexpr std::array<std::string_view, 4> kNamedKeys = {"escape", "return", "tab", "delete"};

std::optional<KeyModifiers> modifierNamed(std::string_view word) {
  if (word == "cmd" || word == "command") return KeyModifiers::command;
  if (word == "ctrl" || word == "control") return KeyModifiers::control;
  if (word == "opt" || word == "option" || word == "alt") return KeyModifiers::option;
  if (word == "shift") return KeyModifiers::shift;
  return std::nullopt;
}

}  // namespace

bool isNamedKey(std::string_view key) {
  for (std::string_view named : kNamedKeys)
    if (key == named) return true;
  return false;
}

std::optional<KeyChord> KeyChord::parse(std::string_view text) {
  const std::string lowered = lowerCased(text);
  std::string_view rest = lowered;
  KeyModifiers modifiers = KeyModifiers::none;
  std::optional<std::string> key;
  for (size_t index = 0;; ++index) {
    size_t plus = rest.find('+');
    const bool last = plus == std::string_view::npos;
    std::string_view piece = rest.substr(0, plus);
    if (auto modifier = modifierNamed(piece)) {
      modifiers |= *modifier;
    } else if (piece.empty()) {
      // A trailing "+" after something else is the plus key; any other empty piece is nothing.
      if (last && index > 0) {
        if (key) return std::nullopt;
        key = "+";
      }
    } else {
      if (key) return std::nullopt;
      key = std::string(piece);
    }
    if (last) break;
    rest.remove_prefix(plus + 1);
  }
  if (!key) return std::nullopt;
  if (modifiers == KeyModifiers::none && !isNamedKey(*key)) return std::nullopt;
  return KeyChord(std::move(*key), modifiers);
}

std::string KeyChord::symbolicString() const {
  std::string text;
  if (contains(modifiers, KeyModifiers::control)) text += "\u2303";
  if (contains(modifiers, KeyModifiers::option)) text += "\u2325";
  if (contains(modifiers, KeyModifiers::shift)) text += "\u21E7";
  if (contains(modifiers, KeyModifiers::command)) text += "\u2318";
  if (key == "escape") return text + "\u238B";
  if (key == "return") return text + "\u23CE";
  if (key == "tab") return text + "\u21E5";
  if (key == "delete") return text + "\u232B";
  return text + upperCased(key);
}

}  // namespace quarn
