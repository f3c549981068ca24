#pragma once
// One key with a set of modifiers: the unit of default shortcuts, keymap files and key dispatch.
// The modifier bits are the four the keymap format names; on Linux the interface maps them onto
// the keyboard ("cmd" is Ctrl, "opt" is Alt, "ctrl" is Super, "shift" is Shift).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

enum class KeyModifiers : uint32_t {
  none = 0,
  shift = 0x20000,
  control = 0x40000,
  option = 0x80000,
  command = 0x100000,
};

// The only bits a chord keeps.
inline constexpr uint32_t kKeyModifierMask = 0x1E0000;

constexpr KeyModifiers operator|(KeyModifiers a, KeyModifiers b) { return KeyModifiers(uint32_t(a) | uint32_t(b)); }
constexpr KeyModifiers operator&(KeyModifiers a, KeyModifiers b) { return KeyModifiers(uint32_t(a) & uint32_t(b)); }
constexpr KeyModifiers& operator|=(KeyModifiers& a, KeyModifiers b) { return a = a | b; }
constexpr bool contains(KeyModifiers set, KeyModifiers member) { return (set & member) == member; }

struct KeyChord {
  // The key's name in lower case: the character the key types ("p", ".", "+") or one of the named
  // keys "escape", "return", "tab" and "delete". Other names parse but no key press gives them.
  std::string key;
  KeyModifiers modifiers = KeyModifiers::none;

  KeyChord() = default;
  // Both fields as given, not normalised.
  KeyChord(std::string key, KeyModifiers modifiers) : key(std::move(key)), modifiers(modifiers) {}

  // The text form: modifier words and one key joined by "+", in any order and letter case
  // ("shift+cmd+p", "CMD+SHIFT+P"); a "+" at the end after a modifier is the "+" key. Nothing when
  // the text is not a chord; spaces are not trimmed, so "cmd + s" is not one.
  static std::optional<KeyChord> parse(std::string_view text);

  // As shown with symbols: ⌃⌥⇧⌘ in that order, then the key (⎋ ⏎ ⇥ ⌫ for the named keys, any
  // other upper-cased), "⇧⌘P".
  std::string symbolicString() const;

  bool operator==(const KeyChord&) const = default;
};

// The named keys, the only keys a chord may use without a modifier.
bool isNamedKey(std::string_view key);

}  // namespace quarn

template <>
struct std::hash<quarn::KeyChord> {
  size_t operator()(const quarn::KeyChord& chord) const noexcept {
    return std::hash<std::string>{}(chord.key) * 31 + uint32_t(chord.modifiers);
  }
};
