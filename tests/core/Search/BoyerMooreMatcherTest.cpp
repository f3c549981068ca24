/*
 * Runs a table of patterns and slices through the matcher's containment test, with and without
 * case, and checks the form in which the pattern is kept.
 */
#include "Search/BoyerMooreMatcher.h"

#include <gtest/gtest.h>

#include <string>

#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

TEST(BoyerMooreMatcherTest, ContainsFoldsOnlyASCIILetters) {
  struct Case {
    std::string pattern;
    bool caseSensitive;
    std::string slice;
    bool contained;
  };
  // '[' and '{' differ by 0x20, just as 'A' and 'a' do, so folding that ignored the letter range
  // would match them. The literals are split because a hex escape would otherwise take the
  // following B or b as another digit.
  const Case cases[] = {
      {"", true, "", true},
      {"", false, "anything", true},
      {"abc", true, "ab", false},
      {"Hello", false, "say HELLO", true},
      {"Hello", false, "say hello", true},
      {"Hello", true, "say hello", false},
      // Only A-Z fold: the bytes of a non-ASCII letter must match exactly.
      {"\xC3\x84"
       "B",
       false,
       "\xC3\x84"
       "b",
       true},
      {"\xC3\x84"
       "B",
       false,
       "\xC3\xA4"
       "B",
       false},
      {"\xC3\x89", false, "\xC3\xA9", false},
      {"[", false, "{", false},
      {"needle", true, "needle", true},
      {"needle", true, "needl", false},
  };
  for (const Case& c : cases) {
    BoyerMooreMatcher matcher(toBytes(c.pattern), c.caseSensitive);
    EXPECT_EQ(matcher.contains(toBytes(c.slice)), c.contained) << c.pattern << " in " << c.slice;
  }
  // Ignoring case stores the pattern in lower case; otherwise its bytes stay as given.
  EXPECT_EQ(BoyerMooreMatcher(toBytes("AbC"), false).pattern(), toBytes("abc"));
  EXPECT_EQ(BoyerMooreMatcher(toBytes("AbC"), true).pattern(), toBytes("AbC"));
}
