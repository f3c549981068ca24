/*
 * Prints small documents to a PDF in a temporary directory, then reads the pages back as text and
 * as words with positions in points. A test opens a buffer, makes a printer, measures the font on
 * that same printer and passes content, settings, device and metrics to the static print call. The
 * printers share one output path, so a later job replaces the earlier file, and a test has to read
 * what it needs before it prints again. The expected page counts and positions follow from the
 * sheet size, the line height and the character width.
 */
#include "ui/Print/DocumentPrintView.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QPageSize>
#include <QPrinter>
#include <algorithm>
#include <memory>

#include "support/PdfText.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

namespace {

using Range = HalfOpenRange<int64_t>;
constexpr auto kPrinted = DocumentPrintView::Outcome::printed;

// Lines "row 0001", "row 0002", ... so that no line's text is part of another's.
std::string rows(int64_t count, const char* prefix = "row ") {
  std::string text;
  for (int64_t line = 1; line <= count; ++line) {
    std::string number = std::to_string(line);
    // Pads to four digits: 7 becomes "0007", while 10000 stays as it is. The size test comes
    // before the subtraction because the sizes are unsigned, and 4 - 5 would wrap to a huge count.
    text += prefix + std::string(number.size() < 4 ? 4 - number.size() : 0, '0') + number + "\n";
  }
  return text;
}

class DocumentPrintViewTest : public ::testing::Test {
 protected:
  // A PDF printer whose page rectangle is the whole sheet.
  std::unique_ptr<QPrinter> printer(const QPageSize& size = QPageSize(QPageSize::Letter)) {
    auto result = std::make_unique<QPrinter>(QPrinter::HighResolution);
    result->setOutputFormat(QPrinter::PdfFormat);
    result->setOutputFileName(QString::fromStdString(pdf.string()));
    result->setPageSize(size);
    // With the full page in use, positions start at the corner of the paper, so the tests can
    // expect a word at x = 0 and a footer just above 792.
    result->setFullPage(true);
    return result;
  }
  static QFont mono(double points) {
    QFont font("DejaVu Sans Mono");
    font.setPointSizeF(points);
    return font;
  }
  // The job prints the scope's lines with its resolver, as the window's does.
  static DocumentPrintContent content(const std::shared_ptr<PieceTableBuffer>& buffer, Range lines,
                                      const std::string& name = "notes.txt") {
    DocumentPrintContent result(buffer, lines, true, name);
    // The resolver ignores the scope it is asked for, so the scope named in a test's settings does
    // not change which lines are printed.
    result.scopeResolver = [lines](PrintScope) { return lines; };
    return result;
  }
  static bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  // Must stay declared before pdf, whose initializer reads it; members are initialised in
  // declaration order.
  TempDir dir;
  std::filesystem::path pdf = dir / "out.pdf";
};

TEST_F(DocumentPrintViewTest, AWholeDocumentPrintsPageByPageWithHeaderAndFooter) {
  auto buffer = openIndexed(rows(100));
  auto device = printer();
  EXPECT_EQ(DocumentPrintView::pageSize(*device), QSizeF(612, 792));
  PrintMetrics metrics = PrintMetrics::measured(mono(10), *device);
  // A fixed height keeps the page breaks independent of the font's own line spacing. A page then
  // takes 49 lines, 735 of its 792 points, and 100 lines split into 49, 49 and 2.
  metrics.lineHeight = 15;
  DocumentPrintContent job = content(buffer, {0, 100});
  ASSERT_EQ(DocumentPrintView::print(job, {PrintScope::wholeDocument, true}, *device, metrics), kPrinted);

  ASSERT_EQ(pdfPageCount(pdf), 3);
  const std::string first = pdfPageText(pdf, 1);
  for (const char* part : {"notes.txt", "row 0001", "row 0049", "Page 1 of 3"})
    EXPECT_TRUE(contains(first, part)) << part;
  EXPECT_FALSE(contains(first, "row 0050"));
  const std::string last = pdfPageText(pdf, 3);
  for (const char* part : {"notes.txt", "row 0099", "row 0100", "Page 3 of 3"})
    EXPECT_TRUE(contains(last, part)) << part;
  EXPECT_FALSE(contains(last, "row 0098"));

  // The header's name at the top, the footer centred at the foot, in points of the page.
  const std::vector<PdfWord> words = pdfPageWords(pdf, 3);
  // A missing word is recorded as a failure and yields an empty PdfWord, so the checks go on
  // without reading past the end of the list.
  auto word = [&](const std::string& text) {
    auto found = std::find_if(words.begin(), words.end(), [&](const PdfWord& w) { return w.text == text; });
    EXPECT_NE(found, words.end()) << text;
    return found == words.end() ? PdfWord{} : *found;
  };
  EXPECT_NEAR(word("notes.txt").xMin, 0, 0.5);
  EXPECT_LT(word("notes.txt").yMax, 24);
  EXPECT_GT(word("Page").yMin, 792 - 20);
  // The footer "Page 3 of 3" holds the word "3" twice and the lookup takes the first it meets, so
  // the measured span may stop short of the footer's end. The tolerance of 20 points around 306,
  // half the sheet's width, allows for that.
  EXPECT_NEAR((word("Page").xMin + word("3").xMax) / 2, 306, 20);

  // The printer's page range prints those pages only, numbered as in the whole job.
  auto ranged = printer();
  ranged->setPrintRange(QPrinter::PageRange);
  ranged->setFromTo(2, 2);
  ASSERT_EQ(DocumentPrintView::print(job, {PrintScope::wholeDocument, true}, *ranged, metrics), kPrinted);
  ASSERT_EQ(pdfPageCount(pdf), 1);
  EXPECT_TRUE(contains(pdfPageText(pdf, 1), "Page 2 of 3"));
  EXPECT_TRUE(contains(pdfPageText(pdf, 1), "row 0050"));
}

TEST_F(DocumentPrintViewTest, TheGutterHoldsTheDigitsOfTheLargestNumber) {
  auto buffer = openIndexed(rows(10000, "t"));
  struct Case {
    Range lines;
    int digits;
  };
  // Ranges count from zero and leave out their end. {9990, 9999} prints the numbers 9991 to 9999,
  // four digits wide; one line more brings in 10000 and needs five.
  for (const Case& c : {Case{{9990, 9999}, 4}, Case{{9990, 10000}, 5}}) {
    auto device = printer();
    const PrintMetrics metrics = PrintMetrics::measured(mono(10), *device);
    DocumentPrintContent job = content(buffer, c.lines);
    ASSERT_EQ(DocumentPrintView::print(job, {PrintScope::currentPage, true}, *device, metrics), kPrinted);
    const double gutter = metrics.charWidth * c.digits + 12;
    const std::vector<PdfWord> words = pdfPageWords(pdf, 1);
    int checked = 0;
    for (const PdfWord& w : words) {
      if (w.text == "t9991") {
        EXPECT_NEAR(w.xMin, gutter, 0.5) << c.digits;
        ++checked;
      }
      // Numbers end 6 points before the gutter's edge.
      if (w.text == "9991") {
        EXPECT_NEAR(w.xMax, gutter - 6, 0.5) << c.digits;
        ++checked;
      }
    }
    // Both the text "t9991" and the number "9991" must have been met exactly once; without this
    // count, a page lacking them would pass.
    EXPECT_EQ(checked, 2) << c.digits;
  }
}

TEST_F(DocumentPrintViewTest, ALongLinePrintsItsFirstTwoThousandCharacters) {
  std::string digits;
  while (digits.size() < 5000) digits += "0123456789";
  auto buffer = openIndexed(digits + "\n");
  // A page wide enough for the whole cut line, so that none of it falls off the paper.
  auto device = printer(QPageSize(QSizeF(8000, 792), QPageSize::Point, "wide"));
  const PrintMetrics metrics = PrintMetrics::measured(mono(6), *device);
  ASSERT_LT(metrics.charWidth * 2000, 8000 - 20);
  DocumentPrintContent job(buffer, {0, 1}, false, "wide.txt");
  ASSERT_EQ(DocumentPrintView::print(job, {}, *device, metrics), kPrinted);
  // The cut line has no spaces, so it comes back as a single word, far longer than those of the
  // header and footer.
  std::string printed;
  for (const PdfWord& w : pdfPageWords(pdf, 1))
    if (w.text.size() > printed.size()) printed = w.text;
  EXPECT_EQ(printed, digits.substr(0, 2000));
}

TEST_F(DocumentPrintViewTest, ARefusedJobSendsNothingAndAGoneDocumentPrintsNoLines) {
  auto buffer = openIndexed(rows(30));
  auto device = printer();
  const PrintMetrics metrics = PrintMetrics::measured(mono(10), *device);
  DocumentPrintContent refused = content(buffer, {0, 30});
  std::vector<int64_t> asked;
  refused.shouldProceed = [&](PrintScope, int64_t pages) {
    asked.push_back(pages);
    return false;
  };
  EXPECT_EQ(DocumentPrintView::print(refused, {PrintScope::wholeDocument, true}, *device, metrics),
            DocumentPrintView::Outcome::refused);
  // The callback is asked once, with the page count already known: 30 lines fit on one page. No
  // job has printed in this test before, so the absent file shows that the refusal came before any
  // output.
  EXPECT_EQ(asked, (std::vector<int64_t>{1}));
  EXPECT_FALSE(std::filesystem::exists(pdf));

  DocumentPrintContent orphan = content(buffer, {0, 30}, "closed.txt");
  // Drops the test's reference to the buffer. The content does not keep the document alive, yet
  // the job still yields one page with its header and footer.
  buffer.reset();
  ASSERT_EQ(DocumentPrintView::print(orphan, {PrintScope::wholeDocument, true}, *device, metrics), kPrinted);
  ASSERT_EQ(pdfPageCount(pdf), 1);
  const std::string text = pdfPageText(pdf, 1);
  EXPECT_TRUE(contains(text, "closed.txt"));
  EXPECT_TRUE(contains(text, "Page 1 of 1"));
  EXPECT_FALSE(contains(text, "row"));
}

}  // namespace
