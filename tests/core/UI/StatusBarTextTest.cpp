/*
 * Checks how the two status bar labels are put together from facts that arrive one at a time. Each
 * setter supplies one fact, and documentLabel() and positionLabel() show what is known so far, so
 * the tests call setters in the order a load might and read the label after each step. Two further
 * tests cover digit grouping, which the labels show as well, and how the locale for it is picked
 * from the environment.
 */
#include "UI/StatusBarText.h"

#include <gtest/gtest.h>

#include <functional>

#include "UI/DisplayText.h"
#include "support/ScopedEnvironment.h"

using namespace quarn;

// Until setDocument() has run the label is nullopt, which is what keeps the start hint in place.
// After that the parts are joined in a fixed order: name, size, line count, matches.
TEST(StatusBarTextTest, DocumentLabelFollowsIndexingAndFilter) {
  StatusBarText text("en_US.UTF-8");
  EXPECT_EQ(text.documentLabel(), std::nullopt);
  // Counts before a document is set do not replace the start hint.
  text.setLineCount(12, true);
  text.setFilterMatches(FilterReadout{3, true});
  EXPECT_EQ(text.documentLabel(), std::nullopt);

  text.setDocument("big.log", "2.1 GB");
  EXPECT_EQ(text.documentLabel(), "big.log — 2.1 GB — Indexing… 0 lines");
  // The second argument says whether the count is final. The same 120,000 reads as progress with
  // false and as the total with true, so the flag alone switches the wording.
  text.setLineCount(120'000, false);
  EXPECT_EQ(text.documentLabel(), "big.log — 2.1 GB — Indexing… 120,000 lines");
  text.setLineCount(120'000, true);
  EXPECT_EQ(text.documentLabel(), "big.log — 2.1 GB — 120,000 lines");

  // An unfinished filter ends in an ellipsis and a finished one does not: 42 may still grow, while
  // 4,200 is the result.
  text.setFilterMatches(FilterReadout{42, false});
  EXPECT_EQ(text.documentLabel(), "big.log — 2.1 GB — 120,000 lines — 42 matching…");
  text.setFilterMatches(FilterReadout{4'200, true});
  EXPECT_EQ(text.documentLabel(), "big.log — 2.1 GB — 120,000 lines — 4,200 matching");
  text.setFilterMatches(std::nullopt);
  EXPECT_EQ(text.documentLabel(), "big.log — 2.1 GB — 120,000 lines");

  // A new document starts over as indexing and drops the filter; an empty size goes with its
  // separator.
  text.setFilterMatches(FilterReadout{1, true});
  text.setDocument("Untitled", "");
  EXPECT_EQ(text.documentLabel(), "Untitled — Indexing… 0 lines");
  // The size can arrive after the document and still takes its place between the name and the line
  // count.
  text.setFileSizeText("1 byte");
  text.setLineCount(1, true);
  EXPECT_EQ(text.documentLabel(), "Untitled — 1 byte — 1 line");
}

TEST(StatusBarTextTest, OneLineIsSingularWhileIndexingAndAfter) {
  struct Case {
    int64_t lines;
    bool indexed;
    const char* label;
  };
  // Only exactly 1 is singular. 0 and 1,001 take the plural, so neither a test for less than 2 nor
  // one on the last digit would do.
  const Case cases[] = {
      {0, true, "a.txt — 2 KB — 0 lines"},
      {1, true, "a.txt — 2 KB — 1 line"},
      {1, false, "a.txt — 2 KB — Indexing… 1 line"},
      {2, false, "a.txt — 2 KB — Indexing… 2 lines"},
      {1'001, true, "a.txt — 2 KB — 1,001 lines"},
  };
  for (const Case& c : cases) {
    StatusBarText text("en_US.UTF-8");
    text.setDocument("a.txt", "2 KB");
    text.setLineCount(c.lines, c.indexed);
    EXPECT_EQ(text.documentLabel(), c.label) << c.lines;
  }
}

// An index that stopped short no longer reads as indexing, and keys that wait for the index say
// why for as long as they wait.
TEST(StatusBarTextTest, AStoppedIndexAndEditsWaitingForTheIndexSayWhatHappens) {
  struct Case {
    const char* name;
    // The steps run on top of the same start, big.log at 120,000 lines and still indexing, so the
    // label shows what the steps changed.
    std::function<void(StatusBarText&)> steps;
    const char* label;
  };
  const Case cases[] = {
      {"stopped", [](StatusBarText& text) { text.setIndexStopped(); },
       "big.log — 2.1 GB — Indexing stopped at 120,000 lines"},
      {"edits wait", [](StatusBarText& text) { text.setEditingWaitsForIndex(); },
       "big.log — 2.1 GB — Indexing… 120,000 lines — Editing starts when indexing finishes"},
      {"edits wait, filter on",
       [](StatusBarText& text) {
         text.setEditingWaitsForIndex();
         // The filter does not displace the waiting notice: both show, the notice first.
         text.setFilterMatches(FilterReadout{42, false});
       },
       "big.log — 2.1 GB — Indexing… 120,000 lines — Editing starts when indexing finishes — 42 matching…"},
      {"edits waited, then the index finished",
       [](StatusBarText& text) {
         text.setEditingWaitsForIndex();
         // A final count ends the wait by itself; nothing else is called to clear the notice.
         text.setLineCount(130'000, true);
       },
       "big.log — 2.1 GB — 130,000 lines"},
      {"edits waited, then the index stopped",
       [](StatusBarText& text) {
         text.setEditingWaitsForIndex();
         // The notice promises editing when indexing finishes, which a stopped index will not do,
         // so stopping drops it too.
         text.setIndexStopped();
       },
       "big.log — 2.1 GB — Indexing stopped at 120,000 lines"},
      {"a new document starts over",
       [](StatusBarText& text) {
         text.setIndexStopped();
         text.setEditingWaitsForIndex();
         // Both the stopped state and the wait belong to the old document. If either survived this
         // call, the label would describe the wrong file.
         text.setDocument("next.log", "1 KB");
       },
       "next.log — 1 KB — Indexing… 0 lines"},
  };
  for (const Case& c : cases) {
    StatusBarText text("en_US.UTF-8");
    text.setDocument("big.log", "2.1 GB");
    text.setLineCount(120'000, false);
    c.steps(text);
    EXPECT_EQ(text.documentLabel(), c.label) << c.name;
  }
}

TEST(StatusBarTextTest, PositionLabelJoinsPositionAndOffset) {
  StatusBarText text("en_US");
  EXPECT_EQ(text.positionLabel(), "");
  text.setByteOffset(255);
  EXPECT_EQ(text.positionLabel(), "0xFF · 255");
  text.setPositionText("Ln 3 · Col 7");
  EXPECT_EQ(text.positionLabel(), "Ln 3 · Col 7   0xFF · 255");
  // Larger than 2,147,483,647, the limit of a signed 32-bit int, so the offset needs a wider type.
  // Only the decimal form is grouped.
  text.setByteOffset(3'000'000'000);
  EXPECT_EQ(text.positionLabel(), "Ln 3 · Col 7   0xB2D05E00 · 3,000,000,000");
  // Offset 0 is the first byte, a real position, and has to show. It takes nullopt to remove the
  // offset.
  text.setByteOffset(0);
  EXPECT_EQ(text.positionLabel(), "Ln 3 · Col 7   0x0 · 0");
  text.setByteOffset(std::nullopt);
  EXPECT_EQ(text.positionLabel(), "Ln 3 · Col 7");
  text.setPositionText("");
  EXPECT_EQ(text.positionLabel(), "");

  // Waiting for the last line, the position says where the view is going.
  text.setPositionText("Row 3,900,000");
  text.setByteOffset(7);
  // The notice hides the position and the offset but does not overwrite them, so clearing the flag
  // brings the same text back.
  text.setGoingToEnd(true);
  EXPECT_EQ(text.positionLabel(), "Going to the end…");
  text.setGoingToEnd(false);
  EXPECT_EQ(text.positionLabel(), "Row 3,900,000   0x7 · 7");
  // The same for a line asked for by number, counted from 1 as the user typed it.
  text.setGoingToLine(94'999'999);
  EXPECT_EQ(text.positionLabel(), "Going to line 95,000,000…");
  // With a line pending as well, the end takes precedence. Both are then cleared, and the stored
  // position shows again.
  text.setGoingToEnd(true);
  EXPECT_EQ(text.positionLabel(), "Going to the end…");
  text.setGoingToEnd(false);
  text.setGoingToLine(std::nullopt);
  EXPECT_EQ(text.positionLabel(), "Row 3,900,000   0x7 · 7");
}

TEST(StatusBarTextTest, NumbersAreGroupedForTheLocale) {
  struct Case {
    std::string_view locale;
    int64_t value;
    std::string_view shown;
  };
  // The separator and the group sizes both depend on the locale. Hindi groups the last three
  // digits and then pairs, so 12345678 becomes 1,23,45,678, and French uses the narrow no-break
  // space U+202F. A minus sign is not counted as a digit, and 999 is too short for a separator.
  const Case cases[] = {
      {"en_US.UTF-8", 1'234'567, "1,234,567"},
      {"de_DE.UTF-8", 1'234'567, "1.234.567"},
      {"de_CH", 1'234'567, "1’234’567"},
      {"fr_FR.UTF-8@euro", 1'234'567, "1\u202f234\u202f567"},
      {"hi_IN", 12'345'678, "1,23,45,678"},
      {"C", 1'234'567, "1,234,567"},
      {"", 1'234'567, "1,234,567"},
      {"en_US", 999, "999"},
      {"en_US", -1'000, "-1,000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DisplayText::grouped(c.value, c.locale), c.shown) << c.locale;
  }
}

TEST(StatusBarTextTest, NumberLocaleComesFromTheEnvironment) {
  test::ScopedEnvironment environment;
  // LC_ALL outranks the other two, so a value left over from the machine running the test would
  // decide every answer below.
  environment.set("LC_ALL", std::nullopt);
  environment.set("LC_NUMERIC", "de_DE.UTF-8");
  environment.set("LANG", "en_GB.UTF-8");
  EXPECT_EQ(DisplayText::numberLocale(), "de_DE.UTF-8");
  environment.set("LC_NUMERIC", "");
  EXPECT_EQ(DisplayText::numberLocale(), "en_GB.UTF-8");
  // LANG is still set at this point, so the result shows that LC_ALL wins over it.
  environment.set("LC_ALL", "fr_FR.UTF-8");
  EXPECT_EQ(DisplayText::numberLocale(), "fr_FR.UTF-8");
}
