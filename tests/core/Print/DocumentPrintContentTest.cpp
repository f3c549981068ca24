/*
 * Checks what goes on each printed page of a text document: which lines, with which numbers,
 * footer and gutter width. Line ranges are half-open and count from 0, while printed numbers count
 * from 1. The content is built over a buffer and clamps its range to it; a paginator made from it
 * then says which lines belong to the page asked for. Print settings can change the range through
 * scopeResolver, and shouldProceed can stop the job once the number of pages is known. The content
 * does not keep the buffer alive, so the case of a document that has gone is covered too.
 */
#include "Print/DocumentPrintContent.h"

#include <gtest/gtest.h>

#include <string>

#include "Encoding/UnicodeCharacters.h"
#include "support/TestBuffers.h"

using namespace quarn;
using namespace quarn::test;

namespace {

using Range = HalfOpenRange<int64_t>;

std::string numberedLines(int64_t count) {
  std::string text;
  for (int64_t line = 1; line <= count; ++line) text += "line " + std::to_string(line) + "\n";
  return text;
}

// Joins number and text with a bar, so a row without a number begins with the bar itself.
std::vector<std::string> texts(const DocumentPrintContent::Page& page) {
  std::vector<std::string> result;
  for (const auto& row : page.rows) result.push_back(row.number + "|" + row.text);
  return result;
}

}  // namespace

TEST(DocumentPrintContentTest, RangesAreClampedToTheDocument) {
  struct Case {
    Range requested;
    int64_t lineCount;
    Range expected;
  };
  // Both ends are brought into the document, and a lower end beyond the upper one is pulled down
  // to it: {7, 3} becomes the empty {3, 3}. A range wholly past the end becomes empty at the line
  // count, and a negative count is treated as zero.
  const Case cases[] = {
      {{2, 5}, 10, {2, 5}}, {{-4, 5}, 10, {0, 5}}, {{8, 50}, 10, {8, 10}}, {{12, 50}, 10, {10, 10}},
      {{7, 3}, 10, {3, 3}}, {{0, 5}, 0, {0, 0}},   {{3, 5}, -1, {0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(clampedPrintRange(c.requested, c.lineCount), c.expected)
        << c.requested.lower << ".." << c.requested.upper << " of " << c.lineCount;

  auto buffer = openIndexed(numberedLines(10));
  EXPECT_EQ(DocumentPrintContent(buffer, {8, 40}, true, "a").lineRange(), (Range{8, 10}));
  // An expired buffer counts as having no lines, which clamps the range to {0, 0}.
  EXPECT_EQ(DocumentPrintContent(std::weak_ptr<const TextBuffer>(), {8, 40}, true, "a").lineRange(), (Range{0, 0}));
}

TEST(DocumentPrintContentTest, PagesCarryTheirLinesNumbersAndFooter) {
  auto buffer = openIndexed(numberedLines(100));
  DocumentPrintContent content(buffer, {0, 100}, true, "log.txt");
  const PrintPaginator paginator = content.paginator(792, 15);
  ASSERT_EQ(paginator.totalPages(), 3);

  auto first = content.page(0, paginator);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->footer, "Page 1 of 3");
  ASSERT_EQ(first->rows.size(), 49u);
  EXPECT_EQ(first->rows.front(), (DocumentPrintContent::Row{"1", "line 1"}));
  auto last = content.page(2, paginator);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->footer, "Page 3 of 3");
  EXPECT_EQ(texts(*last), (std::vector<std::string>{"99|line 99", "100|line 100"}));
  // Valid page indexes here are 0 to 2; one outside them gives no page at all rather than an empty
  // one.
  EXPECT_FALSE(content.page(3, paginator));
  EXPECT_FALSE(content.page(-1, paginator));

  // A range that does not start at the top numbers its lines as the document does.
  DocumentPrintContent middle(buffer, {40, 42}, false, "log.txt");
  // Indexes 40 and 41 are the lines that read 41 and 42. Numbers are switched off for this
  // content, so the part before the bar is empty.
  auto only = middle.page(0, middle.paginator(792, 15));
  ASSERT_TRUE(only);
  EXPECT_EQ(texts(*only), (std::vector<std::string>{"|line 41", "|line 42"}));
  EXPECT_EQ(only->footer, "Page 1 of 1");
}

TEST(DocumentPrintContentTest, NothingToPrintIsOnePageAndAGoneDocumentKeepsHeaderAndFooterOnly) {
  auto empty = openIndexed("");
  DocumentPrintContent none(empty, {0, 0}, true, "empty.txt");
  auto page = none.page(0, none.paginator(792, 15));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->footer, "Page 1 of 1");
  EXPECT_TRUE(page->rows.empty());

  auto buffer = openIndexed(numberedLines(10));
  DocumentPrintContent content(buffer, {0, 10}, true, "gone.txt");
  content.scopeResolver = [](PrintScope) { return Range{0, 3}; };
  // This was the last owner. The resolver set above would return {0, 3}, so a range still at {0,
  // 10} after the next call shows that the new settings were not applied.
  buffer.reset();
  content.syncFromPrintSettings({PrintScope::selection, false});
  // Nothing follows the settings once the document is gone.
  EXPECT_EQ(content.lineRange(), (Range{0, 10}));
  EXPECT_EQ(content.currentScope(), PrintScope::currentPage);
  auto gone = content.page(0, content.paginator(792, 15));
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->footer, "Page 1 of 1");
  // The range still spans ten lines, but their text can no longer be fetched, so the page comes
  // back without rows instead of failing.
  EXPECT_TRUE(gone->rows.empty());
}

TEST(DocumentPrintContentTest, SettingsResolveTheScopeAgainAndTheQuestionCanEndTheJob) {
  auto buffer = openIndexed(numberedLines(2000));
  DocumentPrintContent content(buffer, {10, 20}, true, "big.log");
  std::vector<PrintScope> resolved;
  // Both answers go beyond the 2,000 lines on purpose, one past the end and the other before the
  // start, so the content has to clamp them itself.
  content.scopeResolver = [&](PrintScope scope) {
    resolved.push_back(scope);
    return scope == PrintScope::wholeDocument ? Range{0, 5000} : Range{-3, 4};
  };
  std::vector<std::pair<PrintScope, int64_t>> asked;
  bool allow = false;
  // Captures allow by reference, so the same callback first refuses and later agrees.
  content.shouldProceed = [&](PrintScope scope, int64_t pages) {
    asked.emplace_back(scope, pages);
    return allow;
  };

  // Without a resolver of its own the settings change nothing.
  DocumentPrintContent unresolved(buffer, {10, 20}, true, "big.log");
  unresolved.syncFromPrintSettings({PrintScope::wholeDocument, false});
  EXPECT_EQ(unresolved.lineRange(), (Range{10, 20}));
  EXPECT_TRUE(unresolved.showLineNumbers());

  content.syncFromPrintSettings({PrintScope::wholeDocument, false});
  EXPECT_EQ(content.currentScope(), PrintScope::wholeDocument);
  EXPECT_FALSE(content.showLineNumbers());
  // The resolver's range is never trusted past the document.
  EXPECT_EQ(content.lineRange(), (Range{0, 2000}));
  // A refusal gives nullopt and not 0, so it can be told apart from a page count.
  EXPECT_EQ(content.pagesToPrint(792, 15), std::nullopt);
  allow = true;
  // 2,000 lines at 49 a page fill 40 pages and leave 40 lines for a 41st. The question is put
  // again on this call, as the two entries in asked show.
  EXPECT_EQ(content.pagesToPrint(792, 15), 41);
  EXPECT_EQ(asked, (std::vector<std::pair<PrintScope, int64_t>>{{PrintScope::wholeDocument, 41},
                                                                {PrintScope::wholeDocument, 41}}));
  content.syncFromPrintSettings({PrintScope::currentPage, true});
  EXPECT_EQ(content.lineRange(), (Range{0, 4}));
  // One entry for each change of settings: counting pages uses the range already resolved and does
  // not call the resolver again.
  EXPECT_EQ(resolved, (std::vector<PrintScope>{PrintScope::wholeDocument, PrintScope::currentPage}));
}

TEST(DocumentPrintContentTest, TheGutterFitsTheLargestNumberPrinted) {
  auto buffer = openIndexed(numberedLines(10000));
  struct Case {
    Range lines;
    bool numbers;
    double width;
  };
  // The upper end is exclusive and counts from 0, which makes it equal to the largest number
  // printed. Up to 9,999 takes four digits, 7 * 4 + 12 = 40, and one line more takes five, 47. An
  // empty range still gets room for one digit, and without numbers the width is 0.
  const Case cases[] = {
      {{9990, 9999}, true, 7 * 4 + 12}, {{9990, 10000}, true, 7 * 5 + 12}, {{0, 0}, true, 7 * 1 + 12},
      {{0, 9}, true, 7 * 1 + 12},       {{0, 10}, true, 7 * 2 + 12},       {{9990, 10000}, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DocumentPrintContent(buffer, c.lines, c.numbers, "n").gutterWidth(7), c.width) << c.lines.upper;
}

TEST(DocumentPrintContentTest, LongLinesPrintTheirFirstTwoThousandCharacters) {
  std::string digits;
  while (digits.size() < 5000) digits += "0123456789";
  // Characters, not bytes: an accent on its own code point belongs to the letter before it.
  std::string accented;
  // Each of these characters is 3 bytes, one for the letter and two for the accent, so 2,000 of
  // them are 6,000 bytes. A cut made at 2,000 bytes would split the 667th character.
  for (int i = 0; i < 2500; ++i) accented += "e\u0301";
  auto buffer = openIndexed(digits + "\n" + accented + "\nshort\n");
  DocumentPrintContent content(buffer, {0, 3}, true, "wide.txt");
  auto page = content.page(0, content.paginator(792, 15));
  ASSERT_TRUE(page);
  ASSERT_EQ(page->rows.size(), 3u);
  // The line has 5,000 characters of one byte each; the rest is dropped and does not wrap into
  // further rows, since the page has three rows for three lines.
  EXPECT_EQ(page->rows[0].text, digits.substr(0, 2000));
  EXPECT_EQ(UnicodeCharacters::count(page->rows[1].text), 2000u);
  EXPECT_EQ(page->rows[1].text, accented.substr(0, 2000 * 3));
  EXPECT_EQ(page->rows[2].text, "short");
}
