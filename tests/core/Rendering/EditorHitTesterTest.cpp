/*
 * Checks how a point in the editor becomes a byte offset and how the caret moves up and down by
 * visual rows, with wrapping on and off. The fixture writes a text to a file, opens it as a buffer
 * and builds a tester with fixed cell sizes; each test then sets the scroll state it needs.
 * Unwrapped views scroll by topPosition, wrapped ones by anchor, and xOffset shifts text sideways.
 * Worked cases come first. The last two tests click at random in generated documents and compare
 * the result with the cells and caret places that the layout code computes.
 */
#include "Rendering/EditorHitTester.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "Rendering/ColumnMetrics.h"
#include "Rendering/EditorGeometry.h"
#include "Rendering/WrapRowCounter.h"
#include "Rendering/WrappedRowLayout.h"
#include "Storage/LocalFileProvider.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::openIndexed;

namespace {

// Cells of 8 × 16 points; up to 999 lines the gutter is 36 points and text starts at 44.
constexpr double kCharWidth = 8;
constexpr double kLineHeight = 16;
constexpr int64_t kTabWidth = 4;

class EditorHitTesterTest : public ::testing::Test {
 protected:
  // The running number gives each document its own file, so a test can open several in a loop
  // without overwriting one that an earlier buffer was opened from.
  std::shared_ptr<PieceTableBuffer> open(const std::string& content) {
    const std::string name = "document-" + std::to_string(opened++) + ".txt";
    test::writeFile(files / name, content);
    return openIndexed(std::make_shared<LocalFileProvider>(files / name));
  }

  // A tester with wrap on at `columns` columns per row, or off when `columns` is 0.
  static EditorHitTester tester(const PieceTableBuffer& buffer, int64_t columns = 0) {
    EditorHitTester hit(buffer);
    // Without wrapping the column count has no use but the tab width still does, so the layout is
    // built with one column rather than zero.
    hit.layout = WrapLayout(std::max<int64_t>(columns, 1), kTabWidth);
    hit.isWrapEnabled = columns > 0;
    // The gutter depends on the number of lines, so it is computed from the opened buffer. A test
    // that changed the line count later would have to set it again.
    hit.gutterWidth = EditorGeometry::gutterWidth(buffer.displayLineCount(), kCharWidth);
    hit.lineHeight = kLineHeight;
    hit.charWidth = kCharWidth;
    return hit;
  }

  // The point at a (fractional) display column of the text area and in the middle of a row.
  static double xAt(const EditorHitTester& hit, double column) {
    // Inverts the tester's horizontal mapping. It reads the current xOffset, so set that before
    // calling. With a gutter of 36 and no scrolling, column 1.5 is at 36 + 8 + 12 = 56.
    return hit.gutterWidth + EditorGeometry::kTextLeftPadding + kCharWidth * column - hit.xOffset;
  }
  // Row 2 gives 40, the middle of 32..48. Rows count from the top of the view, and negative ones
  // lie above it.
  static double yAt(double row) { return kLineHeight * row + kLineHeight / 2; }

  test::TempDir files;
  int opened = 0;
};

TEST_F(EditorHitTesterTest, ContentExcludesTheTerminatorAndACarriageReturnBeforeIt) {
  auto buffer = open("ab\ncd\r\nef\rgh\n\r\nlast");
  EditorHitTester hit = tester(*buffer);
  struct Case {
    int64_t line;
    ByteRange content;
  };
  const Case cases[] = {{0, {0, 2}}, {1, {3, 5}}, {2, {7, 12}}, {3, {13, 13}}, {4, {15, 19}}};
  for (const Case& c : cases) EXPECT_EQ(hit.contentRange(c.line), c.content) << "line " << c.line;
}

// The literal is split after \xAD because a hexadecimal escape takes in as many hexadecimal digits
// as follow, and the letter b would be one of them.
TEST_F(EditorHitTesterTest, UnwrappedClicks) {
  // Line 2 starts with a tab of four cells; line 3 holds a wide letter over cells 1 and 2.
  auto buffer = open(
      "ab\r\ncdef\n\tx\na\xE4\xB8\xAD"
      "b\nlast");
  EditorHitTester hit = tester(*buffer);
  struct Case {
    const char* what;
    double column, row;
    int64_t offset;
  };
  const Case cases[] = {
      {"right of a line's end: before the carriage return", 30, 0, 2},
      {"left of the text's margin: the line's start", -0.6, 1, 4},
      {"the middle of a cell rounds forward", 1.5, 1, 6},
      {"the first half-cell of a tab: before it", 0.4, 2, 9},
      {"the third cell of a tab: after it", 2.5, 2, 10},
      {"the left half of a wide letter: before it", 1.4, 3, 13},
      {"its right cell: after it", 2.2, 3, 16},
      {"below the last line: the last line at the column", 2, 40, 20},
      {"above the first row: the first line", 1, -3, 1},
  };
  // The clicked column is rounded to the nearest cell boundary, and a boundary inside a wide cell
  // moves to the cell's end. On the wide letter at 13..16, column 1.4 rounds to 1, its start, and
  // gives 13; column 2.2 rounds to 2, its middle, and gives 16.
  for (const Case& c : cases) {
    EXPECT_EQ(hit.offset(xAt(hit, c.column), yAt(c.row)), c.offset) << c.what;
  }
}

TEST_F(EditorHitTesterTest, UnwrappedRowsFollowCollapsedFolds) {
  std::string text;
  for (int line = 0; line < 10; ++line) text += "line " + std::to_string(line) + "\n";
  auto buffer = open(text);
  EditorHitTester hit = tester(*buffer);
  const Fold folds[] = {{2, 5}};
  hit.foldMap = FoldMap(buffer->lineCount(), folds);
  EXPECT_EQ(hit.lineNoWrap(yAt(2)), 2) << "the fold's header row";
  EXPECT_EQ(hit.lineNoWrap(yAt(3)), 6) << "the row below maps past the hidden lines";
  EXPECT_EQ(hit.offset(xAt(hit, 5), yAt(3)), buffer->byteOffset(6) + 5);
  hit.topPosition = 1.5;
  // The click lies 0.6 rows down a view that starts at row 1.5, which makes 2.1 and so row 2.
  EXPECT_EQ(hit.lineNoWrap(kLineHeight * 0.6), 2) << "scrolled by rows, not lines";
}

TEST_F(EditorHitTesterTest, WrappedClicks) {
  // At 10 columns line 0 has rows [0, 10) and [10, 20); line 1 holds a tab, line 2 a wide letter.
  auto buffer = open("0123456789abcdefghij\n\tx\r\n\xE4\xB8\xADz\nxy");
  EditorHitTester hit = tester(*buffer, 10);
  struct Case {
    const char* what;
    double column, row;
    int64_t offset;
  };
  const Case cases[] = {
      {"a cell of the second row", 3.2, 1, 13},
      {"right of a row that is not the last: the next row's start", 15, 0, 10},
      {"right of a line's last row: the line's end", 15, 1, 20},
      {"left of the margin: the row's start", -0.6, 1, 10},
      {"a tab before the middle of its first cell", 0.4, 2, 21},
      {"a tab from the middle of its first cell on", 0.5, 2, 22},
      {"right of a carriage-return line: before the carriage return", 9, 2, 23},
      {"a wide letter from the middle of its first cell on", 0.6, 3, 28},
      {"below the last line: its last row at the column", 1, 30, 31},
      {"above the first row: the first row", 4, -2, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hit.offset(xAt(hit, c.column), yAt(c.row)), c.offset) << c.what;
  }

  hit.anchor = {0, 1, 0.5};
  EXPECT_EQ(hit.offset(xAt(hit, 2), 2), 12) << "the anchor's row is cut by half at the top";
  EXPECT_EQ(hit.offset(xAt(hit, 2), 10), 22) << "the next line's row below it";

  hit.anchor = {7, 0, 0};
  EXPECT_EQ(hit.offset(xAt(hit, 2), yAt(0)), buffer->byteCount()) << "an anchor past the end hits no bytes";
}

TEST_F(EditorHitTesterTest, ClicksFarIntoLongLinesReadOnlyTheirPrefix) {
  // A giant line of 70,000 bytes that stays within the measured prefix, and one of 300,000 that
  // reaches past it; both without tabs, one column per byte.
  auto buffer = open("start\n" + std::string(70000, 'g') + "\n" + std::string(300000, 'p') + "\nend");
  const int64_t giant = buffer->byteOffset(1), longest = buffer->byteOffset(2);
  for (int64_t columns : {int64_t(0), int64_t(40)}) {
    SCOPED_TRACE(columns ? "wrapped" : "unwrapped");
    EditorHitTester hit = tester(*buffer, columns);
    hit.xOffset = kCharWidth * 279990;
    // The anchor places the wrapped view and topPosition the unwrapped one. Setting both puts the
    // same line at the top in either pass of the loop.
    hit.anchor = {2, 0, 0};
    hit.topPosition = 2;
    EXPECT_EQ(hit.offset(xAt(hit, 280000), yAt(0)), longest + 280000);
    EXPECT_EQ(hit.offset(xAt(hit, 400000), yAt(0)), longest + 300000) << "past the end: the line's end";
    // The giant line takes a single row even with wrapping on and is scrolled sideways instead.
    // Row 1 is therefore the next long line, and xOffset applies to it as well.
    hit.xOffset = kCharWidth * 69000;
    hit.anchor = {1, 0, 0};
    hit.topPosition = 1;
    EXPECT_EQ(hit.offset(xAt(hit, 69004), yAt(0)), giant + 69004);
    EXPECT_EQ(hit.offset(xAt(hit, 69004), yAt(1)), longest + 69004);
  }
}

TEST_F(EditorHitTesterTest, VisualRowIndex) {
  auto buffer = open("0123456789abcdefghij\n" + std::string(70000, 'g') + "\nend");
  EditorHitTester hit = tester(*buffer, 10);
  struct Case {
    int64_t line, column, row;
  };
  // Column 20 is the end of a full second row and stays on row 1 instead of opening an empty row
  // 2. The giant line is one row however far in the column is, and a line past the end of the
  // document gives row 0.
  const Case cases[] = {{0, 0, 0}, {0, 9, 0}, {0, 10, 1}, {0, 20, 1}, {1, 65000, 0}, {2, 2, 0}, {5, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(hit.visualRowIndex(c.line, c.column), c.row) << c.line << ":" << c.column;
  }
}

// The offsets Down visits from the document's start until it stops, as (line, row) pairs.
std::vector<std::pair<int64_t, int64_t>> walk(const EditorHitTester& hit, const PieceTableBuffer& buffer, int64_t from,
                                              int64_t delta, std::optional<int64_t>& goal) {
  std::vector<std::pair<int64_t, int64_t>> rows;
  auto rowOf = [&](int64_t offset) {
    TextPosition at = buffer.position(offset);
    return std::pair{at.line, hit.visualRowIndex(at.line, at.column)};
  };
  rows.push_back(rowOf(from));
  // An empty result from caretOffset means there is no row to move to and ends the walk. The goal
  // column is the caller's and carries over from move to move.
  for (std::optional<int64_t> at = from; (at = hit.caretOffset(delta, *at, goal));) {
    // A fatal ASSERT cannot be used in a function that returns a value, hence EXPECT.
    EXPECT_LE(std::abs(rowOf(*at).first - rows.back().first), 1) << "a move changes the line by at most one";
    rows.push_back(rowOf(*at));
    // Ends the loop if moves fail to make progress; the document walked here has only ten rows.
    if (rows.size() > 100) break;
  }
  return rows;
}

TEST_F(EditorHitTesterTest, DownVisitsEveryVisualRowAndUpComesBack) {
  // Rows at 10 columns: 2, 1 (empty), 3, 1 (giant), 1, 2 with a carriage return line feed.
  auto buffer = open(
      "0123456789abc\n\n\tx\xE4\xB8\xAD"
      "23456789012345678901\n" +
      std::string(70000, 'g') + "\nshort\r\n0123456789abcd");
  EditorHitTester hit = tester(*buffer, 10);
  const std::vector<std::pair<int64_t, int64_t>> expected = {{0, 0}, {0, 1}, {1, 0}, {2, 0}, {2, 1},
                                                             {2, 2}, {3, 0}, {4, 0}, {5, 0}, {5, 1}};
  std::optional<int64_t> goal;
  std::vector<std::pair<int64_t, int64_t>> down = walk(hit, *buffer, 0, 1, goal);
  EXPECT_EQ(down, expected);
  // Clears the column kept by the walk down, so that the walk up takes its goal from its own
  // starting point at the end of the document.
  goal.reset();
  std::vector<std::pair<int64_t, int64_t>> up = walk(hit, *buffer, buffer->byteCount(), -1, goal);
  EXPECT_EQ(up, std::vector(expected.rbegin(), expected.rend()));
}

TEST_F(EditorHitTesterTest, TheGoalColumnSurvivesShortRowsAndGiantLines) {
  auto buffer = open("0123456789abcdefghij\nab\n0123456789\n" + std::string(70000, 'g') + "\n0123456789");
  EditorHitTester hit = tester(*buffer, 10);
  std::optional<int64_t> goal;
  // The first move finds no goal and stores the caret's column, 7. Later moves read it, which is
  // how the caret returns to column 7 after the two-letter line has held it at column 2.
  std::optional<int64_t> at = hit.caretOffset(1, 7, goal);
  EXPECT_EQ(goal, 7);
  EXPECT_EQ(at, 17) << "the second row of the line";
  at = hit.caretOffset(1, *at, goal);
  EXPECT_EQ(at, 23) << "the short line's end";
  at = hit.caretOffset(1, *at, goal);
  EXPECT_EQ(at, 24 + 7) << "back at the goal column";
  EXPECT_EQ(hit.caretOffset(-1, 0, goal), std::nullopt) << "nothing above the first row";

  // The goal is a screen column: a giant line scrolled sideways keeps the caret where it shows.
  const int64_t giant = buffer->byteOffset(3), last = buffer->byteOffset(4);
  // With 995 cells scrolled off, byte 1000 of the giant line shows at screen column 5. That
  // becomes the goal, and moving back up adds the scroll again: 995 + 5 = 1000.
  hit.xOffset = kCharWidth * 995;
  goal.reset();
  at = hit.caretOffset(1, giant + 1000, goal);
  EXPECT_EQ(goal, 5);
  EXPECT_EQ(at, last + 5);
  at = hit.caretOffset(-1, *at, goal);
  EXPECT_EQ(at, giant + 1000);
  EXPECT_EQ(hit.caretOffset(1, last + 3, goal), std::nullopt) << "nothing below the last row";
}

// Text mixing what the cell arithmetic treats apart: plain letters, tabs, wide letters, combining
// marks, pictographs and invalid bytes.
std::string mixedLine(std::mt19937_64& rng, size_t pieces) {
  // No piece contains a line break, so the result is a single line. The count is in pieces, not in
  // bytes or columns.
  static const std::string kPieces[] = {"a",    "bc",       " ",  "\t", "\xE4\xB8\xAD", "e\xCC\x81", "\xF0\x9F\x98\x80",
                                        "\xFF", "\xC3\x28", "xyz"};
  std::string line;
  for (size_t i = 0; i < pieces; ++i) line += kPieces[rng() % std::size(kPieces)];
  return line;
}

std::string randomDocument(std::mt19937_64& rng, int64_t giantThreshold) {
  std::string text;
  const int lines = 5 + int(rng() % 20);
  for (int line = 0; line < lines; ++line) {
    if (rng() % 6 == 0) {
      // The pieces average 2.1 bytes, so with a threshold of 200 the 100 to 139 pieces come to
      // roughly 210 to 290 bytes.
      text += mixedLine(rng, size_t(giantThreshold) / 2 + rng() % 40);  // a giant line
    } else {
      text += mixedLine(rng, rng() % 30);
    }
    // Each line but the last gets a terminator, and the last gets one half the time, so documents
    // with and without a final line feed both occur. Adding or removing a random draw here changes
    // the documents that a fixed seed produces.
    if (line + 1 < lines || rng() % 2) text += rng() % 3 == 0 ? "\r\n" : "\n";
  }
  return text;
}

// The cell of a row under a fractional column, or nothing right of the row's last cell.
const RowCells::Cell* cellAt(const RowCells& cells, double column) {
  // Cells of no width are skipped, as no click can fall inside them. The pointer returned leads
  // into the argument, so the caller must keep the row's cells alive while using it.
  for (const RowCells::Cell& cell : cells.cells) {
    if (cell.width > 0 && column >= double(cell.column) && column < double(cell.endColumn())) return &cell;
  }
  return nullptr;
}

TEST_F(EditorHitTesterTest, UnwrappedClicksLandWhereTheCaretIsDrawnInTheClickedCell) {
  constexpr int64_t kGiant = 200;
  std::mt19937_64 rng(41);
  for (int document = 0; document < 12; ++document) {
    auto buffer = open(randomDocument(rng, kGiant));
    EditorHitTester hit = tester(*buffer);
    // Lowered from its default so that short generated lines already take the path for giant ones.
    hit.layout.giantLineThreshold = kGiant;
    const WrapLayout& tabMath = ColumnMetrics::columnMath(kTabWidth);
    for (int click = 0; click < 150; ++click) {
      hit.xOffset = kCharWidth * double(rng() % 30) + (rng() % 2 ? 3.5 : 0);
      hit.topPosition = double(rng() % uint64_t(buffer->lineCount())) + double(rng() % 4) / 4;
      // Starts 4 points past the gutter, inside the 8 points of padding, so some clicks fall left
      // of the text. The column computed below is held at 0 for them when the view is not
      // scrolled.
      const double x = hit.gutterWidth + 4 + double(rng() % 3000) / 10;
      const double y = double(rng() % 4000) / 10;
      const int64_t line = hit.lineNoWrap(y);
      const ByteRange content = hit.contentRange(line);
      const int64_t offset = hit.offset(x, y);
      ASSERT_GE(offset, content.lower);
      ASSERT_LE(offset, content.upper);

      const MeasuredLine measure = MeasuredLine::read(*buffer, line, tabMath);
      const double column =
          std::max((x - hit.gutterWidth - EditorGeometry::kTextLeftPadding + hit.xOffset) / kCharWidth, 0.0);
      const int64_t whole = int64_t(column);
      // Measures only a few cells around the click, starting two columns early to take in a wide
      // cell that begins before it.
      const RowCells cells = measure.cells(std::max<int64_t>(whole - 2, 0), whole + 3);
      const int64_t caret = measure.column(offset - content.lower);
      SCOPED_TRACE("document " + std::to_string(document) + ", line " + std::to_string(line) + ", column " +
                   std::to_string(column));
      if (const RowCells::Cell* cell = cellAt(cells, column)) {
        EXPECT_TRUE(caret == cell->column || caret == cell->endColumn()) << "caret at column " << caret;
        // Only a column that rounds to the cell's start fixes which edge is right; otherwise
        // either edge passes.
        if (std::round(column) == double(cell->column)) {
          EXPECT_EQ(caret, cell->column);
        }
      } else {
        EXPECT_EQ(offset, content.upper) << "right of the line: its end";
      }
    }
  }
}

TEST_F(EditorHitTesterTest, WrappedClicksLandWhereTheCaretIsDrawnInTheClickedCell) {
  constexpr int64_t kGiant = 200;
  // A gutter of 36, padding of 8 and twelve columns of 8 points.
  constexpr double kWidth = 36 + 8 + 8 * 12;
  std::mt19937_64 rng(43);
  for (int document = 0; document < 12; ++document) {
    auto buffer = open(randomDocument(rng, kGiant));
    for (int view = 0; view < 10; ++view) {
      WrappedRowLayout::Inputs inputs;
      inputs.width = kWidth;
      inputs.height = 200;
      inputs.lineCount = buffer->displayLineCount();
      inputs.lineHeight = kLineHeight;
      inputs.charWidth = kCharWidth;
      inputs.tabWidth = kTabWidth;
      inputs.anchor.line = int64_t(rng() % uint64_t(buffer->lineCount()));
      WrappedRowLayout layout = WrappedRowLayout::makeLayout(inputs);
      layout.metrics.layout.giantLineThreshold = kGiant;
      // Takes the column count from the layout instead of assuming twelve. The two must break rows
      // at the same places, or the comparison below means nothing; the giant threshold is set on
      // both for the same reason.
      EditorHitTester hit = tester(*buffer, layout.metrics.layout.columnsPerScreen);
      hit.layout.giantLineThreshold = kGiant;
      // Counts the anchor line's rows first, so that the random row chosen next exists in that
      // line.
      const int64_t rows = WrapRowCounter(*buffer, hit.layout).rowCount(inputs.anchor.line);
      layout.anchor.subRow = hit.anchor.subRow = int64_t(rng() % uint64_t(rows));
      layout.anchor.line = hit.anchor.line = inputs.anchor.line;
      layout.anchor.fraction = hit.anchor.fraction = double(rng() % 4) / 4;
      hit.xOffset = kCharWidth * double(rng() % 30);
      // The plan is made after the anchor is final, since its slots are positioned from it.
      const WrappedRowLayout::Plan plan = layout.makePlan(*buffer, {});

      for (int click = 0; click < 40; ++click) {
        const double y = double(rng() % 2000) / 10;
        const double x = hit.gutterWidth + 4 + double(rng() % 1200) / 10;
        auto slot = std::find_if(plan.slots.begin(), plan.slots.end(),
                                 [&](const auto& s) { return s.y <= y && y < s.y + kLineHeight; });
        // No slot lies under the click when it is below the end of a short document.
        if (slot == plan.slots.end()) continue;
        const WrappedRowLayout::Line& line = plan.lines.at(slot->line);
        const int64_t offset = hit.offset(x, y);
        const TextPosition position = buffer->position(offset);
        std::optional<WrappedRowLayout::CaretPlace> place = layout.caretPlace(plan, position.line, position.column);
        if (!place) {
          // Right of the bottom row: where the next row starts, out of view.
          EXPECT_EQ(&*slot, &plan.slots.back());
          EXPECT_EQ(position, (TextPosition{slot->line, slot->byteEnd}));
          continue;
        }
        const double textX = x - hit.gutterWidth - EditorGeometry::kTextLeftPadding;
        // Sideways scrolling applies only to giant rows; wrapped rows already fit the width.
        const double column = std::max((textX + (slot->isGiant ? hit.xOffset : 0)) / kCharWidth, 0.0);
        const int64_t whole = int64_t(column);
        const RowCells cells = WrappedRowLayout::rowCells(line, *slot, std::max<int64_t>(whole - 2, 0), whole + 3);
        SCOPED_TRACE("document " + std::to_string(document) + ", line " + std::to_string(slot->line) + ", row " +
                     std::to_string(slot->rowIndex) + ", column " + std::to_string(column));
        // The end of a wrapped row and the start of the next are the same byte offset, and the
        // caret is drawn at the latter. Slots are compared by address, which works because both
        // pointers lead into the same plan.
        const bool atNextRowStart = place->slot == &*slot + 1 && place->slot->line == slot->line && place->columns == 0;
        const RowCells::Cell* cell = cellAt(cells, column);
        if (cell) {
          const bool inCell =
              place->slot == &*slot && (place->columns == cell->column || place->columns == cell->endColumn());
          // The next row's start is accepted only for the row's last cell, whose end is the point
          // where the line wraps.
          EXPECT_TRUE(inCell || (cell->endByte() == slot->byteEnd && atNextRowStart))
              << "caret at row " << place->slot->rowIndex << " column " << place->columns;
        } else {
          EXPECT_EQ(position.line, slot->line);
          EXPECT_TRUE((place->slot == &*slot && place->columns == cells.endColumn) || atNextRowStart)
              << "right of the row: its end, or where the next row starts";
        }
      }
    }
  }
}

}  // namespace
