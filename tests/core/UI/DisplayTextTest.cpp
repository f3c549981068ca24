/*
 * Checks two text helpers with tables of input and expected output: one shortens text to a number
 * of visible characters, the other writes byte counts in decimal units.
 */
#include "UI/DisplayText.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(DisplayTextTest, TruncatesWholeCharactersAndAddsAnEllipsis) {
  struct Case {
    const char* text;
    int64_t max;
    const char* expected;
  };
  // The ellipsis comes on top of the maximum, and only when something was cut. A negative maximum
  // acts like 0. In the last row \r\n is one character, so "line" plus the break makes exactly 5.
  const Case cases[] = {
      {"report.csv", 10, "report.csv"},
      {"report.csv", 20, "report.csv"},
      {"report.csv", 6, "report\u2026"},
      {"report.csv", 0, "\u2026"},
      {"report.csv", -3, "\u2026"},
      {"", 0, ""},
      {"", -1, ""},
      // Characters, not bytes: é as one code point and as e plus a combining accent, a flag of two
      // regional indicators, a family joined by zero-width joiners.
      {"caf\u00e9s", 4, "caf\u00e9\u2026"},
      {"cafe\u0301s", 4, "cafe\u0301\u2026"},
      {"cafe\u0301", 4, "cafe\u0301"},
      {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 1, "\U0001F1E9\U0001F1EA\u2026"},
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467x", 1, "\U0001F468\u200D\U0001F469\u200D\U0001F467\u2026"},
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1, "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
      {"line\r\nnext", 5, "line\r\n\u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(DisplayText::truncated(c.text, c.max), c.expected) << c.text << " " << c.max;
}

TEST(DisplayTextTest, FileSizesUseDecimalUnits) {
  struct Case {
    int64_t bytes;
    const char* expected;
  };
  // KB shows no decimals, MB up to one and larger units up to two, without trailing zeros.
  // Rounding can move a value up a unit: 999,500 bytes would round to 1000 KB and becomes 1 MB.
  const Case cases[] = {
      {0, "Zero KB"},
      {-5, "Zero KB"},
      {1, "1 byte"},
      {999, "999 bytes"},
      {1'000, "1 KB"},
      {1'499, "1 KB"},
      {1'500, "2 KB"},
      {999'499, "999 KB"},
      {999'500, "1 MB"},
      {1'250'000, "1.3 MB"},
      {268'435'456, "268.4 MB"},
      {268'435'457, "268.4 MB"},
      {999'960'000, "1 GB"},
      {1'234'567'890, "1.23 GB"},
      {50'000'000'000, "50 GB"},
      {2'500'000'000'000, "2.5 TB"},
      {INT64_MAX, "9.22 EB"},
  };
  for (const Case& c : cases) EXPECT_EQ(DisplayText::fileSize(c.bytes), c.expected) << c.bytes;
}
