#include "Edits/IntralineDiff.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(IntralineDiffTest, TheDifferingMiddleInCharacters) {
  struct Case {
    const char* old;
    const char* now;
    CharacterRange oldRange;
    CharacterRange newRange;
  };
  const Case cases[] = {
      {"abc", "abc", {3, 3}, {3, 3}},
      {"abcabc", "abc", {3, 6}, {3, 3}},  // the suffix may not reach back into the prefix
      {"ab", "aXb", {1, 1}, {1, 2}},
      {"", "new", {0, 0}, {0, 3}},
      {"old", "", {0, 3}, {0, 0}},
      {"let x = 1;", "let y = 1;", {4, 5}, {4, 5}},
      // A family emoji of seven scalars and a flag of two are one character each.
      {"a\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466b", "a\U0001F1EB\U0001F1F7b", {1, 2}, {1, 2}},
      // Differing only in the second scalar of one character still marks that whole character.
      {"x\U0001F1EB\U0001F1F7y", "x\U0001F1EB\U0001F1EAy", {1, 2}, {1, 2}},
      // "é" precomposed and as "e" with a combining accent are the same character.
      {"caf\u00E9!", "cafe\u0301!", {5, 5}, {5, 5}},
      {"na\u00EFve", "naive", {2, 3}, {2, 3}},
      // Carriage return and line feed make one character.
      {"a\r\nb", "a\rb", {1, 2}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.old) + " / " + c.now);
    const IntralineDiff::Change change = IntralineDiff::change(c.old, c.now);
    EXPECT_EQ(change.oldRange, c.oldRange);
    EXPECT_EQ(change.newRange, c.newRange);
  }
}
