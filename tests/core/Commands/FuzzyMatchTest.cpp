#include "Commands/FuzzyMatch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/CommandSupport.h"

using namespace quarn;
using quarn::test::ids;

namespace {

TEST(FuzzyMatchTest, ScoresInOrderMatchesWithAdjacencyWordStartsAndLength) {
  struct Case {
    const char* query;
    const char* candidate;
    std::optional<int64_t> expected;
  };
  const Case cases[] = {
      {"sa", "Save", 10},
      {"sa", "Save As\u2026", 10},
      {"pal", "Command Palette\u2026", 15},  // 3 + 1, then 5 + 1 twice, minus 16 / 10
      {"cp", "Command Palette\u2026", 7},
      {"ss", "Save", std::nullopt},
      {"", "anything", 0},
      {"", "", 0},
      {"a", "", std::nullopt},
      {"SAVE", "save", 22},       // case-insensitive both ways
      {"b", "1b", 4},             // after a digit
      {"b", "ab", 1},             // after a letter
      {"b", "\u00E9b", 1},        // after a letter outside ASCII
      {"b", "\u2026b", 4},        // after punctuation outside ASCII
      {"ab", "a_xb", 1 + 3 + 1},  // the first occurrence is taken, no better alignment searched
      {"aa", "a", std::nullopt},
      {"x", "0123456789x", 4 - 1},            // eleven characters cost 1
      {"\u00C9", "e\u0301cole", 4},           // upper-case query, decomposed candidate
      {"e\u0301", "\u00C9t\u00E9", 4},        // decomposed query, composed candidate
      {"e", "\u00E9", std::nullopt},          // an accented letter is not its base letter
      {"\u212A", "kit", 4},                   // the Kelvin sign lower-cases to k
      {"k", "\u212Ait", 4},                   // and k finds it
      {"ab", "a\r\nb", 1 + 3 + 1 + 3},        // CR LF is one character, not a letter
      {"\U0001F600x", "\U0001F600x", 4 + 9},  // an emoji is one character, not a letter
      {"src/main", "src/app/main.cpp", 4 + 6 + 6 + 6 + 4 + 6 + 6 + 6 - 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FuzzyMatch::score(c.query, c.candidate), c.expected) << c.query << " / " << c.candidate;
  }
}

TEST(FuzzyMatchTest, APreparedQueryScoresLikeTheFunction) {
  const FuzzyMatch::Scorer scorer("mod");
  for (const char* candidate : {"Model/Document.h", "mode", "MOD", "m\u00F6d", "x", "M\u00F8del/d.h"}) {
    EXPECT_EQ(scorer(candidate), FuzzyMatch::score("mod", candidate)) << candidate;
  }
}

Command titled(const char* id, const char* title) { return Command{.id = id, .title = title}; }

TEST(FuzzyMatchTest, RankScoresTheQueryAsTypedAndKeepsTheOrderOfEqualScores) {
  Command dynamic = titled("view.wrap", "Wrap");
  dynamic.dynamicTitle = [] { return std::string("Disable Soft Wrap"); };
  const std::vector<Command> commands = {titled("file.saveAs", "Save As\u2026"), titled("file.close", "Close"),
                                         titled("file.save", "Save"),
                                         titled("command.palette", "Command Palette\u2026"), dynamic};
  struct Case {
    const char* query;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"", {"file.saveAs", "file.close", "file.save", "command.palette", "view.wrap"}},
      {" \t ", {"file.saveAs", "file.close", "file.save", "command.palette", "view.wrap"}},
      {"sa", {"file.saveAs", "file.save", "view.wrap"}},  // 10, 10 in input order, then 6
      {"save ", {"file.saveAs"}},                         // the trailing space must match too
      {" pal", {"command.palette"}},                      // and so must a leading one
      {"pal", {"command.palette"}},
      {"soft", {"view.wrap"}},  // the dynamic title, not the static one
      {"wrap", {"view.wrap"}},
      {"cl", {"file.close", "command.palette"}},
      {"zz", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(FuzzyMatch::rank(commands, c.query)), c.expected) << '"' << c.query << '"';

  // Best first.
  EXPECT_EQ(ids(FuzzyMatch::rank({titled("a", "Go to Line"), titled("b", "Toggle")}, "to")),
            (std::vector<std::string>{"b", "a"}));
}

TEST(FuzzyMatchTest, ANamingMatchBeginsTheTextOrOneOfItsWords) {
  struct Case {
    const char* query;
    const char* candidate;
    bool expected;
  };
  const Case cases[] = {
      {"com", "Command Palette\u2026", true},
      {"pal", "Command Palette\u2026", true},
      {"  PAL\t", "Command Palette\u2026", true},  // trimmed, case-insensitive
      {"mand", "Command Palette\u2026", false},
      {"cp", "Command Palette\u2026", false},
      {"go to", "Go to Line\u2026", true},  // the whole text may be named across words
      {"to l", "Go to Line\u2026", false},  // a word never holds a space
      {"line", "go-to-line", true},         // punctuation separates words
      {"utf", "Reopen as UTF-8", true},
      {"8", "Reopen as UTF-8", true},
      {"64", "Decode Base64", false},  // digits belong to the word
      {"base64", "Decode Base64", true},
      {"\u00C9", "\u00E9cole", true},   // lower-cased by Unicode
      {"e", "\u00E9cole", false},       // an accented letter is not its base letter
      {"e\u0301", "\u00C9cole", true},  // canonically equal
      {"q", "x q\u0303", false},        // a prefix ends at a character's end
      {"", "Save", false},
      {"   ", "Save", false},
      {"save", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FuzzyMatch::isNamingMatch(c.query, c.candidate), c.expected) << c.query << " / " << c.candidate;
  }
}

}  // namespace
