#include "Commands/FuzzyMatch.h"

#include <gtest/gtest.h>

#include <optional>

using namespace quarn;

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

}  // namespace
