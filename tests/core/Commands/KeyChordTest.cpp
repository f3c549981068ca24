/*
 * Checks how a key chord is read from text, shown with symbols, compared and hashed. Parsing
 * brings different spellings to one key and one set of modifiers, and the comparison, the hash and
 * the symbols work from that pair.
 */
#include "Commands/KeyChord.h"

#include <gtest/gtest.h>

#include <optional>
#include <unordered_set>

#include "support/CommandSupport.h"

using namespace quarn;

namespace {

constexpr KeyModifiers kCommand = KeyModifiers::command;
constexpr KeyModifiers kShift = KeyModifiers::shift;
constexpr KeyModifiers kControl = KeyModifiers::control;
constexpr KeyModifiers kOption = KeyModifiers::option;

}  // namespace

TEST(KeyChordTest, ParsesTheTextFormAndShowsItWithSymbols) {
  struct Case {
    const char* text;
    std::optional<KeyChord> chord;
    const char* symbols;
  };
  // The order and case of the written modifiers do not matter, and the symbols come in a fixed
  // order. A plus sign ending the text is the key when only modifiers precede it, as in "cmd+",
  // but "cmd+s+" already has a key and fails. Named keys such as escape and tab parse without a
  // modifier, while "a" and "space" do not.
  const Case cases[] = {
      {"shift+cmd+p", KeyChord("p", kShift | kCommand), "⇧⌘P"},
      {"CMD+SHIFT+P", KeyChord("p", kShift | kCommand), "⇧⌘P"},
      {"command+shift+cmd+p", KeyChord("p", kShift | kCommand), "⇧⌘P"},  // a repeat is harmless
      {"ctrl+shift+tab", KeyChord("tab", kControl | kShift), "⌃⇧⇥"},
      {"control+alt+option+opt+x", KeyChord("x", kControl | kOption), "⌃⌥X"},
      {"cmd+", KeyChord("+", kCommand), "⌘+"},
      {"cmd++", KeyChord("+", kCommand), "⌘+"},
      {"+cmd+s", KeyChord("s", kCommand), "⌘S"},
      {"shift+a", KeyChord("a", kShift), "⇧A"},
      {"opt+cmd+.", KeyChord(".", kOption | kCommand), "⌥⌘."},
      {"escape", KeyChord("escape", KeyModifiers::none), "⎋"},
      {"RETURN", KeyChord("return", KeyModifiers::none), "⏎"},
      {"tab", KeyChord("tab", KeyModifiers::none), "⇥"},
      {"delete", KeyChord("delete", KeyModifiers::none), "⌫"},
      {"shift+cmd+É", KeyChord("é", kShift | kCommand), "⇧⌘É"},
      {"cmd+space", KeyChord("space", kCommand), "⌘SPACE"},  // parses; no key press gives it
      {"+", std::nullopt, ""},
      {"cmd+s+", std::nullopt, ""},
      {"cmd +s", std::nullopt, ""},
      {" cmd+s", std::nullopt, ""},
      {"cmd+s+t", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"a", std::nullopt, ""},
      {"cmd", std::nullopt, ""},
      {"cmd+shift", std::nullopt, ""},
      {"space", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    std::optional<KeyChord> chord = KeyChord::parse(c.text);
    EXPECT_EQ(chord, c.chord) << '"' << c.text << '"';
    // Rows that must fail have no symbols to compare, and an empty optional must not be
    // dereferenced.
    if (chord) {
      EXPECT_EQ(chord->symbolicString(), c.symbols) << c.text;
    }
  }
}

TEST(KeyChordTest, ChordsAreEqualByKeyAndModifiersAndServeAsKeys) {
  EXPECT_EQ(KeyChord::parse("shift+cmd+p"), KeyChord::parse("cmd+SHIFT+p"));
  EXPECT_NE(KeyChord::parse("ctrl+tab"), KeyChord::parse("ctrl+shift+tab"));
  EXPECT_NE(KeyChord::parse("cmd+s"), KeyChord::parse("ctrl+s"));

  std::unordered_set<KeyChord> chords{*KeyChord::parse("cmd+s"), *KeyChord::parse("CMD+S"),
                                      *KeyChord::parse("shift+cmd+s")};
  // The first two texts parse to the same chord, so three entries leave two. This needs equal
  // chords to have equal hashes.
  EXPECT_EQ(chords.size(), 2u);

  // The plain constructor keeps what it is given.
  KeyChord raw("P", KeyModifiers(0xFFFFFFFF));
  EXPECT_EQ(raw.key, "P");
  EXPECT_EQ(uint32_t(raw.modifiers), 0xFFFFFFFFu);
}
