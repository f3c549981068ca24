/*
 * Drives the query panel through its public methods, key presses and header clicks, and checks its
 * labels, table, sort state and exported files. The Panel helper builds it on one of two
 * executors: a held one, where the test decides when and with what outcome a run completes, or the
 * panel's default one, which runs in the background. The usual path is prepareSource, then
 * runQuery, then an outcome that fills the table and the status line. Background outcomes and
 * sorted rows arrive through the main queue, so a test must pump that queue before it reads them.
 */
#include "ui/Query/QueryContentViewController.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "Lenses/OffsetRowSource.h"
#include "UI/Theme.h"
#include "platform/Dispatch.h"
#include "support/Gate.h"
#include "support/TableSupport.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"
#include "ui/TextRecorder.h"
#include "ui/Toolkit/ThemeColors.h"
#include "ui/UITestSupport.h"

using namespace quarn;
using Tone = QueryContentViewController::StatusTone;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// Runs each query with the real engine, but only when the test delivers it, so completions can
// arrive late, out of order or after the panel moved on.
class HeldExecutor final : public QueryExecuting {
 public:
  // One started query with all that is needed to finish it later. Runs are kept in starting order
  // and never removed, so an index stays valid for the whole test.
  struct Run {
    std::shared_ptr<TabularSource> source;
    std::string sql;
    std::shared_ptr<QueryControl> control;
    std::function<void(QueryOutcome)> completion;
  };
  void execute(std::shared_ptr<TabularSource> source, std::string sql, std::shared_ptr<QueryControl> control,
               std::function<void(QueryOutcome)> completion) override {
    runs.push_back({std::move(source), std::move(sql), std::move(control), std::move(completion)});
  }
  void deliver(size_t index) {
    Run& run = runs.at(index);
    // Runs the query on the calling thread with the run's own control, so a cancellation made
    // since the start is there for the engine to see. The completion has been called by the time
    // deliver returns.
    run.completion(BackgroundQueryExecutor::run(run.source, run.sql, *run.control));
  }
  // Skips the engine and hands over a made-up outcome, for cases such as a partial result that a
  // tiny table would not produce.
  void deliver(size_t index, QueryOutcome outcome) { runs.at(index).completion(std::move(outcome)); }

  std::vector<Run> runs;
};

std::string text(const QLabel* label) { return label->text().toStdString(); }

struct Panel {
  explicit Panel(bool held = true) {
    if (held) {
      executor = std::make_shared<HeldExecutor>();
      panel = std::make_unique<QueryContentViewController>(executor);
    } else {
      panel = std::make_unique<QueryContentViewController>();
    }
    panel->resize(600, 400);
    // The panel has to be shown, since Qt reports a child as visible only when its parents are
    // shown too.
    panel->show();
  }
  std::string status() const { return text(panel->statusLabel()); }
  // Reads the display text of the model, which cuts long values, so this can differ from the value
  // an export writes.
  std::string cell(int row, int column) const {
    QAbstractItemModel* model = panel->resultsTable()->model();
    return model->data(model->index(row, column)).toString().toStdString();
  }
  // Runs the editor's SQL on the real background executor and waits for its outcome.
  void runAndWait() {
    panel->runQuery();
    // Works only without the held executor, whose runs wait for deliver. A failed ASSERT here
    // leaves just this helper; the calling test carries on.
    ASSERT_TRUE(MainQueue::runUntil([&] { return !panel->isRunning(); }, std::chrono::seconds(30)));
  }
  void setSQL(const std::string& sql) { panel->sqlTextView()->setPlainText(QString::fromStdString(sql)); }

  // Null when the panel uses its default executor. The test's own reference lets it deliver a run
  // even after the panel is destroyed.
  std::shared_ptr<HeldExecutor> executor;
  std::unique_ptr<QueryContentViewController> panel;
};

TEST(QueryContentViewControllerTest, FixedTextsAndTheEmptyState) {
  Panel p;
  QueryContentViewController& panel = *p.panel;
  EXPECT_EQ(text(panel.emptyStateLabel()),
            "Open a CSV / NDJSON table to query.\nIt is queried as a table named \u201Cdata\u201D.");
  EXPECT_TRUE(panel.emptyStateLabel()->isVisible());
  EXPECT_EQ(panel.sqlTextView()->toPlainText().toStdString(), "SELECT * FROM data LIMIT 100");
  EXPECT_EQ(panel.sqlTextView()->toolTip().toStdString(),
            "The attached file is queried as a table named \u201Cdata\u201D. Columns come from the CSV header or the "
            "NDJSON keys; quote any that contain spaces or punctuation, e.g. SELECT \"order id\" FROM data.");
  EXPECT_EQ(panel.runButton()->text().toStdString(), "Run");
  EXPECT_EQ(panel.runButton()->toolTip().toStdString(), "Run the SQL against the attached table (Ctrl+Return)");
  EXPECT_FALSE(panel.runButton()->isEnabled());
  EXPECT_EQ(panel.exportButton()->text().toStdString(), "Export CSV\u2026");
  EXPECT_EQ(panel.exportButton()->toolTip().toStdString(), "Save these result rows to a new CSV file");
  EXPECT_FALSE(panel.exportButton()->isEnabled());
  EXPECT_EQ(text(panel.schemaLabel()), "");

  QHeaderView* header = panel.resultsTable()->horizontalHeader();
  EXPECT_EQ(header->minimumSectionSize(), 40);
  EXPECT_FALSE(header->sectionsMovable());
  EXPECT_TRUE(panel.resultsTable()->alternatingRowColors());
  EXPECT_EQ(panel.resultsTable()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(panel.resultsTable()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

  // Calls the method directly, as the disabled button cannot be pressed; the panel must check for
  // a table itself and report the lack of one.
  panel.runQuery();
  EXPECT_EQ(p.status(), "no table attached");
  EXPECT_EQ(panel.statusTone(), Tone::error);
  EXPECT_EQ(panel.statusLabel()->palette().color(QPalette::WindowText),
            ThemeColors::resolve(Theme::palette().errorColor, ThemeColors::surroundingPalette(&panel)));
}

TEST(QueryContentViewControllerTest, ARealRunShowsRowsInTheSingularAndPlural) {
  Panel p(/*held=*/false);
  QueryContentViewController& panel = *p.panel;
  panel.prepareSource(test::csvTable("a,b\n1,x\n2,y\n"));
  EXPECT_EQ(text(panel.schemaLabel()), "Table: data \u00B7 columns: a, b  \u00B7  2 rows in snapshot");
  EXPECT_FALSE(panel.emptyStateLabel()->isVisible());
  EXPECT_TRUE(panel.runButton()->isEnabled());

  p.setSQL("SELECT b FROM data WHERE a = 2");
  p.runAndWait();
  EXPECT_EQ(p.status(), "1 row");
  EXPECT_EQ(panel.statusTone(), Tone::secondary);
  EXPECT_EQ(panel.resultColumns(), (std::vector<std::string>{"b"}));
  EXPECT_EQ(p.cell(0, 0), "y");
  EXPECT_EQ(panel.resultsTable()->model()->headerData(0, Qt::Horizontal).toString().toStdString(), "b");
  EXPECT_EQ(panel.resultsTable()->horizontalHeader()->sectionSize(0), 140);
  EXPECT_TRUE(panel.exportButton()->isEnabled());

  p.setSQL("SELECT * FROM data");
  p.runAndWait();
  EXPECT_EQ(p.status(), "2 rows");

  // A refused statement also clears the two rows of the query before it, so that no old result
  // stays on view, or open to export, beside the error.
  p.setSQL("DELETE FROM data");
  p.runAndWait();
  EXPECT_EQ(p.status(), "Only read-only SQL queries are supported");
  EXPECT_EQ(panel.statusTone(), Tone::error);
  EXPECT_TRUE(panel.displayedRows().empty());
  EXPECT_FALSE(panel.exportButton()->isEnabled());

  // A single-row source is counted in the singular too.
  panel.prepareSource(test::csvTable("a\n1\n"));
  EXPECT_EQ(text(panel.schemaLabel()), "Table: data \u00B7 columns: a  \u00B7  1 row in snapshot");
}

TEST(QueryContentViewControllerTest, SourcesThatCannotBeQueried) {
  Panel p;
  QueryContentViewController& panel = *p.panel;
  const std::string still = "Table is still indexing. Run the query again when indexing finishes.";
  // This source knows its columns but cannot be read. Its message appears in the schema line and
  // again, without the prefix, as the status when a run is tried.
  panel.prepareSource(std::make_shared<UnavailableTabularSource>(std::vector<std::string>{"a"}, still));
  EXPECT_EQ(text(panel.schemaLabel()), "Load failed: " + still);
  EXPECT_FALSE(panel.runButton()->isEnabled());
  EXPECT_FALSE(panel.emptyStateLabel()->isVisible());

  // Ctrl+Return runs (and here reports the error) without typing a line feed; Return types one.
  panel.sqlTextView()->setFocus();
  QTest::keyClick(panel.sqlTextView(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(p.status(), still);
  EXPECT_EQ(panel.statusTone(), Tone::error);
  EXPECT_EQ(panel.sqlTextView()->toPlainText().toStdString(), "SELECT * FROM data LIMIT 100");
  QTest::keyClick(panel.sqlTextView(), Qt::Key_Return);
  EXPECT_EQ(panel.sqlTextView()->toPlainText().count('\n'), 1);
  // The shortcut's run was turned down before it reached the executor, although the shortcut works
  // while the button is disabled.
  EXPECT_TRUE(p.executor->runs.empty());

  panel.prepareSource(std::make_shared<test::CellsSource>(std::vector<std::string>{}, Rows{}));
  EXPECT_EQ(text(panel.schemaLabel()), "Load failed: no columns to query");
  EXPECT_EQ(p.status(), "") << "a new source empties the status line";

  panel.showEmptyState();
  EXPECT_EQ(text(panel.schemaLabel()), "");
  EXPECT_TRUE(panel.emptyStateLabel()->isVisible());
  EXPECT_FALSE(panel.runButton()->isEnabled());
}

TEST(QueryContentViewControllerTest, OnlyTheLatestRunIsEverShown) {
  Panel p;
  QueryContentViewController& panel = *p.panel;
  panel.prepareSource(test::csvTable("a\n1\n2\n"));

  // Run twice quickly: the second press cancels the first.
  panel.runQuery();
  // A press that cancels adds nothing to the executor's list, so the indexes below count starts
  // only: 0 is cancelled, 1 overtaken by a new source, 2 hidden, 3 completed, 4 partial and 5 cut
  // off by the panel's end.
  EXPECT_TRUE(panel.isRunning());
  EXPECT_EQ(panel.runButton()->text().toStdString(), "Cancel");
  EXPECT_EQ(p.status(), "Running\u2026");
  panel.runQuery();
  EXPECT_FALSE(panel.isRunning());
  EXPECT_EQ(panel.runButton()->text().toStdString(), "Run");
  EXPECT_EQ(p.status(), "Query cancelled");
  EXPECT_EQ(panel.statusTone(), Tone::secondary);
  EXPECT_EQ(p.executor->runs[0].control->reason(), "Query cancelled");
  // A successful outcome is sent for the cancelled run, since cancelling does not stop a
  // completion from arriving. The panel must drop it and keep the cancelled status.
  p.executor->deliver(0, QueryResult{{"a"}, {{"late"}}, std::nullopt});
  EXPECT_EQ(p.status(), "Query cancelled");
  EXPECT_TRUE(panel.displayedRows().empty());

  // A run overtaken by a new source completes into nothing.
  panel.runQuery();
  // Unlike a press on Cancel, a new source leaves the status empty, and the old run's rows must
  // not show up under the new table's columns.
  panel.prepareSource(test::csvTable("b\n3\n"));
  p.executor->deliver(1);
  EXPECT_FALSE(panel.isRunning());
  EXPECT_TRUE(panel.displayedRows().empty());
  EXPECT_EQ(p.status(), "");

  // Hiding the panel during a run cancels it.
  panel.runQuery();
  panel.panelWillHide();
  EXPECT_EQ(p.status(), "Query cancelled");
  EXPECT_EQ(p.executor->runs[2].control->reason(), "Query cancelled");
  p.executor->deliver(2);
  EXPECT_EQ(p.status(), "Query cancelled");

  // The run in progress completes.
  panel.runQuery();
  p.executor->deliver(3);
  EXPECT_EQ(p.status(), "1 row");
  EXPECT_EQ(panel.displayedRows(), (Rows{{"3"}}));

  // A partial result of one row says so, and cannot be exported.
  panel.runQuery();
  p.executor->deliver(4, QueryResult{{"a"}, {{"1"}}, QueryTruncation::byteLimit});
  EXPECT_EQ(p.status(),
            "Partial result: 1 row (memory limit). Export disabled; narrow the query with WHERE or LIMIT.");
  EXPECT_EQ(panel.statusTone(), Tone::error);
  EXPECT_FALSE(panel.exportButton()->isEnabled());
  const test::TempDir dir;
  // Goes round the disabled button: the export method must refuse a partial result by itself,
  // before it creates the file.
  panel.exportResults(dir / "partial.csv");
  EXPECT_EQ(p.status(), "Export failed: Cannot export a partial query result. Narrow the query with WHERE or LIMIT.");
  EXPECT_FALSE(std::filesystem::exists(dir / "partial.csv"));

  // Going away cancels the run in progress.
  panel.runQuery();
  auto control = p.executor->runs[5].control;
  p.panel.reset();
  EXPECT_EQ(control->reason(), "Query cancelled");
  // The executor still holds this completion after the panel is gone, so calling it must not touch
  // the panel.
  p.executor->deliver(5);
}

TEST(QueryContentViewControllerTest, HeaderClicksSortAndExportWritesTheShownOrder) {
  Panel p(/*held=*/false);
  QueryContentViewController& panel = *p.panel;
  const std::string huge(5000, 'w');
  panel.prepareSource(std::make_shared<test::CellsSource>(std::vector<std::string>{"n", "t"},
                                                          Rows{{"10", "b"}, {"9", "a,\"q\""}, {"100", huge}}));
  p.setSQL("SELECT n, t FROM data");
  p.runAndWait();
  ASSERT_EQ(p.status(), "3 rows");
  // The table shows the first 2000 of the 5000 characters and an ellipsis; the export further down
  // must still write all 5000.
  EXPECT_EQ(p.cell(2, 1), std::string(2000, 'w') + "\u2026");

  QHeaderView* header = panel.resultsTable()->horizontalHeader();
  const auto clickHeader = [&](int section) {
    // Clicks 20 pixels into the section, clear of the edge where a press would start a resize. The
    // position is taken from the viewport, so it allows for scrolling.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(section) + 20, header->height() / 2));
    ASSERT_TRUE(MainQueue::runUntil([&] { return !panel.isSorting(); }, std::chrono::seconds(30)));
  };
  clickHeader(0);
  // As text the order would be 10, 100, 9; as numbers it is 9, 10, 100.
  EXPECT_EQ(panel.displayedRows()[0][0], "9") << "numbers sort as numbers";
  EXPECT_EQ(panel.displayedRows()[2][0], "100");
  EXPECT_EQ(header->sortIndicatorSection(), 0);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  clickHeader(0);
  EXPECT_EQ(panel.displayedRows()[0][0], "100");
  EXPECT_FALSE(panel.sortAscending());
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  EXPECT_EQ(p.cell(0, 1), std::string(2000, 'w') + "\u2026");
  clickHeader(1);
  EXPECT_EQ(panel.sortColumn(), 1);
  EXPECT_TRUE(panel.sortAscending());
  EXPECT_EQ(header->sortIndicatorSection(), 1);
  // The second click on this column turns it to descending, so the long text comes first, then b,
  // then the quoted value. The export has to follow that order, not the source's.
  clickHeader(1);

  const test::TempDir dir;
  panel.exportResults(dir / "out.csv");
  // A field with a comma or a quote is wrapped in quotes and its own quotes are doubled: a,"q"
  // becomes "a,""q""". Plain fields stay bare.
  EXPECT_EQ(test::readFile(dir / "out.csv"), "n,t\n100," + huge + "\n10,b\n9,\"a,\"\"q\"\"\"\n");
  EXPECT_EQ(p.status(), "3 rows") << "a successful export leaves the status alone";

  panel.exportResults(dir / "missing" / "out.csv");
  // Checks only that the status starts with this prefix, as the reason after it may depend on the
  // system.
  EXPECT_EQ(p.status().rfind("Export failed: ", 0), 0u) << p.status();

  // A new run forgets the sort.
  p.runAndWait();
  // The rows are back in the source's order, where 10 comes first, and the header shows no sort
  // arrow.
  EXPECT_FALSE(panel.sortColumn());
  EXPECT_EQ(header->sortIndicatorSection(), -1);
  EXPECT_EQ(panel.displayedRows()[0][0], "10");

  panel.showEmptyState();
  panel.exportResults(dir / "none.csv");
  EXPECT_EQ(p.status(), "No completed result to export");
  EXPECT_FALSE(std::filesystem::exists(dir / "none.csv"));
}

// Each column is as wide as its widest value fetched: a number is drawn whole, however wide; a
// short column keeps its width; a long text stops at a width and is cut.
TEST(QueryContentViewControllerTest, AColumnFitsItsWidestValueSoANumberIsNeverCut) {
  Panel p(/*held=*/false);
  QueryContentViewController& panel = *p.panel;
  // The two quantities add up to -9223372036854775807, which still fits a signed 64-bit integer
  // and is 20 characters wide. The long note is the greater of the two, so max(note) picks it.
  panel.prepareSource(
      test::csvTable("qty,note\n-4611686018427387904,a\n-4611686018427387903," + std::string(3000, 'w') + "\n"));
  p.setSQL("SELECT sum(qty) AS total, max(note) AS note, 1 AS one FROM data");
  p.runAndWait();
  ASSERT_EQ(p.cell(0, 0), "-9223372036854775807");
  QHeaderView* header = panel.resultsTable()->horizontalHeader();
  // The widths may be fitted after the run has ended, so this waits for the text column to outgrow
  // the plain width of 140.
  ASSERT_TRUE(test::pumpUntil([&] { return header->sectionSize(1) > 140; }));

  const auto drawnCells = [&] {
    QTableView& table = *panel.resultsTable();
    // Paints the table into a recorder that keeps the strings drawn, so the checks see what
    // reaches the screen and not merely what the model holds.
    test::TextRecorder recorder(table.viewport()->size());
    table.viewport()->render(&recorder);
    return recorder.texts().join('|');
  };
  // Widens the panel so that all three columns lie within the viewport, since cells outside it are
  // not painted.
  panel.resize(1400, 400);
  QCoreApplication::processEvents();
  const QString drawn = drawnCells();
  EXPECT_TRUE(drawn.contains("-9223372036854775807")) << drawn.toStdString();
  EXPECT_EQ(header->sectionSize(2), 140) << "a narrow column keeps its width";
  EXPECT_LT(header->sectionSize(1), panel.resultsTable()->width() / 2) << "a long text is cut at a width";
  EXPECT_TRUE(drawn.contains("www\u2026")) << drawn.toStdString();

  // The next run starts from the plain width again.
  p.setSQL("SELECT 1 AS one, 2 AS two FROM data LIMIT 1");
  p.runAndWait();
  EXPECT_EQ(header->sectionSize(0), 140);
  EXPECT_EQ(header->sectionSize(1), 140);
}

TEST(QueryContentViewControllerTest, ASortRunsOnThePoolAndTheHeaderShowsItWhenDone) {
  Panel p;
  QueryContentViewController& panel = *p.panel;
  panel.prepareSource(test::csvTable("n\n3\n1\n2\n"));
  // The source has three records, and that count sets the instruction budget of the run checked
  // below.
  panel.runQuery();
  // The guards of a run grow with the table it reads.
  EXPECT_EQ(p.executor->runs[0].control->remainingInstructions(), QueryControl::instructionBudget(3));
  p.executor->deliver(0, QueryResult{{"n"}, {{"3"}, {"1"}, {"2"}}, std::nullopt});
  QHeaderView* header = panel.resultsTable()->horizontalHeader();
  const auto column = [&] {
    std::vector<std::string> cells;
    for (const auto& row : panel.displayedRows()) cells.push_back(row[0]);
    return cells;
  };
  const auto sorted = [&] { return MainQueue::runUntil([&] { return !panel.isSorting(); }, std::chrono::seconds(30)); };

  // Until the sorted rows come back, the table and its header stay as they were.
  panel.sortBy(0);
  EXPECT_TRUE(panel.isSorting());
  EXPECT_EQ(column(), (std::vector<std::string>{"3", "1", "2"}));
  EXPECT_EQ(header->sortIndicatorSection(), -1);
  EXPECT_FALSE(panel.sortColumn());
  ASSERT_TRUE(sorted());
  EXPECT_EQ(column(), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(header->sortIndicatorSection(), 0);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);

  // A second click while a sort runs turns from that one; only the last is shown.
  panel.sortBy(0);
  panel.sortBy(0);
  ASSERT_TRUE(sorted());
  EXPECT_EQ(column(), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(panel.sortAscending());
  panel.sortBy(0);
  ASSERT_TRUE(sorted());
  EXPECT_EQ(column(), (std::vector<std::string>{"3", "2", "1"}));
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

  // A new result drops a sort still running.
  panel.sortBy(0);
  panel.runQuery();
  p.executor->deliver(1, QueryResult{{"n"}, {{"5"}, {"4"}}, std::nullopt});
  EXPECT_FALSE(panel.isSorting());
  // The condition never holds, so this pumps the queue for the full 200 milliseconds and gives the
  // dropped sort time to arrive. If it were still accepted, the rows 5, 4 would be replaced.
  MainQueue::runUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(column(), (std::vector<std::string>{"5", "4"}));
  EXPECT_EQ(header->sortIndicatorSection(), -1);
}

TEST(QueryContentViewControllerTest, TheExportDialogsOKIsIgnoredAfterANewRun) {
  Panel p;
  QueryContentViewController& panel = *p.panel;
  panel.prepareSource(test::csvTable("a\n1\n"));
  const test::TempDir dir;
  const auto exportThroughDialog = [&](const std::string& name, bool runMeanwhile) {
    panel.exportCSV();
    QFileDialog* dialog = panel.exportDialog();
    EXPECT_TRUE(dialog);
    // EXPECT does not stop the function, so a missing dialog has to be left here before it is
    // used.
    if (!dialog) return;
    EXPECT_EQ(dialog->defaultSuffix().toStdString(), "csv");
    EXPECT_EQ(dialog->nameFilters(), QStringList{"CSV files (*.csv)"});
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    if (runMeanwhile) panel.runQuery();
    dialog->selectFile(QString::fromStdString((dir / name).string()));
    // QFileDialog makes accept protected, while QDialog has it public. The call through the base
    // class is virtual and so still runs the file dialog's own version.
    static_cast<QDialog*>(dialog)->accept();
  };

  panel.runQuery();
  p.executor->deliver(0);
  ASSERT_EQ(p.status(), "1 row");
  exportThroughDialog("first.csv", false);
  EXPECT_EQ(test::readFile(dir / "first.csv"), "a\n1\n");

  // The run started while the dialog is open is held and never delivered, so the status stays at
  // running. The accepted file name belongs to the earlier result and must not be written.
  exportThroughDialog("second.csv", true);
  EXPECT_FALSE(std::filesystem::exists(dir / "second.csv"));
  EXPECT_EQ(p.status(), "Running\u2026");
}

TEST(QueryContentViewControllerTest, ThemeChangesReachTheEditorAndTable) {
  test::ThemeSources sources;
  Panel p;
  QueryContentViewController& panel = *p.panel;
  // Two presets in turn show that a later change also reaches the widgets, not just the first. The
  // surrounding palette is read again after each change, as colours are resolved against it.
  for (ThemePreset preset : {ThemePreset::dracula, ThemePreset::solarized}) {
    sources.use(preset);
    const QPalette around = ThemeColors::surroundingPalette(&panel);
    EXPECT_EQ(panel.sqlTextView()->palette().color(QPalette::Base),
              ThemeColors::resolve(Theme::palette().backgroundColor, around));
    EXPECT_EQ(panel.sqlTextView()->palette().color(QPalette::Text),
              ThemeColors::resolve(Theme::palette().textColor, around));
    EXPECT_EQ(panel.resultsTable()->palette().color(QPalette::Base),
              ThemeColors::resolve(Theme::palette().backgroundColor, around));
    EXPECT_EQ(panel.backgroundColor(), ThemeColors::resolve(Theme::palette().backgroundColor, around));
  }
}

}  // namespace

// A table handed over while its record index still runs is read as the index finds its records:
// the schema line's count follows them and ends on the table's own count, which a query agrees with.
TEST(QueryContentViewControllerTest, TheSchemaLineFollowsATableStillBeingIndexed) {
  const int records = 5000;
  std::string csv = "id,name\n";
  for (int i = 0; i < records; ++i) csv += std::to_string(i) + ",name" + std::to_string(i) + "\n";
  // The index reads its first chunks, then waits for the test.
  const int64_t chunk = 4096;
  auto gate = std::make_shared<test::Gate>();
  // Opens the gate on leaving the test, also when an ASSERT returns early; otherwise the indexing
  // thread would stay blocked in pass(). On the normal path the gate is opened a second time here.
  struct Unhold {
    std::shared_ptr<test::Gate> gate;
    ~Unhold() { gate->open(); }
  } unhold{gate};
  auto reader = std::make_shared<test::ScriptedReader>(
      test::toBytes(csv), INT64_MAX, [gate, chunk](int64_t from) -> std::optional<int64_t> {
        // Reads that start at byte 8192 or later wait, so only the first two chunks of about 17
        // are indexed before the gate opens.
        if (from >= 2 * chunk) gate->pass();
        return std::nullopt;
      });
  auto index = std::make_shared<CSVRecordIndex>(reader, ',', chunk, std::make_shared<test::ManualScheduler>());
  index->build(std::make_shared<SerialQueue>(queueLabel(".csv.index")));
  // Taking the count only once the index stands at the gate keeps it from changing between here
  // and the check of the schema line.
  gate->waitUntilEntered();
  auto table = std::make_shared<TableLensQuerySource>(std::make_shared<OffsetGrowingRowSource>(index->growingSnapshot()),
                                                      reader, TableRecordFormat::delimited(','),
                                                      std::vector<std::string>{"id", "name"});
  const int64_t early = table->rowCount();
  ASSERT_GT(early, 0);
  ASSERT_LT(early, records);

  Panel p(/*held=*/false);
  QueryContentViewController& panel = *p.panel;
  panel.prepareSource(table);
  const std::string line = "Table: data \u00B7 columns: id, name  \u00B7  ";
  EXPECT_EQ(text(panel.schemaLabel()), line + std::to_string(early) + " rows in snapshot");

  gate->open();
  // The label is updated through the event loop, so the test pumps until it shows the final count.
  // The header line is not counted: 5001 lines give 5000 rows.
  EXPECT_TRUE(test::pumpUntil([&] { return text(panel.schemaLabel()) == line + "5000 rows in snapshot"; }))
      << text(panel.schemaLabel());
  p.setSQL("SELECT count(*) FROM data");
  p.runAndWait();
  EXPECT_EQ(p.cell(0, 0), "5000");
}
