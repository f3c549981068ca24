/*
 * Checks sorting and removal of repeated lines, as operations on whole texts and on lists of
 * lines. The two text helpers go through LineTransform::apply, which hands a transform the lines
 * without their breaks and puts the breaks back by position, so the tables below fix both the
 * order of the lines and the place of each break. The later tests call the sort directly to check
 * collation, first with a named locale, then with the one taken from the environment.
 */
#include "Editing/LineTransform.h"

#include <gtest/gtest.h>

#include "support/ScopedEnvironment.h"

using namespace quarn;

namespace {

// The locale is passed explicitly, since a sort without one follows the locale variables of the
// process and the expected order would then vary by machine.
std::string sortText(std::string_view text, const std::string& locale = "en") {
  return LineTransform::apply(
      [&](LineTransform::Lines lines) { return LineTransform::sorted(std::move(lines), locale); }, text);
}

std::string dedupeText(std::string_view text) {
  return LineTransform::apply([](LineTransform::Lines lines) { return LineTransform::deduplicated(std::move(lines)); },
                              text);
}

std::vector<std::string> strings(const LineTransform::Lines& lines) { return {lines.begin(), lines.end()}; }

}  // namespace

TEST(LineTransformTest, LineBreaksStayWhereTheyWere) {
  struct Case {
    const char* text;
    const char* sorted;
  };
  // Breaks belong to positions, not to lines. "c\nb\r\na" gives the lines c, b, a and the breaks
  // LF, CR LF, none; sorted, a takes the LF, b the CR LF and c ends the text. In "b\na\r" the CR
  // is part of the second line, so it moves to the front with its a and only looks like a CR LF
  // there.
  const Case cases[] = {
      {"b\nA\na\n", "A\na\nb\n"},  // equal but for case: order kept
      {"b\r\na\n", "a\r\nb\n"},    // the CR stays with the first break
      {"c\nb\r\na", "a\nb\r\nc"},  // no final break
      {"b\na\r", "a\r\nb"},        // a final CR without LF belongs to its line
      {"", ""},
      {"\n", "\n"},
      {"\r\n", "\r\n"},
      {"b\n\na\n", "\na\nb\n"},  // an empty line sorts first
      {"b\r\n\r\na\r\n", "\r\na\r\nb\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(sortText(c.text), c.sorted) << c.text;
}

TEST(LineTransformTest, FewerOrMoreLinesThanBreaks) {
  // Erasing the first line needs a list that isn't empty; both texts below have at least one line.
  auto drop = [](LineTransform::Lines lines) {
    lines.erase(lines.begin());
    return lines;
  };
  EXPECT_EQ(LineTransform::apply(drop, "a\r\nb\nc\r\n"), "b\r\nc\r\n");  // the last break stays last
  EXPECT_EQ(LineTransform::apply(drop, "a\r\n"), "\r\n");
  auto twice = [](LineTransform::Lines lines) {
    // A copy is grown because a vector must not be given iterators into itself as the range to
    // insert.
    LineTransform::Lines out = lines;
    out.insert(out.end(), lines.begin(), lines.end());
    return out;
  };
  EXPECT_EQ(LineTransform::apply(twice, "a\r\nb"), "a\r\nb\na\nb");  // missing breaks are line feeds
}

TEST(LineTransformTest, RemovesRepeatsKeepingFirstOccurrences) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // The breaks again go by position: "x\r\nx\ny\n" keeps two lines, the first with the first break
  // and the second with the last. Lines that aren't valid UTF-8 must not be compared after
  // decoding, or FF would equal a real replacement character and E8 would equal E9.
  const Case cases[] = {
      {"x\r\nx\ny\n", "x\r\ny\n"},
      {"b\na\nb\na\nc", "b\na\nc"},
      {"A\na\n", "A\na\n"},                                   // case matters
      {"x\nx\r", "x\nx\r"},                                   // a final CR is part of the line
      {"\xC3\xA9\ne\xCC\x81\n", "\xC3\xA9\n"},                // canonically equivalent spellings of é
      {"e\xCC\x81\n\xC3\xA9\n", "e\xCC\x81\n"},               // the first spelling is kept
      {"caf\xE9\ncaf\xE8\ncaf\xE9\n", "caf\xE9\ncaf\xE8\n"},  // Latin-1 lines compare by bytes
      {"\xFF\n\xEF\xBF\xBD\n", "\xFF\n\xEF\xBF\xBD\n"},       // never equal to the replacement character
      {"", ""},
      {"\n\n\n", "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(dedupeText(c.text), c.expected) << c.text;
}

TEST(LineTransformTest, SortingIsCaseInsensitiveButNotAccentBlind) {
  using Lines = std::vector<std::string>;
  // The first and last entries are the composed and decomposed spellings of one word. They rank as
  // equal, as do Ete and ete, so each pair comes out in input order.
  const std::string_view lines[] = {"\xC3\xA9t\xC3\xA9", "Ete", "ete", "apple", "Zebra", "e\xCC\x81t\xC3\xA9"};
  EXPECT_EQ(strings(LineTransform::sorted({std::begin(lines), std::end(lines)}, "en")),
            (Lines{"apple", "Ete", "ete", "\xC3\xA9t\xC3\xA9", "e\xCC\x81t\xC3\xA9", "Zebra"}));
  // Ill-formed bytes sort as replacement characters and come out unchanged.
  const std::string_view latin1[] = {"b\xE9", "a\xE9", "\xE9"};
  EXPECT_EQ(strings(LineTransform::sorted({std::begin(latin1), std::end(latin1)}, "en")),
            (Lines{"a\xE9", "b\xE9", "\xE9"}));
}

TEST(LineTransformTest, SortingFollowsTheLocale) {
  using Lines = std::vector<std::string>;
  // German collation files ä with a, while Swedish treats it as a letter of its own after z, so
  // one list tells the two locales apart.
  const std::string_view words[] = {"z", "\xC3\xA4", "a"};
  EXPECT_EQ(strings(LineTransform::sorted({std::begin(words), std::end(words)}, "de")), (Lines{"a", "\xC3\xA4", "z"}));
  EXPECT_EQ(strings(LineTransform::sorted({std::begin(words), std::end(words)}, "sv")), (Lines{"a", "z", "\xC3\xA4"}));

  quarn::test::ScopedEnvironment environment;
  environment.set("LC_ALL", "sv_SE.UTF-8");
  EXPECT_EQ(strings(LineTransform::sorted({std::begin(words), std::end(words)})), (Lines{"a", "z", "\xC3\xA4"}));
}

TEST(LineTransformTest, TheCollationLocaleComesFromTheEnvironment) {
  struct Case {
    std::optional<std::string> all, collate, lang;
    const char* expected;
  };
  // The first variable of the three that is set and not empty decides, and its encoding and
  // modifier are cut off. C and POSIX give an empty name and end the search: with LC_ALL at POSIX,
  // the French LANG is not consulted.
  const Case cases[] = {
      {"de_DE.UTF-8@euro", "sv_SE", "fr_FR", "de_DE"},
      {std::nullopt, "sv_SE.UTF-8", "fr_FR", "sv_SE"},
      {"", std::nullopt, "fr_FR.UTF-8", "fr_FR"},
      {std::nullopt, std::nullopt, "C.UTF-8", ""},
      {"POSIX", std::nullopt, "fr_FR", ""},
      {std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    quarn::test::ScopedEnvironment environment;
    environment.set("LC_ALL", c.all);
    environment.set("LC_COLLATE", c.collate);
    environment.set("LANG", c.lang);
    EXPECT_EQ(LineTransform::currentCollationLocale(), c.expected);
  }
}
