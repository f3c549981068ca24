/*
 * Checks the model behind the table lens: it turns row sources and a byte reader into named
 * columns, placed cells, filtered rows, record inspections and query sources. Configuring it reads
 * the header, if there is one, and shows the rows. After that, drawing a row can add columns and
 * widen them, so the order of calls shows in the results; offsets are rebuilt later, on demand or
 * by laying out the header. Filters and indexes work in the background, so tests pump the main
 * queue or hold the workers at gates to catch the states in between.
 */
#include "Lenses/TableViewModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "Lenses/BufferLineRowSource.h"
#include "Lenses/EmptyRowSource.h"
#include "Query/BackgroundQueryExecutor.h"
#include "Rendering/FrozenRowSource.h"
#include "Storage/LocalFileProvider.h"
#include "Tabular/TableLensQuerySource.h"
#include "platform/Dispatch.h"
#include "support/Gate.h"
#include "support/TableSupport.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"

using namespace quarn;
using Placed = TableViewModel::PlacedText;

namespace {

// A round width keeps the expected positions easy to check. Columns begin at 6, and a column takes
// its width plus one character of gap: three characters make 40, so the second column starts at
// 46.
constexpr double kCharWidth = 10;

// A table over a real file, configured the way the table lens does it.
struct FileTable {
  // The model reads the frozen snapshot, not the live buffer. The callback captures this object's
  // address, so a FileTable must not be copied or moved once it is built.
  FileTable(std::string_view content, std::string_view name) {
    test::writeFile(dir / name, content);
    live = test::openIndexed(std::make_shared<LocalFileProvider>(dir / name));
    frozen = std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*live});
    model.setCharWidth(kCharWidth);
    model.onShowSource = [this](std::shared_ptr<RowSource> rows) { shown = std::move(rows); };
  }
  void configureCSV(uint8_t delimiter = ',', bool hasHeader = true) {
    // The index has finished before the model sees it, so these tables have their full row count
    // from the start. Tests of a growing index build their own.
    index = test::finishedIndex(frozen, delimiter);
    model.configure(index, frozen, TableRecordFormat::delimited(delimiter), hasHeader);
  }
  void configureNDJSON() {
    model.configure(std::make_shared<BufferLineRowSource>(frozen), frozen, TableRecordFormat::ndjson(), false);
  }
  std::vector<std::string> columns() const { return model.columns().columns; }

  // Declared first and so destroyed last: the file outlives the buffers and the model that read
  // from it.
  test::TempDir dir;
  std::shared_ptr<PieceTableBuffer> live;
  std::shared_ptr<PieceTableBuffer> frozen;
  std::shared_ptr<CSVRecordIndex> index;
  std::shared_ptr<RowSource> shown;
  TableViewModel model;
};

std::vector<std::string> texts(const std::vector<Placed>& placed) {
  std::vector<std::string> out;
  for (const Placed& p : placed) out.push_back(p.text);
  return out;
}

std::string repeated(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Rows that grow when the test says so, over lines of a fixed reader.
class GrowingLines final : public RowSource {
 public:
  // Lists just the lines closed by a line feed; text after the last one would be left out.
  explicit GrowingLines(std::string_view document) {
    int64_t start = 0;
    for (size_t i = 0; i < document.size(); ++i) {
      if (document[i] == '\n') {
        lines.push_back({start, int64_t(i)});
        start = int64_t(i) + 1;
      }
    }
  }
  int64_t rowCount() const override { return shownRows; }
  ByteRange byteRange(int64_t row) const override {
    return row >= 0 && row < shownRows ? lines[size_t(row)] : ByteRange{0, 0};
  }
  std::shared_ptr<RowSource> snapshot(std::shared_ptr<DocumentByteReader>) override {
    // Copies the lines and fixes the count at this moment, so later growth does not reach the
    // snapshot.
    auto fixed = lines;
    return std::make_shared<FrozenRowSource>(shownRows, [fixed](int64_t row) { return fixed[size_t(row)]; });
  }
  std::vector<ByteRange> lines;
  // Raised by the test to make the source grow. It counts from the header line on and must not
  // exceed the number of lines, because byteRange checks against this count alone.
  int64_t shownRows = 0;
};

// The model's reports arrive on the main queue, so a test has to run that queue while it waits;
// sleeping would not deliver them.
bool drainUntil(const std::function<bool()>& done) { return MainQueue::runUntil(done, std::chrono::seconds(30)); }

TEST(TableColumnsTest, GenericNamesDiscoveryAndWidths) {
  ColumnModel model;
  model.columns = {"a"};
  // `seen` must hold the same names as `columns`, since it is what keeps a known name from being
  // added twice.
  model.seen = {"a"};
  model.ensureGenericColumns(3);
  EXPECT_EQ(model.columns, (std::vector<std::string>{"a", "col2", "col3"}));
  // Names are appended in the order they first appear. "col2" is skipped although it was made up
  // by the call before, so generic names count as known.
  model.discover({"col2", "x", "a", "x", "y"});
  EXPECT_EQ(model.columns, (std::vector<std::string>{"a", "col2", "col3", "x", "y"}));

  ColumnLayout layout;
  // Widths are in characters and stop at 80, for header names as well as for cells.
  layout.seedHeaderWidths({"id", repeated("n", 90)});
  EXPECT_EQ(*layout.width("id"), 2);
  EXPECT_EQ(*layout.width(repeated("n", 90)), 80);
  EXPECT_TRUE(layout.noteWidth("id", 5));
  EXPECT_FALSE(layout.noteWidth("id", 4)) << "widths only grow";
  EXPECT_FALSE(layout.noteWidth("id", 5));
  EXPECT_TRUE(layout.noteWidth("id", 500));
  EXPECT_EQ(*layout.width("id"), 80);
  // Cut to 80 before it is compared, so 81 is no growth on a column that is already full.
  EXPECT_FALSE(layout.noteWidth("id", 81));
  EXPECT_TRUE(layout.noteWidth("new", 0)) << "a first cell stores a width even when it is empty";

  EXPECT_EQ(ColumnLayout::columnOffsets({3, 5, 1}, 0), (std::vector<int64_t>{0, 3, 8, 9}));
  // There is one offset more than there are columns; the last is where the next column would
  // start. With a gap of 2 that gives 0, then 3 + 2 = 5, then 5 + 5 + 2 = 12.
  EXPECT_EQ(ColumnLayout::columnOffsets({3, 5}, 2), (std::vector<int64_t>{0, 5, 12}));
  EXPECT_EQ(ColumnLayout::columnOffsets({}, 1), (std::vector<int64_t>{0}));

  const std::vector<double> offsets{0, 10, 20, 30};
  struct Case {
    double x;
    size_t count;
    size_t column;
  };
  // The answer stays within the columns that exist: positions left of the first give 0, those past
  // the end give the last, and a count of 9 is limited by the four offsets to column 3.
  for (const Case& c : {Case{-1, 3, 0}, Case{0, 3, 0}, Case{9.5, 3, 0}, Case{10, 3, 1}, Case{25, 3, 2}, Case{99, 3, 2},
                        Case{25, 2, 1}, Case{25, 0, 0}, Case{99, 9, 3}}) {
    EXPECT_EQ(ColumnLayout::firstColumn(c.x, offsets, c.count), c.column) << c.x << " in " << c.count;
  }
}

TEST(TableColumnsTest, CellTextIsOneLineCountedInUserPerceivedCharacters) {
  struct Case {
    std::string cell;
    std::string shown;
    int characters;
  };
  const std::string decomposedE = "e\u0301";
  // A carriage return with its line feed is one break, so "\r\r\n\n" shows three marks, not four.
  // A letter with its combining accent counts as one character, and so does the joined emoji
  // family.
  for (const Case& c : {
           Case{"plain", "plain", 5},
           Case{"a\r\nb", "a\u21B5b", 3},
           Case{"a\rb\nc", "a\u21B5b\u21B5c", 5},
           Case{"\r\r\n\n", "\u21B5\u21B5\u21B5", 3},
           Case{"a\tb\t", "a b ", 4},
           Case{decomposedE + decomposedE, decomposedE + decomposedE, 2},
           Case{"\U0001F468\u200D\U0001F469\u200D\U0001F467x", "\U0001F468\u200D\U0001F469\u200D\U0001F467x", 2},
       }) {
    const std::string shown = TableCellText::displayText(c.cell);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(TableCellText::characterCount(shown), c.characters) << c.shown;
  }
  // Cutting goes by whole characters, so the accent stays with its letter though the two take
  // three bytes.
  EXPECT_EQ(TableCellText::prefix(decomposedE + "xy", 1), decomposedE);
  EXPECT_EQ(TableCellText::prefix("abc", 5), "abc");
  EXPECT_EQ(TableCellText::prefix("abc", 0), "");
}

TEST(TableViewModelTest, CSVHeaderNamesTheColumnsAndIsNotARow) {
  FileTable table("a,b,c\n1,2,3\n4,5,6,7\n", "data.csv");
  table.configureCSV();
  EXPECT_EQ(table.columns(), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_TRUE(table.shown);
  EXPECT_EQ(table.shown, table.model.activeSource());
  EXPECT_EQ(table.shown->rowCount(), 2);
  EXPECT_EQ(table.model.cells(0), (std::vector<std::string>{"1", "2", "3"}));
  // The names are one character long but columns are at least three wide, hence steps of 40. The
  // content ends 6 past the last offset, the same margin as on the left.
  EXPECT_EQ(table.model.columnOffsets(), (std::vector<double>{6, 46, 86, 126}));
  EXPECT_EQ(table.model.contentWidth(), 132);

  // Drawing the longer record names its extra field.
  const auto line = table.model.layoutRow(1, 1000, 0);
  EXPECT_EQ(table.columns(), (std::vector<std::string>{"a", "b", "c", "col4"}));
  EXPECT_EQ(line.cells, (std::vector<Placed>{{6, "4"}, {46, "5"}, {86, "6"}, {126, "7"}}));
  EXPECT_TRUE(line.widthsGrew);
  EXPECT_TRUE(table.model.offsetsDirty());
  EXPECT_EQ(texts(table.model.layoutHeader(1000, 0).names), (std::vector<std::string>{"a", "b", "c", "col4"}));
  EXPECT_FALSE(table.model.offsetsDirty());
  EXPECT_FALSE(table.model.layoutRow(1, 1000, 0).widthsGrew) << "widths settle";
}

TEST(TableViewModelTest, HeaderLineReading) {
  const std::string longName = repeated("h", 5000);
  const std::string endless = repeated("x", 300'000);
  struct Case {
    std::string content;
    std::vector<std::string> columns;
  };
  // The header ends at the first line feed, even inside quotes, and loses one carriage return
  // before it. A first line without an end is read up to 262,144 bytes.
  for (const Case& c : {
           Case{"a,b\r\n1,2\n", {"a", "b"}},
           Case{"a,b\r\r\n1,2\n", {"a", "b\r"}},
           Case{"\"x\ny\",z\n1,2\n", {"x"}},
           Case{longName + ",b\n1,2\n", {longName, "b"}},
           Case{"only", {"only"}},
           Case{"", {}},
           Case{endless, {endless.substr(0, 262'144)}},
       }) {
    FileTable table(c.content, "t.csv");
    table.configureCSV();
    EXPECT_EQ(table.columns(), c.columns) << c.content.substr(0, 20);
  }

  // A header longer than 80 characters is seeded at 80; the view cuts it to its room.
  FileTable wide(longName + "\n1\n", "t.csv");
  wide.configureCSV();
  EXPECT_EQ(*wide.model.columnLayout().width(longName), 80);
  // The second offset is 6 plus 81 characters: the width of 80 and the gap.
  EXPECT_EQ(wide.model.columnOffsets(), (std::vector<double>{6, 6 + 10 * 81}));
  EXPECT_EQ(texts(wide.model.layoutHeader(100, 0).names), (std::vector<std::string>{longName}));

  // Without a reader there is no header and rows read as empty.
  TableViewModel orphan;
  {
    auto gone = std::make_shared<ArrayByteReader>(test::toBytes("a,b\n1,2\n"));
    // The index is complete, but the model gets no reader, so it has no bytes to take names or
    // cells from.
    orphan.configure(test::finishedIndex(gone), nullptr, TableRecordFormat::delimited(','), true);
  }
  EXPECT_TRUE(orphan.columns().columns.empty());
  EXPECT_TRUE(orphan.cells(0).empty());
}

TEST(TableViewModelTest, TSVAndHeaderlessTables) {
  FileTable tsv("name\tage\nbob\t42\n", "t.tsv");
  tsv.configureCSV('\t');
  EXPECT_EQ(tsv.columns(), (std::vector<std::string>{"name", "age"}));
  EXPECT_EQ(tsv.model.cells(0), (std::vector<std::string>{"bob", "42"}));

  FileTable bare("1,2\n3,4,5\n", "t.csv");
  bare.configureCSV(',', false);
  // Without a header the columns stay unnamed until a row is laid out; the number of fields in the
  // longest row so far decides how many there are.
  EXPECT_TRUE(bare.columns().empty());
  EXPECT_EQ(bare.shown->rowCount(), 2);
  bare.model.layoutRow(0, 1000, 0);
  EXPECT_EQ(bare.columns(), (std::vector<std::string>{"col1", "col2"}));
  bare.model.layoutRow(1, 1000, 0);
  EXPECT_EQ(bare.columns(), (std::vector<std::string>{"col1", "col2", "col3"}));
}

TEST(TableViewModelTest, NDJSONKeysAreDiscoveredAsRowsAreRead) {
  // The last line lacks its closing brace as well as its line feed, so it is not an object and "v"
  // does not become a column.
  FileTable table(
      "{\"x\":1,\"y\":\"a\"}\n{\"y\":2,\"z\":true}\n[1,2]\nnot json\n{\"w\":null} \t\r\n" + std::string("{\"v\":1"),
      "t.ndjson");
  table.configureNDJSON();
  EXPECT_TRUE(table.columns().empty());
  EXPECT_EQ(table.model.columnOffsets(), (std::vector<double>{6}));
  EXPECT_EQ(table.model.contentWidth(), 12);

  EXPECT_EQ(texts(table.model.layoutRow(0, 1000, 0).cells), (std::vector<std::string>{"1", "a"}));
  EXPECT_EQ(table.columns(), (std::vector<std::string>{"x", "y"}));
  // Cells follow the order of the columns, not of the keys in the row: this row has no "x", so its
  // first cell is empty and "y" stays in the second place.
  EXPECT_EQ(texts(table.model.layoutRow(1, 1000, 0).cells), (std::vector<std::string>{"", "2", "true"}));
  EXPECT_EQ(table.columns(), (std::vector<std::string>{"x", "y", "z"}));
  for (int64_t notAnObject : {2, 3, 5}) {
    EXPECT_TRUE(table.model.layoutRow(notAnObject, 1000, 0).cells.empty()) << notAnObject;
    EXPECT_TRUE(table.model.cells(notAnObject).empty());
  }
  // Reading the cells without drawing them is enough to discover a key; "w" is a column
  // afterwards.
  EXPECT_EQ(table.model.cells(4), (std::vector<std::string>{"", "", "", "null"})) << "trailing blanks dropped";
  EXPECT_EQ(table.columns(), (std::vector<std::string>{"x", "y", "z", "w"}));
}

TEST(TableViewModelTest, WidthsFollowTheCellsDrawn) {
  const std::string hundred = repeated("0123456789", 10);
  FileTable csv("id,t\n1,ab\n2," + hundred + "\n", "t.csv");
  csv.configureCSV();
  csv.model.layoutRow(0, 10'000, 0);
  // Both columns stay at the minimum of three characters.
  csv.model.rebuildColumnOffsets();
  EXPECT_EQ(csv.model.columnOffsets(), (std::vector<double>{6, 46, 86}));
  // The cell is cut to 80 characters in the same pass that widens its column, so it does not have
  // to be drawn again to appear in full width.
  const auto wide = csv.model.layoutRow(1, 10'000, 0);
  EXPECT_TRUE(wide.widthsGrew);
  ASSERT_EQ(wide.cells.size(), 2u);
  EXPECT_EQ(wide.cells[1], (Placed{46, hundred.substr(0, 80)})) << "cut to the width, no ellipsis";
  EXPECT_EQ(*csv.model.columnLayout().width("t"), 80);
  csv.model.rebuildColumnOffsets();
  EXPECT_EQ(csv.model.columnOffsets(), (std::vector<double>{6, 46, 46 + 810}));

  // A key without a seeded width is as wide as its name until its first cell, then follows its cells.
  FileTable keys("{\"longkeyname\":1,\"b\":\"\u00e9\u00e9\u00e9\u00e9\"}\n", "t.ndjson");
  keys.configureNDJSON();
  // Reads the row without drawing it: the keys become columns, but no cell width is stored yet.
  // The eleven letters of the first name and the gap put the second column at 126.
  keys.model.cells(0);
  EXPECT_EQ(keys.model.columnX(1), 6 + 10 * 12) << "placed before the offsets are rebuilt";
  keys.model.rebuildColumnOffsets();
  EXPECT_EQ(keys.model.columnOffsets(), (std::vector<double>{6, 126, 166}));
  // Drawing stores the first cell widths, which replace the widths of the names. The first column
  // therefore shrinks from 11 characters to the minimum of 3, and the second moves back from 126
  // to 46.
  keys.model.layoutRow(0, 10'000, 0);
  keys.model.rebuildColumnOffsets();
  EXPECT_EQ(keys.model.columnOffsets(), (std::vector<double>{6, 46, 96})) << "widths 3 (at least) and 4 characters";
  EXPECT_EQ(texts(keys.model.layoutHeader(10'000, 0).names), (std::vector<std::string>{"longkeyname", "b"}));
}

TEST(TableViewModelTest, LongCellsAreCutBeforeTheyAreConvertedAndCounted) {
  const std::string acute = "e\u0301";  // one character of three bytes
  struct Case {
    std::string cell;
    std::string drawn;
  };
  // The cut at 80 characters must not split what belongs together: the second cell has its
  // two-byte line break as character 80, the third a letter with its accent. The last one is a
  // single character too long.
  for (const Case& c : {
           Case{repeated("\u00e9", 125'000), repeated("\u00e9", 80)},
           Case{repeated("a", 79) + "\r\n" + repeated("b", 200'000), repeated("a", 79) + "\u21B5"},
           Case{repeated("a", 79) + acute + repeated(acute, 90'000), repeated("a", 79) + acute},
           Case{repeated("\t", 100'000), repeated(" ", 80)},
           Case{repeated("x", 81), repeated("x", 80)},
       }) {
    // The quotes keep the line break of the second case inside the field; bare, it would end the
    // record.
    FileTable table("id,note\n1,\"" + c.cell + "\"\n", "t.csv");
    table.configureCSV();
    const auto line = table.model.layoutRow(0, 10'000, 0);
    ASSERT_EQ(line.cells.size(), 2u);
    EXPECT_EQ(line.cells[1].text, c.drawn) << c.cell.substr(0, 12);
    EXPECT_EQ(table.model.columnWidth("note"), 80);
  }
}

TEST(TableViewModelTest, HeaderNamesWidenTheirColumnsAndNeverReachTheNextOne) {
  // The header's bold font draws a name half as wide again as the cells' characters.
  const TableViewModel::MeasureName bold = [](const std::string& name) {
    return 1.5 * kCharWidth * double(TableCellText::characterCount(name));
  };
  const std::string longName = repeated("n", 100);
  struct Case {
    std::string content;
    bool ndjson;
    std::vector<int> widths;  // in characters, after the header was laid out
    bool grew;
  };
  for (const Case& c : {
           Case{"amount,date\n1,2\n", false, {9, 6}, true},
           Case{"id,x\n1,2\n", false, {3, 3}, false},
           Case{longName + ",b\n1,2\n", false, {80, 3}, false},
           Case{"{\"longkeyname\":1,\"b\":2}\n", true, {17, 3}, true},
       }) {
    FileTable table(c.content, c.ndjson ? "t.ndjson" : "t.csv");
    if (c.ndjson) {
      table.configureNDJSON();
    } else {
      table.configureCSV();
    }
    // The row comes first because the NDJSON table has no columns before one is read. It also
    // stores the cell widths that the header then has to exceed.
    table.model.layoutRow(0, 10'000, 0);
    const TableViewModel::HeaderLayout header = table.model.layoutHeader(10'000, 0, bold);
    EXPECT_EQ(header.widthsGrew, c.grew) << c.content;
    ASSERT_EQ(header.names.size(), c.widths.size()) << c.content;
    for (size_t i = 0; i < header.names.size(); ++i) {
      const Placed& name = header.names[i];
      EXPECT_EQ(table.model.columnWidth(name.text), c.widths[i]) << name.text;
      EXPECT_EQ(name.room, kCharWidth * c.widths[i]) << name.text;
      // Drawn no wider than its room, a name ends a character cell before the next column.
      if (i + 1 < header.names.size()) {
        // For "amount" both sides are 96: it starts at 6 with a room of 90, and the next column
        // begins at 106.
        EXPECT_LE(name.x + std::min(bold(name.text), name.room), header.names[i + 1].x - kCharWidth) << name.text;
      }
    }
    EXPECT_FALSE(table.model.layoutHeader(10'000, 0, bold).widthsGrew) << "widths settle";
  }
}

TEST(TableViewModelTest, HorizontalScrollStartsAtTheColumnLeftOfTheOffset) {
  FileTable table("a,b,c,d\n1,2,3,4\n", "t.csv");
  table.configureCSV();
  // Columns at 6, 46, 86, 126.
  struct Case {
    double xOffset;
    double width;
    std::vector<Placed> cells;
  };
  // Cells are placed at their column's position less the scroll offset. At 45 the first column is
  // still partly in view and starts at -39; at 46 it is gone. The right edge is exclusive, so a
  // width of 86 leaves out the column at 86. Scrolled past the end, the last column is still laid
  // out, at -374.
  for (const Case& c : {
           Case{0, 1000, {{6, "1"}, {46, "2"}, {86, "3"}, {126, "4"}}},
           Case{0, 86, {{6, "1"}, {46, "2"}}},
           Case{45, 1000, {{-39, "1"}, {1, "2"}, {41, "3"}, {81, "4"}}},
           Case{46, 50, {{0, "2"}, {40, "3"}}},
           Case{100, 1000, {{-14, "3"}, {26, "4"}}},
           Case{500, 1000, {{-374, "4"}}},
       }) {
    EXPECT_EQ(table.model.layoutRow(0, c.width, c.xOffset).cells, c.cells) << c.xOffset << " " << c.width;
  }
  // The header follows the same rule as the rows, which keeps names above their cells.
  EXPECT_EQ(texts(table.model.layoutHeader(50, 46).names), (std::vector<std::string>{"b", "c"}));
}

TEST(TableViewModelTest, FilterNarrowsShownRowsAndRestartsWhenTheBaseGrew) {
  const std::string document = "name\nbob 1\nann\nbob 2\nbob 3\ncid\nbob 4\n";
  auto reader = std::make_shared<ArrayByteReader>(test::toBytes(document));
  auto rows = std::make_shared<GrowingLines>(document);
  // Four lines are the header and three records, two of which contain "bob".
  rows->shownRows = 4;
  TableViewModel model;
  std::shared_ptr<RowSource> shown;
  std::vector<std::optional<FilterReadout>> readouts;
  model.onShowSource = [&](std::shared_ptr<RowSource> s) { shown = std::move(s); };
  model.onFilterReadout = [&](std::optional<FilterReadout> r) { readouts.push_back(r); };
  model.configure(rows, reader, TableRecordFormat::delimited(','), true);
  EXPECT_EQ(model.columns().columns, (std::vector<std::string>{"name"}));

  model.applyFilter("bob");
  ASSERT_TRUE(drainUntil([&] { return model.filterReadout() && model.filterReadout()->isComplete; }));
  EXPECT_EQ(*model.filterReadout(), (FilterReadout{2, true}));
  EXPECT_EQ(shown, model.activeSource());
  EXPECT_EQ(model.baseRowsWhenFiltered(), 3);
  // The match is the third record of the file but the second row shown.
  EXPECT_EQ(model.inspection(1)->title, "Record 2") << "numbered among the shown rows";
  EXPECT_EQ(model.inspection(1)->body, "name: bob 2");

  auto running = model.filterCoordinator().filter();
  model.reapplyFilterIfBaseGrew();
  // Comparing the filter object tells a restart from a filter left alone, since the results would
  // be equal either way.
  EXPECT_EQ(model.filterCoordinator().filter(), running) << "nothing new, no restart";
  rows->shownRows = 7;
  model.reapplyFilterIfBaseGrew();
  EXPECT_NE(model.filterCoordinator().filter(), running);
  // Waits for the count as well, because the finished readout of the first run, with 2 matches,
  // would satisfy a wait for completion alone.
  ASSERT_TRUE(drainUntil([&] { return model.filterReadout()->isComplete && model.filterReadout()->matches == 4; }));
  EXPECT_EQ(model.inspection(3)->body, "name: bob 4");

  // An empty query clears the filter: the unfiltered rows are shown again and the callback gets an
  // empty readout.
  model.applyFilter("");
  EXPECT_FALSE(model.filterQuery());
  EXPECT_FALSE(model.filterReadout());
  ASSERT_FALSE(readouts.empty());
  EXPECT_FALSE(readouts.back()) << "clearing reports no readout";
  EXPECT_EQ(shown, model.displaySource());
}

// A record index held inside a quoted field: the record it is in runs to the end of the document.
// Read as one record it would spill the records after it into extra fields, and extra columns.
TEST(TableViewModelTest, ARecordStillOpenIsNotReadAsOne) {
  FileTable table("id,note\n1,\"He said \"\"hi\"\"\"\n2,\"a\nb\"\n3,c\n", "t.csv");
  test::Hold hold(&CSVRecordIndex::setHoldForTesting);
  // Closed before the index is built, so that the build stops after its first step.
  hold.close();
  // The first step of 12 bytes ends inside the quoted field of the first record.
  table.index = std::make_shared<CSVRecordIndex>(table.frozen, ',', 12);
  // The model is configured before the build starts, and it learns of the record through the index
  // it already holds.
  table.model.configure(table.index, table.frozen, TableRecordFormat::delimited(','), true);
  const auto queue = std::make_shared<SerialQueue>(queueLabel(".csv.index"));
  table.index->build(queue);
  ASSERT_TRUE(test::eventually([&] { return hold.entered(); }));
  ASSERT_EQ(table.shown->rowCount(), 1);
  // The row is counted but not fixed, and this difference is how the model can tell that the
  // record's end is not yet known.
  ASSERT_EQ(table.shown->fixedRowCount(), 0);

  EXPECT_TRUE(table.model.layoutRow(0, 1000, 0).cells.empty());
  EXPECT_FALSE(table.model.inspection(0));
  auto query = table.model.lazyQuerySource();
  ASSERT_TRUE(query);
  // The names come from the header alone, so an open record does not keep a query source from
  // being made.
  EXPECT_EQ(query->columnNames(), (std::vector<std::string>{"id", "note"}));
  EXPECT_EQ(table.columns(), (std::vector<std::string>{"id", "note"}));

  hold.open();
  // An empty task on the same serial queue returns once the build queued before it is done, so the
  // records below are whole.
  queue->sync([] {});
  EXPECT_EQ(texts(table.model.layoutRow(0, 1000, 0).cells), (std::vector<std::string>{"1", "He said \"hi\""}));
  EXPECT_EQ(texts(table.model.layoutRow(1, 1000, 0).cells), (std::vector<std::string>{"2", "a\u21b5b"}));
  EXPECT_EQ(table.columns(), (std::vector<std::string>{"id", "note"}));
}

TEST(TableViewModelTest, InspectionOfCSVAndNDJSONRecords) {
  FileTable people("name,age\nbob,42\nann,7,extra\n", "t.csv");
  people.configureCSV();
  EXPECT_EQ(*people.model.inspection(0), (RecordInspection{"Record 1", "name: bob\nage: 42"}));
  // Inspecting a record names no columns, unlike laying it out, so the extra field appears after
  // the row has been drawn.
  EXPECT_EQ(people.model.inspection(1)->body, "name: ann\nage: 7") << "no name yet for the extra field";
  people.model.layoutRow(1, 1000, 0);
  EXPECT_EQ(people.model.inspection(1)->body, "name: ann\nage: 7\ncol3: extra");

  // The characters take three bytes each, so a limit counted in bytes would cut the text far
  // earlier than the 4000 characters expected below.
  const std::string longValue = repeated("e\u0301", 5000);
  FileTable lines("{\"a\":1,\"b\":[1,2]}\r\n{oops\n{\"long\":\"" + longValue + "\"}\n", "t.jsonl");
  lines.configureNDJSON();
  EXPECT_EQ(*lines.model.inspection(0),
            (RecordInspection{"Record 1", "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2\n  ]\n}"}));
  // A line that does not parse is shown as it stands; valid ones are laid out with two spaces a
  // level.
  EXPECT_EQ(lines.model.inspection(1)->body, "{oops");
  const std::string body = lines.model.inspection(2)->body;
  EXPECT_EQ(TableCellText::characterCount(body), 4000);
  EXPECT_EQ(body.substr(0, 13), "{\n  \"long\": \"");

  TableViewModel empty;
  EXPECT_FALSE(empty.inspection(0));
}

TEST(TableViewModelTest, QuerySnapshotWalksNDJSONKeysWithinItsBounds) {
  // Keys of rows beyond the first 10,000 stay unknown to the query.
  std::string many;
  for (int i = 0; i < 20'000; ++i) {
    // Row 9,999 is the ten-thousandth and the last one searched for keys, so "edge" is found and
    // "late" is not.
    many += i == 9'999    ? "{\"a\":1,\"edge\":2}\n"
            : i == 10'000 ? "{\"a\":1,\"late\":2}\n"
                          : "{\"a\":" + std::to_string(i) + "}\n";
  }
  FileTable table(many, "many.ndjson");
  table.configureNDJSON();
  auto source = std::dynamic_pointer_cast<TableLensQuerySource>(table.model.lazyQuerySource());
  ASSERT_TRUE(source);
  EXPECT_EQ(source->columnNames(), (std::vector<std::string>{"a", "edge"}));
  EXPECT_EQ(source->rowCount(), 20'000);
  QueryControl control;
  // The limit applies to finding names, not to the rows queried: the two that match are the last
  // in the file, and 19,998 + 19,999 = 39,997.
  auto outcome = BackgroundQueryExecutor::run(source, "SELECT count(*), sum(a) FROM data WHERE a >= 19998", control);
  ASSERT_TRUE(std::holds_alternative<QueryResult>(outcome));
  EXPECT_EQ(std::get<QueryResult>(outcome).rows, (std::vector<std::vector<std::string>>{{"2", "39997"}}));

  // Each line over 262,144 bytes is charged that much, so four use up the 1,048,576-byte budget and
  // the walk stops before the short line after them.
  const std::string big = "{\"k\":\"" + repeated("x", 300'000 - 9) + "\"}\n";
  for (int bigLines : {3, 4}) {
    FileTable wide(repeated(big, size_t(bigLines)) + "{\"late\":1}\n", "wide.ndjson");
    wide.configureNDJSON();
    auto found = wide.model.lazyQuerySource();
    if (bigLines == 3) {
      ASSERT_TRUE(found);
      EXPECT_EQ(found->columnNames(), (std::vector<std::string>{"late"}));
    } else {
      EXPECT_FALSE(found) << "no columns: no source";
    }
  }
}

TEST(TableViewModelTest, QuerySnapshotStartsOnRecordsInFileOrderButWaitsForOtherRows) {
  // A source with no columns gives none at all.
  TableViewModel binary;
  auto bytes = std::make_shared<ArrayByteReader>(test::toBytes("\x01\x02"));
  binary.configure(std::make_shared<EmptyRowSource>(), bytes, TableRecordFormat::delimited(','), false);
  EXPECT_FALSE(binary.lazyQuerySource());
  TableViewModel unconfigured;
  EXPECT_FALSE(unconfigured.lazyQuerySource());

  // While the documents' line indexes run: each scan is held past its first chunk, and so is every
  // other read off the main thread until the gates open.
  const auto mainThread = std::this_thread::get_id();
  test::Gate csvGate, linesGate;
  struct Opener {
    test::Gate& a;
    test::Gate& b;
    // A failed ASSERT leaves the test early. Opening the gates here lets held reads go on in that
    // case too, and as the gates are declared earlier they still exist at this point.
    ~Opener() {
      a.open();
      b.open();
    }
  } opener{csvGate, linesGate};
  std::string csv = "a,b\n";
  std::string ndjson;
  for (int i = 0; i < 2000; ++i) {
    // Three rows in four get "x", which makes 1500 of the 2000.
    csv += std::to_string(i) + (i % 4 ? ",x\n" : ",y\n");
    ndjson += "{\"a\":" + std::to_string(i) + "}\n";
  }
  auto gated = [&](const std::string& content, test::Gate& gate) {
    auto provider = std::make_shared<test::ScriptedProvider>(test::toBytes(content), [&](UByteRange in, Bytes honest) {
      // The first chunk of 64 bytes passes freely. Reads on the main thread pass as well, because
      // the test itself would otherwise block while the model reads the header.
      if (in.upper > 64 && std::this_thread::get_id() != mainThread) gate.pass();
      return honest;
    });
    auto live = std::make_shared<PieceTableBuffer>(provider, 64, std::make_shared<MainQueueScheduler>());
    return std::pair(live, std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*live}));
  };
  auto [liveCSV, frozenCSV] = gated(csv, csvGate);
  auto [liveLines, frozenLines] = gated(ndjson, linesGate);
  csvGate.waitUntilEntered();
  linesGate.waitUntilEntered();
  ASSERT_FALSE(frozenCSV->isFullyIndexed());
  // The scan's first range publishes its first chunk while another range may already wait.
  for (int i = 0; i < 10'000 && frozenLines->lineCount() <= 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GT(frozenLines->lineCount(), 1);
  ASSERT_FALSE(frozenLines->isFullyIndexed());

  // Lines need the line index to have finished.
  TableViewModel lines;
  lines.configure(std::make_shared<BufferLineRowSource>(frozenLines), frozenLines, TableRecordFormat::ndjson(), false);
  auto notReady = lines.lazyQuerySource();
  // A source is returned even though it cannot be queried yet; it carries the reason as its
  // preparation error.
  ASSERT_TRUE(notReady);
  EXPECT_EQ(notReady->preparationError(), TableViewModel::kNotReadyMessage);

  // Records are read in file order as their index finds them, even before it has started: the
  // query waits for them and answers for all of them.
  TableViewModel records;
  // Not built yet, on purpose: the query source has to be made from an index without a single
  // record.
  auto index = std::make_shared<CSVRecordIndex>(frozenCSV, ',', 256);
  records.configure(index, frozenCSV, TableRecordFormat::delimited(','), true);
  auto early = records.lazyQuerySource();
  ASSERT_TRUE(early);
  EXPECT_EQ(early->columnNames(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(early->preparationError());
  QueryControl control;
  // The query runs on a thread of its own because it blocks until the index is complete, and this
  // thread still has to start the build and open the gates.
  auto answer = std::async(std::launch::async, [&] {
    return BackgroundQueryExecutor::run(early, "SELECT count(*), sum(a) FROM data WHERE b = 'x'", control);
  });
  // Shows that the query is waiting and has not answered from the rows known so far.
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  index->build(std::make_shared<SerialQueue>(queueLabel(".csv.index")));
  csvGate.open();
  linesGate.open();
  const QueryOutcome outcome = answer.get();
  ASSERT_TRUE(std::holds_alternative<QueryResult>(outcome)) << std::get<QueryError>(outcome).message;
  int64_t sum = 0;
  // The rows with "x" are those whose number is not a multiple of four.
  for (int i = 0; i < 2000; ++i) sum += i % 4 ? i : 0;
  EXPECT_EQ(std::get<QueryResult>(outcome).rows, (std::vector<std::vector<std::string>>{{"1500", std::to_string(sum)}}));
  ASSERT_TRUE(test::waitForIndex(*liveCSV));
  ASSERT_TRUE(test::waitForIndex(*liveLines));

  // Under a running filter: its scan is held at its first read.
  auto hold = std::make_shared<std::atomic<bool>>(false);
  auto filterGate = std::make_shared<test::Gate>();
  auto held = std::make_shared<test::ScriptedProvider>(test::toBytes(csv), [=](UByteRange, Bytes honest) {
    if (*hold && std::this_thread::get_id() != mainThread) filterGate->pass();
    return honest;
  });
  auto heldBuffer = test::openIndexed(held);
  ASSERT_TRUE(heldBuffer);
  TableViewModel table;
  table.configure(test::finishedIndex(heldBuffer), heldBuffer, TableRecordFormat::delimited(','), true);
  *hold = true;
  table.applyFilter("1");
  filterGate->waitUntilEntered();
  auto running = table.lazyQuerySource();
  ASSERT_TRUE(running);
  EXPECT_EQ(running->preparationError(), FilteredRowSource::kStillRunningMessage);
  filterGate->open();
  ASSERT_TRUE(drainUntil([&] { return table.filterReadout() && table.filterReadout()->isComplete; }));
  auto done = table.lazyQuerySource();
  ASSERT_TRUE(done);
  EXPECT_FALSE(done->preparationError());
  // Once the filter has finished, the query covers the matching rows and not the whole table.
  EXPECT_EQ(done->rowCount(), table.filterReadout()->matches);
}

}  // namespace
