#include "ui/Lenses/TableLensMode.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

#include "Lenses/FilteredRowSource.h"
#include "Query/BackgroundQueryExecutor.h"
#include "platform/Dispatch.h"
#include "support/EditingFixtures.h"
#include "support/Gate.h"
#include "support/TestProviders.h"
#include "ui/Lenses/TableView.h"
#include "ui/Rendering/CanvasTestSupport.h"
#include "ui/Rendering/RowLensView.h"
#include "ui/Rendering/ScrollHost.h"

using namespace quarn;
using namespace quarn::test;

namespace {

class TableLensTest : public CanvasTest {
 protected:
  static constexpr double kHeader = kLineHeight + 4;

  void TearDown() override {
    lens.reset();
    CanvasTest::TearDown();
  }

  TableView& view() { return *lens->tableView(); }
  void show() {
    view().resize(400, 200);
    view().show();
  }
  void activate(const std::shared_ptr<PieceTableBuffer>& buffer, const std::optional<std::filesystem::path>& url) {
    protocol().activate(contextOf(buffer, url));
  }
  static LensContext contextOf(const std::shared_ptr<PieceTableBuffer>& buffer,
                               const std::optional<std::filesystem::path>& url) {
    Bytes sample = buffer->bytes({0, std::min<int64_t>(buffer->byteCount(), 8192)});
    return LensContext{buffer, url, nullptr, DetectedEncoding::utf8(), 0, std::move(sample)};
  }
  static LensContext sampleContext(Bytes sample, std::optional<std::filesystem::path> url = {}) {
    return LensContext{nullptr, std::move(url), nullptr, DetectedEncoding::utf8(), 0, std::move(sample)};
  }
  // The lens as the presenter sees it.
  LensMode& protocol() { return *lens; }
  std::shared_ptr<PieceTableBuffer> file(const std::string& name, const std::string& content) {
    return open(content, name);
  }
  // Until the record index of the activation has finished and its report reached the view. The
  // index completes before its last report is delivered: a place the view waits for (a byte past
  // the last record's end) is taken only then.
  void waitForIndex() {
    auto index = lens->csvRecordIndex();
    ASSERT_TRUE(index);
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
          auto rows = view().model().displaySource();
          return index->isComplete() && rows && rows->rowCount() == std::max<int64_t>(index->rowCount() - 1, 0) &&
                 view().lens()->scroll().model.lineCount == view().model().activeSource()->rowCount() &&
                 !view().lens()->isWaitingForPlace();
        },
        std::chrono::seconds(30)));
  }
  // Until the filter has found the rows and finished.
  bool waitForMatches(int64_t matches) {
    return MainQueue::runUntil(
        [&] {
          return view().filterReadout() && view().filterReadout()->isComplete &&
                 view().filterReadout()->matches == matches;
        },
        std::chrono::seconds(30));
  }
  QImage render() {
    QImage image(view().size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    view().render(&image);
    return image;
  }
  QColor background() { return ThemeColors::resolve(Theme::palette().backgroundColor, view().lens()); }
  QColor gutter() { return ThemeColors::resolve(Theme::palette().gutterBackgroundColor, view().lens()); }
  // Whether the character cells [first, last) of the row's text carry ink.
  bool rowInked(const QImage& image, int64_t row, double x0, double x1) {
    const double top = kHeader + kLineHeight * double(row);
    return inked(image, x0, x1, top + 1, top + kLineHeight - 1, background());
  }

  std::unique_ptr<TableLensMode> lens = std::make_unique<TableLensMode>();
};

// Lines of seven bytes ("x 1000\n"), as many as a record index has published so far; the filter
// reads them on its own thread.
class PublishedLines final : public RowSource {
 public:
  static constexpr int64_t kWidth = 7;
  explicit PublishedLines(int64_t count) : count(count) {}
  int64_t rowCount() const override { return count; }
  bool isComplete() const override { return complete; }
  ByteRange byteRange(int64_t row) const override {
    return row >= 0 && row < count ? ByteRange{row * kWidth, row * kWidth + kWidth - 1} : ByteRange{};
  }
  std::atomic<int64_t> count;
  std::atomic<bool> complete = false;
};

TEST_F(TableLensTest, RowsAndHeaderAreDrawnInTheirColumns) {
  show();
  activate(file("people.csv", "name,age\nbob,42\n"), files / "people.csv");
  waitForIndex();
  // name is 4 cells wide, age 3: columns start at 6, 46 and end at 78.
  EXPECT_EQ(view().model().columnOffsets(), (std::vector<double>{6, 46, 78}));
  EXPECT_EQ(view().lens()->scroll().model.contentWidth, 84);
  const QImage image = render();
  // The header's bold names may widen their columns; the row of the same frame stands in them.
  const double age = view().model().columnX(1);
  ASSERT_GE(age, 46);
  EXPECT_TRUE(rowInked(image, 0, 6, 6 + 3 * kCharWidth)) << "bob";
  EXPECT_FALSE(rowInked(image, 0, 6 + 3 * kCharWidth + 1, age)) << "the rest of the name column";
  EXPECT_TRUE(rowInked(image, 0, age, age + 2 * kCharWidth)) << "42";
  EXPECT_FALSE(rowInked(image, 0, age + 2 * kCharWidth + 1, 300));
  EXPECT_FALSE(rowInked(image, 1, 0, 300)) << "no second row";
  // The header band: names in bold in the gutter's text colour on its background.
  EXPECT_TRUE(inked(image, 6, age, 1, kHeader - 2, gutter()));
  EXPECT_TRUE(inked(image, age, age + 32, 1, kHeader - 2, gutter()));
  EXPECT_FALSE(inked(image, 130, 300, 1, kHeader - 2, gutter()));
  const QColor text = ThemeColors::resolve(Theme::palette().gutterTextColor, view().lens());
  const QColor darkest = ink(image, 6, 46, 1, kHeader - 2, gutter());
  EXPECT_LT(std::abs(darkest.red() - text.red()) + std::abs(darkest.green() - text.green()) +
                std::abs(darkest.blue() - text.blue()),
            60);
}

TEST_F(TableLensTest, HeaderNamesNeverRunIntoTheNextColumn) {
  view().resize(1600, 200);
  view().show();
  // Names in the header's bold font are wider than their cells; the last is longer than 80 cells.
  const std::string longest(120, 'W');
  activate(file("wide.csv", "amount,date,WWWWWWWW," + longest + ",x\n1,2,3,4,5\n"), files / "wide.csv");
  waitForIndex();
  render();
  QCoreApplication::processEvents();
  const QImage image = render();
  const TableViewModel::HeaderLayout header = view().model().layoutHeader(1600, 0);
  ASSERT_EQ(header.names.size(), 5u);
  for (size_t i = 0; i + 1 < header.names.size(); ++i) {
    const TableViewModel::PlacedText& name = header.names[i];
    EXPECT_TRUE(inked(image, name.x, name.x + name.room, 1, kHeader - 2, gutter())) << name.text;
    // The gap of one character cell before the next column stays clear.
    EXPECT_FALSE(inked(image, name.x + name.room + 1, header.names[i + 1].x - 1, 1, kHeader - 2, gutter()))
        << name.text;
  }
  EXPECT_EQ(view().model().columnWidth(longest), 80);
}

// The frame that finds a wider cell already draws the columns after it moved: no field is drawn
// over its neighbour, not even for one frame.
TEST_F(TableLensTest, AWiderCellMovesTheNextColumnInTheFrameThatFindsIt) {
  show();
  activate(file("t.ndjson", "{\"k\":\"abcdefghijkl\",\"z\":\"1\"}\n"), files / "t.ndjson");
  ASSERT_TRUE(view().model().columns().columns.empty());
  const QImage first = render();
  EXPECT_EQ(view().model().columns().columns, (std::vector<std::string>{"k", "z"}));
  const double movedZ = 6 + kCharWidth * 13;
  EXPECT_EQ(view().model().columnX(1), movedZ);
  QCoreApplication::processEvents();
  const QImage second = render();
  for (const QImage* frame : {&first, &second}) {
    EXPECT_TRUE(rowInked(*frame, 0, movedZ, movedZ + kCharWidth));
    EXPECT_FALSE(rowInked(*frame, 0, movedZ + kCharWidth + 1, 300));
  }
}

TEST_F(TableLensTest, ClickingARowInspectsIt) {
  show();
  activate(file("people.csv", "name,age\nbob,42\nann,7\n"), files / "people.csv");
  waitForIndex();
  std::vector<RecordInspection> shown;
  view().onInspect = [&](const RecordInspection& inspection) { shown.push_back(inspection); };
  QTest::mouseClick(view().lens(), Qt::LeftButton, {}, QPoint(20, int(kHeader + kLineHeight * 1.5)));
  QTest::mouseClick(view().lens(), Qt::LeftButton, {}, QPoint(20, int(kHeader / 2)));
  QTest::mouseClick(view().lens(), Qt::LeftButton, {}, QPoint(20, int(kHeader + kLineHeight * 5)));
  ASSERT_EQ(shown, (std::vector<RecordInspection>{{"Record 2", "name: ann\nage: 7"}}));

  // Without a receiver the record is an alert on the window.
  view().onInspect = nullptr;
  QTest::mouseClick(view().lens(), Qt::LeftButton, {}, QPoint(20, int(kHeader + kLineHeight / 2)));
  auto* box = view().window()->findChild<QMessageBox*>();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text().toStdString(), "Record 1");
  EXPECT_EQ(box->informativeText().toStdString(), "name: bob\nage: 42");
  EXPECT_EQ(box->windowModality(), Qt::WindowModal);
  box->close();
}

TEST_F(TableLensTest, EachKindOfFileGetsItsRows) {
  struct Case {
    std::string name;
    std::string content;
    bool untitled;
    bool indexed;
    std::vector<std::string> columns;
    int64_t rows;
  };
  for (const Case& c : {
           Case{"data.CSV", "a,b\n1,2\n3,4\n", false, true, {"a", "b"}, 2},
           Case{"t.tsv", "a\tb,c\n1\t2,3\n", false, true, {"a", "b,c"}, 1},
           Case{"t.jsonl", "{\"x\":1}\n{\"y\":2}\n", false, false, {"x", "y"}, 2},
           Case{"t.ndjson", "{\"x\":1}", false, false, {"x"}, 1},
           Case{"t.txt", "a,b,c\n1,2,3\n4,5,6\n7,8,9\n", false, true, {"a", "b", "c"}, 3},
           Case{"untitled", "a;b\n1;2\n", true, true, {"a;b"}, 1},
           Case{"bin.csv", std::string("a,b\n1,\0\n", 8), false, false, {}, 0},
       }) {
    show();
    SCOPED_TRACE(c.name);
    auto buffer = file(c.name, c.content);
    activate(buffer, c.untitled ? std::nullopt : std::optional<std::filesystem::path>(files / c.name));
    EXPECT_EQ(bool(lens->csvRecordIndex()), c.indexed);
    if (c.indexed)
      waitForIndex();
    else
      MainQueue::drain();
    render();
    EXPECT_EQ(view().model().columns().columns, c.columns);
    ASSERT_TRUE(view().model().activeSource());
    EXPECT_EQ(view().model().activeSource()->rowCount(), c.rows);
    EXPECT_EQ(bool(view().lazyQuerySource()), !c.columns.empty());
  }
}

TEST_F(TableLensTest, TheFilterStaysForTheSameDocumentOnly) {
  std::string csv = "name\n";
  for (int i = 0; i < 500; ++i) csv += (i % 5 == 0 ? "bob " : "ann ") + std::to_string(i) + "\n";
  auto buffer = file("people.csv", csv);
  show();
  activate(buffer, files / "people.csv");
  waitForIndex();
  lens->filterField()->setFocus();
  QTest::keyClicks(lens->filterField(), "bob");
  EXPECT_EQ(view().model().filterQuery(), "bob");
  ASSERT_TRUE(waitForMatches(100));
  EXPECT_EQ(lens->activeFilter(), "bob");

  // Back from another lens: the filter applies at once to the rows indexed so far, and again over
  // all of them when the new index is done.
  activate(buffer, files / "people.csv");
  EXPECT_EQ(lens->filterField()->text().toStdString(), "bob");
  EXPECT_EQ(view().model().filterQuery(), "bob");
  waitForIndex();
  ASSERT_TRUE(waitForMatches(100));
  EXPECT_EQ(view().model().activeSource(), view().lens()->source());

  // Another document starts unfiltered.
  activate(file("other.csv", "name\nbob\n"), files / "other.csv");
  EXPECT_EQ(lens->filterField()->text().toStdString(), "");
  EXPECT_FALSE(view().model().filterQuery());
  EXPECT_FALSE(view().filterReadout());

  // The window's restore.
  lens->restoreFilter("bob");
  waitForIndex();
  ASSERT_TRUE(waitForMatches(1));
}

// A filter over rows still being indexed goes on over the new rows as they come, and completes
// with them: the reader stays at the same record.
TEST_F(TableLensTest, TheFilterGoingOnOverMoreRowsKeepsTheReadingPlace) {
  std::string csv;
  for (int i = 0; i < 1000; ++i) csv += (i % 2 == 0 ? "x " : "y ") + std::to_string(1000 + i) + "\n";
  auto buffer = file("lines.csv", csv);
  show();
  auto lines = std::make_shared<PublishedLines>(400);
  view().configure(lines, buffer, TableRecordFormat::delimited(','), false);
  view().applyFilter("x");
  ASSERT_TRUE(MainQueue::runUntil([&] { return view().filterReadout() && view().filterReadout()->matches == 200; },
                                  std::chrono::seconds(30)));
  EXPECT_FALSE(view().filterReadout()->isComplete) << "more rows are to come";
  const std::shared_ptr<RowSource> filter = view().model().activeSource();
  // A byte inside line 301 is the match on line 302, row 151.
  view().lens()->goToRowHolding(301 * PublishedLines::kWidth + 3);
  EXPECT_DOUBLE_EQ(view().lens()->scroll().model.topPosition, 151);

  lines->count = 1000;
  lines->complete = true;
  view().rowCountDidChange();
  view().reapplyFilterIfBaseGrew();
  ASSERT_TRUE(waitForMatches(500));
  EXPECT_EQ(view().model().activeSource(), filter) << "the same filter went on";
  EXPECT_DOUBLE_EQ(view().lens()->scroll().model.topPosition, 151);
  EXPECT_EQ(view().lens()->readingPlace(), 302 * PublishedLines::kWidth);
}

// A small table whose fields hold quotes, doubled quotes, delimiters and line breaks, and each of
// its records (the header's first) without its terminator, by a plain walk over its bytes.
struct QuotedTable {
  std::string csv;
  std::vector<ByteRange> records;
};

QuotedTable quotedTable(std::mt19937& random) {
  const char* const fields[] = {"plain", "\"He said \"\"hi\"\"\"", "\"a, b\"", "\"two\nlines\"", "\"cr\r\nlf\"",
                                "", "\"\"", "x\"y", "42"};
  QuotedTable table{"id,said,note\n", {}};
  for (int record = 0; record < 12; ++record) {
    table.csv += std::to_string(record);
    for (int field = 0; field < 2; ++field) table.csv += "," + std::string(fields[random() % std::size(fields)]);
    table.csv += random() % 3 ? "\n" : "\r\n";
  }
  bool quoted = false, fieldStart = true;
  int64_t start = 0;
  for (size_t i = 0; i < table.csv.size(); ++i) {
    const char c = table.csv[i];
    if (quoted) {
      if (c == '"' && i + 1 < table.csv.size() && table.csv[i + 1] == '"') {
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == '"' && fieldStart) {
      quoted = true;
    } else if (c == '\n') {
      table.records.push_back({start, int64_t(i) - (i > 0 && table.csv[i - 1] == '\r' ? 1 : 0)});
      start = int64_t(i) + 1;
    }
    fieldStart = !quoted && (c == ',' || c == '\n');
  }
  return table;
}

// The table row a reading byte brings to the top: the record holding it (its end counting as its
// own), or the next one for a byte between two (the line feed after a carriage return); the
// header's bytes bring the first row.
int64_t rowRead(const QuotedTable& table, int64_t offset) {
  const std::vector<ByteRange>& records = table.records;
  size_t at = 0;
  while (at + 1 < records.size() && records[at + 1].lower <= offset) ++at;
  if (at == 0) return 0;
  if (offset > records[at].upper && at + 1 < records.size()) ++at;
  return int64_t(at) - 1;
}

// Back in the table with the reading position at any byte, and the record index held anywhere:
// the columns stay the header's, the top row is the record holding the byte once the index has
// reached it, and a query answers for every record.
TEST_F(TableLensTest, EveryReadingPlaceKeepsTheColumnsAndLandsOnItsRecord) {
  test::Hold hold(&CSVRecordIndex::setHoldForTesting);
  const std::vector<std::string> header = {"id", "said", "note"};
  show();
  for (uint32_t seed : {1u, 2u}) {
    std::mt19937 random(seed);
    const QuotedTable table = quotedTable(random);
    const int64_t records = int64_t(table.records.size()) - 1;
    const std::string name = "quoted" + std::to_string(seed) + ".csv";
    auto buffer = file(name, table.csv);
    for (int64_t offset = 0; offset <= int64_t(table.csv.size()); ++offset) {
      lens->indexChunkSize = int64_t(random() % table.csv.size()) + 1;
      SCOPED_TRACE("seed " + std::to_string(seed) + ", reading offset " + std::to_string(offset) + ", index step " +
                   std::to_string(lens->indexChunkSize));
      hold.close();
      activate(buffer, files / name);
      auto index = lens->csvRecordIndex();
      // The pass waits in the hold without a word to the main queue: look, not wait for a task.
      ASSERT_TRUE(eventually([&] {
        MainQueue::drain();
        return hold.entered() || index->isComplete();
      }));
      const std::string counted = "records counted " + std::to_string(index->rowCount()) + ", whole " +
                                  std::to_string(index->fixedRowCount());
      protocol().showReadingOffset(offset, *buffer);
      SCOPED_TRACE(counted + " at the switch, then top row " +
                   std::to_string(int64_t(view().lens()->scroll().model.topPosition)));
      render();
      EXPECT_EQ(view().model().columns().columns, header);
      auto early = view().lazyQuerySource();
      ASSERT_TRUE(early);
      EXPECT_EQ(early->columnNames(), header);

      hold.open();
      waitForIndex();
      render();
      EXPECT_EQ(view().model().columns().columns, header);
      EXPECT_EQ(int64_t(view().lens()->scroll().model.topPosition), rowRead(table, offset));
      QueryControl control;
      const QueryOutcome answer = BackgroundQueryExecutor::run(view().lazyQuerySource(), "SELECT count(*) FROM data", control);
      ASSERT_TRUE(std::holds_alternative<QueryResult>(answer)) << std::get<QueryError>(answer).message;
      EXPECT_EQ(std::get<QueryResult>(answer).rows, (std::vector<std::vector<std::string>>{{std::to_string(records)}}));
      if (HasFailure()) return;
    }
  }
}

// A table of a header alone, shown at a reading place while its index runs: once the index ends
// there is no row to wait for, and the view stops waiting (its picture goes, its row is said).
TEST_F(TableLensTest, AReadingPlaceInATableWithoutRecordsIsGivenUpWhenTheIndexEnds) {
  test::Hold hold(&CSVRecordIndex::setHoldForTesting);
  show();
  auto buffer = file("header.csv", std::string(300, 'h') + "\n");
  lens->indexChunkSize = 64;
  hold.close();
  activate(buffer, files / "header.csv");
  auto index = lens->csvRecordIndex();
  ASSERT_TRUE(eventually([&] {
    MainQueue::drain();
    return hold.entered();
  }));
  protocol().showReadingOffset(120, *buffer);
  QPixmap picture(view().size());
  picture.fill(Qt::green);
  lens->showUntilPlaced(picture);
  ASSERT_TRUE(view().lens()->isShowingPictureUntilPlaced());
  EXPECT_EQ(protocol().statusReadout(), StatusReadout::none());

  hold.open();
  ASSERT_TRUE(MainQueue::runUntil([&] { return index->isComplete() && !view().lens()->isWaitingForPlace(); },
                                  std::chrono::seconds(10)));
  EXPECT_FALSE(view().lens()->isShowingPictureUntilPlaced());
  EXPECT_EQ(protocol().statusReadout(), StatusReadout::rowOf(1));
}

TEST_F(TableLensTest, AnotherDocumentCancelsTheRunningIndex) {
  // Three chunks of records; the index is held in its second chunk.
  std::string csv = "n\n";
  while (csv.size() < 2 * 1'048'576 + 100) csv += "0123456789\n";
  auto hold = std::make_shared<std::atomic<bool>>(false);
  auto gate = std::make_shared<Gate>();
  const auto mainThread = std::this_thread::get_id();
  auto provider = std::make_shared<ScriptedProvider>(toBytes(csv), [=](UByteRange in, Bytes honest) {
    if (*hold && in.upper > 1'048'576 && std::this_thread::get_id() != mainThread) gate->pass();
    return honest;
  });
  auto held = openIndexed(provider);
  ASSERT_TRUE(held);
  *hold = true;
  activate(held, files / "held.csv");
  auto first = lens->csvRecordIndex();
  gate->waitUntilEntered();

  activate(file("small.csv", "a\n1\n2\n"), files / "small.csv");
  EXPECT_NE(lens->csvRecordIndex(), first);
  gate->open();
  waitForIndex();
  EXPECT_EQ(view().model().activeSource()->rowCount(), 2);
  EXPECT_FALSE(first->isComplete());
  EXPECT_THROW(first->snapshot(nullptr), RowSnapshotError);

  lens->cancelIndex();
  EXPECT_FALSE(lens->csvRecordIndex());
}

TEST_F(TableLensTest, RowReadoutAndGoToRow) {
  EXPECT_EQ(protocol().goToPrompt(), LensGoToPrompt::row);
  EXPECT_EQ(protocol().supportsByteAddressing(), LensKinds::supportsByteAddressing(DocumentViewMode::table));
  EXPECT_EQ(protocol().displayName(), LensKinds::displayName(DocumentViewMode::table));
  EXPECT_EQ(protocol().symbolName(), LensKinds::symbolName(DocumentViewMode::table));
  EXPECT_FALSE(protocol().caretByteOffset());

  std::string csv = "n\n";
  for (int i = 0; i < 1000; ++i) csv += std::to_string(i) + "\n";
  show();
  auto buffer = file("n.csv", csv);
  activate(buffer, files / "n.csv");
  waitForIndex();
  EXPECT_EQ(protocol().statusReadout(), StatusReadout::rowOf(1));
  struct Case {
    LensGoTo target;
    bool handled;
    int64_t row;
  };
  for (const Case& c : {Case{LensGoTo::row(41), true, 42}, Case{LensGoTo::line(500), false, 42},
                        Case{LensGoTo::offset(300), false, 42}, Case{LensGoTo::row(-5), true, 1}}) {
    EXPECT_EQ(protocol().goTo(c.target, *buffer), c.handled);
    EXPECT_EQ(protocol().statusReadout(), StatusReadout::rowOf(c.row));
  }
  EXPECT_TRUE(protocol().goTo(LensGoTo::row(5000), *buffer));
  const auto& scroll = view().lens()->scroll().model;
  EXPECT_EQ(int64_t(scroll.topPosition), int64_t(scroll.maxTopPosition())) << "the last rows";
  EXPECT_GT(lens->statusRow(), 980);

  // A deactivation, an insertion or a content change moves nothing and keeps the rows.
  protocol().deactivate();
  ControllerHarness editing(buffer);
  protocol().insertText("x", *editing.controller);
  protocol().contentDidChange(editing.controller.get());
  EXPECT_GT(lens->statusRow(), 980);
  EXPECT_EQ(view().model().activeSource()->rowCount(), 1000);
  EXPECT_EQ(buffer->byteCount(), int64_t(csv.size()));
}

TEST_F(TableLensTest, RibbonAndRenderCheck) {
  EXPECT_EQ(lens->displayName(), "Table");
  EXPECT_EQ(lens->ribbonItems(), (std::vector<QWidget*>{lens->filterField(), lens->queryButton()}));
  EXPECT_EQ(lens->queryButton()->text().toStdString(), "Query\u2026");
  EXPECT_EQ(lens->queryButton()->toolTip().toStdString(),
            "Run SQL over this table in the SQL panel \u2014 read-only, nothing is copied");
  EXPECT_EQ(lens->filterField()->toolTip().toStdString(),
            "Show only rows containing this text (streams; the file is not modified)");
  EXPECT_EQ(lens->filterField()->width(), 180);
  bool panelShown = false;
  lens->onQueryRequested = [&] { panelShown = !panelShown; };
  QTest::mouseClick(lens->queryButton(), Qt::LeftButton);
  EXPECT_TRUE(panelShown);
  QTest::mouseClick(lens->queryButton(), Qt::LeftButton);
  EXPECT_FALSE(panelShown);

  const auto sample = [](int controls, int malformed, bool nul) {
    Bytes bytes(100, 'a');
    for (int i = 0; i < controls; ++i) bytes[size_t(i)] = 0x01;
    for (int i = 0; i < malformed; ++i) bytes[size_t(50 + 2 * i)] = 0xFF;
    if (nul) bytes[99] = 0;
    return bytes;
  };
  struct Case {
    Bytes sample;
    std::optional<std::filesystem::path> url;
    bool applicable;
    bool renders;
  };
  for (const Case& c : {
           Case{{}, std::nullopt, false, true},
           Case{sample(30, 0, false), std::nullopt, false, true},
           Case{sample(31, 0, false), std::nullopt, false, false},
           Case{sample(0, 2, false), std::nullopt, false, true},
           Case{sample(0, 3, false), "/d/data.csv", false, false},
           Case{sample(0, 0, true), "/d/data.csv", false, false},
           Case{toBytes("prose, words"), "/d/data.CSV", true, true},
           Case{toBytes("a,b,c\n1,2,3\n4,5,6\n7,8,9\n"), std::nullopt, true, true},
       }) {
    SCOPED_TRACE(c.url ? c.url->string() : "untitled");
    EXPECT_EQ(protocol().isApplicable(sampleContext(c.sample, c.url)), c.applicable);
    EXPECT_EQ(protocol().canRender(sampleContext(c.sample, c.url)), c.renders);
  }
}

}  // namespace
