#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <bit>

#include "App/TerminalLoader.h"
#include "App/UTF8ConversionFlow.h"
#include "Commands/CommandRegistry.h"
#include "Commands/HeaderMenus.h"
#include "Editing/EditController.h"
#include "Lenses/LensProtocol.h"
#include "Model/LineIndexBuilders.h"
#include "Model/PieceTableBuffer.h"
#include "Settings/AppSettings.h"
#include "Tabular/CSVRecordIndex.h"
#include "UI/Theme.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "support/Gate.h"
#include "support/PredictableShell.h"
#include "support/ScopedEnvironment.h"
#include "support/ScriptedPrompter.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"
#include "support/TestGrammars.h"
#include "support/TestProviders.h"
#include "ui/App/AppTestSupport.h"
#include "ui/App/DockController.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/TabGroupWindow.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowEncodings.h"
#include "ui/App/WindowGoToHost.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowTab.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Chrome/ChromeLabel.h"
#include "ui/Chrome/DropTargetView.h"
#include "ui/Chrome/FindBarController.h"
#include "ui/Chrome/HeaderBarView.h"
#include "ui/Chrome/StatusBarView.h"
#include "ui/Chrome/TagPillButton.h"
#include "ui/DockTestSupport.h"
#include "ui/FrameRecorder.h"
#include "ui/Lenses/ByteLensMode.h"
#include "ui/Lenses/EncodedLensMode.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/LogLensMode.h"
#include "ui/Lenses/LogView.h"
#include "ui/Lenses/TableLensMode.h"
#include "ui/Lenses/TableView.h"
#include "ui/Lenses/TerminalLensMode.h"
#include "ui/Rendering/ByteView.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Rendering/EncodedTextView.h"
#include "ui/Rendering/RowLensView.h"
#include "ui/Rendering/ScrollHost.h"
#include "ui/Ribbon/RibbonController.h"
#include "ui/Ribbon/RibbonControls.h"
#include "ui/UITestSupport.h"

using namespace quarn;
using namespace quarn::test;
using Mode = DocumentViewMode;

namespace {

// Runs the main queue and Qt's events until the condition holds; generous, only a fault gets near
// the limit.
bool waitFor(const std::function<bool()>& done) {
  for (int turn = 0; turn < 3000 && !done(); ++turn) {
    MainQueue::runUntil(done, std::chrono::milliseconds(5));
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return done();
}

std::string numberedLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

std::string documentText(const MainWindowController& window) {
  return quarn::test::contentOf(*window.session.documentBuffer);
}

// A shown window whose questions are answered by the test and whose settings live in its folder.
struct LensWindow {
  LensWindow() {
    MainWindowController::Services services = fixture.windowServices();
    services.prompter = prompter;
    services.settings = settings;
    services.terminalLoader = &loader;
    window = std::make_unique<MainWindowController>(services);
    window->resize(900, 700);
    window->show();
    QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  // The views of the centre that are shown.
  std::vector<QWidget*> shownViews() const {
    std::vector<QWidget*> shown;
    for (QWidget* view : window->windowLenses().presenter->registry().allViews())
      if (view->isVisible()) shown.push_back(view);
    return shown;
  }
  // The window has heard that the index is complete and the editor can edit.
  void waitForIndex() {
    ASSERT_TRUE(waitFor(
        [&] { return window->layout().statusBar()->isFullyIndexed() && window->editorView()->editController(); }));
  }
  // An edit through the editor's controller, as typing makes one.
  void edit(const std::string& text) {
    waitForIndex();
    window->editorView()->editController()->replaceBytes({0, 0}, Bytes(text.begin(), text.end()), "Typing");
    ASSERT_TRUE(window->saving().isDirty());
  }

  AppFixture fixture;
  std::shared_ptr<JSONFileDefaultsStore> store = std::make_shared<JSONFileDefaultsStore>(fixture.dir / "settings.json");
  std::shared_ptr<AppSettings> settings = std::make_shared<AppSettings>(store);
  std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
  TerminalLoader loader{[] { return std::vector<std::filesystem::path>{buildFolder()}; }};
  std::unique_ptr<MainWindowController> window;
};

}  // namespace

TEST(MainWindowControllerLensesTest, EachFileOpensInItsLensAndTextIsOneSwitchAway) {
  struct Case {
    const char* name;
    std::string content;
    Mode opened;
    QWidget* (*view)(LensPresenter&);
  };
  const std::vector<Case> cases = {
      {"orders.csv", "id,name\n1,first\n2,second\n", Mode::table,
       [](LensPresenter& lenses) -> QWidget* { return lenses.tableLens().tableView(); }},
      {"server.log",
       "2024-01-02 10:00:00 INFO started\n2024-01-02 10:00:01 ERROR failed\n2024-01-02 10:00:02 WARN slow\n", Mode::log,
       [](LensPresenter& lenses) -> QWidget* { return lenses.logLens().logView(); }},
  };
  for (const Case& c : cases) {
    LensWindow lens;
    MainWindowController& window = *lens.window;
    // The ribbon shows with the application's registry; the lens switch needs none of its commands.
    window.installCommandContext(std::make_shared<CommandRegistry>(), std::make_shared<Keymap>());
    writeFile(lens.fixture.dir / c.name, c.content);
    ASSERT_TRUE(window.opening().loadFile(lens.fixture.dir / c.name)) << c.name;

    EXPECT_EQ(window.viewMode(), c.opened) << c.name;
    EXPECT_EQ(window.opening().initialViewMode(), c.opened) << c.name;
    EXPECT_EQ(lens.shownViews(), std::vector<QWidget*>{c.view(*window.windowLenses().presenter)}) << c.name;
    EXPECT_TRUE(c.view(*window.windowLenses().presenter)->isAncestorOf(QApplication::focusWidget())) << c.name;
    // Rows are counted from 1.
    EXPECT_EQ(window.layout().statusBar()->positionLabel()->text(), "Row 1") << c.name;
    // The lens's own controls fill the ribbon beside the lens switch.
    EXPECT_EQ(window.layout().ribbonHeight(), 40) << c.name;
    QWidget* control = window.windowLenses().presenter->activeLens()->ribbonItems().front();
    EXPECT_TRUE(window.layout().ribbon().strip()->isAncestorOf(control) && control->isVisible()) << c.name;

    // One click on the lens switch's "Text" button.
    RibbonIconButton* textButton = nullptr;
    for (auto* button : window.layout().ribbon().strip()->findChildren<RibbonIconButton*>()) {
      if (button->toolTip() == "Text" && button->isVisible()) textButton = button;
    }
    ASSERT_NE(textButton, nullptr) << c.name;
    EXPECT_FALSE(textButton->isActive()) << c.name;
    QTest::mouseClick(textButton, Qt::LeftButton);
    EXPECT_EQ(window.viewMode(), Mode::text) << c.name;
    EXPECT_EQ(lens.shownViews(), std::vector<QWidget*>{window.editorView()}) << c.name;
    // The lens switch stays, the lens's controls leave.
    EXPECT_EQ(window.layout().ribbonHeight(), 40) << c.name;
    EXPECT_FALSE(control->isVisible()) << c.name;

    // A plain file next opens in the text lens again, the table's index stopped.
    writeFile(lens.fixture.dir / "notes.txt", "plain words\n");
    window.windowLenses().setViewMode(c.opened);
    ASSERT_TRUE(window.opening().loadFile(lens.fixture.dir / "notes.txt"));
    EXPECT_EQ(window.viewMode(), Mode::text) << c.name;
    EXPECT_EQ(lens.shownViews(), std::vector<QWidget*>{window.editorView()}) << c.name;
    EXPECT_EQ(window.windowLenses().presenter->tableLens().csvRecordIndex(), nullptr) << c.name;
  }
}

TEST(MainWindowControllerLensesTest, SwitchingBetweenTextAndBytesKeepsTheReadingPosition) {
  LensWindow lens;
  MainWindowController& window = *lens.window;
  writeFile(lens.fixture.dir / "lines.txt", numberedLines(5000));
  ASSERT_TRUE(window.opening().loadFile(lens.fixture.dir / "lines.txt"));
  lens.waitForIndex();
  PieceTableBuffer& buffer = *window.session.documentBuffer;

  window.windowLenses().setViewMode(Mode::text);  // already shown: nothing happens
  EXPECT_EQ(window.viewMode(), Mode::text);

  window.editorView()->goToLine(1234);
  QApplication::processEvents();
  const int64_t top = window.editorView()->currentTopLine();
  ASSERT_GT(top, 1000);
  window.windowLenses().setViewMode(Mode::bytes);
  ByteView& bytes = *window.windowLenses().presenter->byteLens().byteView();
  EXPECT_EQ(lens.shownViews(), std::vector<QWidget*>{&bytes});
  EXPECT_EQ(bytes.caretByte(), buffer.byteOffset(top));

  // Back to text: the line holding the first byte of the byte lens's top row.
  bytes.goToOffset(40'000);
  QApplication::processEvents();
  const int64_t rowStart = int64_t(bytes.scroll().model.topPosition) * bytes.bytesPerRow();
  window.windowLenses().setViewMode(Mode::text);
  QApplication::processEvents();
  EXPECT_EQ(window.editorView()->currentTopLine(), buffer.position(rowStart).line);
  EXPECT_NE(window.editorView()->currentTopLine(), top);
}

TEST(MainWindowControllerLensesTest, ALineStillWaitedForIsGivenUpWhenTheLensChanges) {
  // 60 lines of 100,000 bytes; the index reads 4 MiB a chunk and stops after the first (41 lines)
  // until the gate opens.
  std::string text;
  for (int line = 0; line < 60; ++line) {
    const std::string start = "line " + std::to_string(line) + " ";
    text += start + std::string(size_t(100'000 - start.size()), 'x') + "\n";
  }
  Gate gate;
  LocalScanLineIndexBuilder::setHoldForTesting([&gate](const std::function<bool()>&) { gate.pass(); });
  struct Unhold {
    Gate& gate;
    ~Unhold() {
      gate.open();
      LocalScanLineIndexBuilder::setHoldForTesting(nullptr);
    }
  };
  LensWindow lens;
  Unhold unhold{gate};
  MainWindowController& window = *lens.window;
  ASSERT_TRUE(window.opening().setUpDocument(std::make_shared<ScriptedProvider>(Bytes(text.begin(), text.end())),
                                             std::nullopt));
  gate.waitUntilEntered();
  ASSERT_TRUE(waitFor([&] { return window.editorView()->currentVisibleLineRange().count() > 1; }));
  ASSERT_FALSE(window.session.documentBuffer->isFullyIndexed());
  auto position = [&] { return window.layout().statusBar()->positionLabel()->text().toStdString(); };

  window.goToHost().promptLine();
  lens.prompter->answerText("56");
  EXPECT_EQ(position(), "Going to line 56\u2026");
  window.windowLenses().setViewMode(Mode::bytes);
  EXPECT_EQ(position().find("Going to line"), std::string::npos) << position();

  // Once the line is known, nothing goes there.
  gate.open();
  ASSERT_TRUE(waitFor([&] { return window.session.documentBuffer->isFullyIndexed(); }));
  window.windowLenses().setViewMode(Mode::text);
  lens.waitForIndex();
  EXPECT_LT(window.editorView()->currentTopLine(), 41);
  EXPECT_EQ(window.editorView()->editController()->carets().primary.head, 0);
}

TEST(MainWindowControllerLensesTest, EverySwitchKeepsTheReadingPositionThroughTheRowLenses) {
  LensWindow lens;
  MainWindowController& window = *lens.window;
  // Every tenth line is an error, for the filtered rows.
  std::string log;
  for (int i = 0; i < 5000; ++i)
    log += "2024-01-02 10:00:00 " + std::string(i % 10 == 3 ? "ERROR" : "INFO") + " event " + std::to_string(i) + "\n";
  writeFile(lens.fixture.dir / "server.log", log);
  ASSERT_TRUE(window.opening().loadFile(lens.fixture.dir / "server.log"));
  ASSERT_EQ(window.viewMode(), Mode::log);
  lens.waitForIndex();
  PieceTableBuffer& buffer = *window.session.documentBuffer;
  RowLensView& rows = window.windowLenses().presenter->logLens().logView()->lens();
  EditorView& editor = *window.editorView();
  ByteView& bytes = *window.windowLenses().presenter->byteLens().byteView();
  const auto rowTop = [&] { return int64_t(rows.scroll().model.topPosition); };

  // Row 3,210 of the log is the text lens's top line, and back.
  rows.goToRow(3210);
  window.windowLenses().setViewMode(Mode::text);
  EXPECT_EQ(editor.currentTopLine(), 3210);
  editor.goToLine(1234);
  window.windowLenses().setViewMode(Mode::log);
  EXPECT_EQ(rowTop(), 1234);
  // The byte lens in between: its top row holds the first byte of the log's top row.
  window.windowLenses().setViewMode(Mode::bytes);
  EXPECT_EQ(bytes.caretByte(), buffer.byteOffset(1234));
  bytes.goToOffset(buffer.byteOffset(4321) + 5);
  const int64_t byteRowStart = int64_t(bytes.scroll().model.topPosition) * bytes.bytesPerRow();
  window.windowLenses().setViewMode(Mode::log);
  EXPECT_EQ(rowTop(), buffer.position(byteRowStart).line);

  // Filtered, a row is a matching line: the text lens opens at that line, and a line between
  // matches comes back as the next match.
  window.windowLenses().logFilter("ERROR");
  ASSERT_TRUE(waitFor([&] {
    auto readout = window.windowLenses().activeFilterReadout();
    return readout && readout->isComplete;
  }));
  rows.goToRow(200);
  window.windowLenses().setViewMode(Mode::text);
  EXPECT_EQ(editor.currentTopLine(), 2003);
  editor.goToLine(2345);
  window.windowLenses().setViewMode(Mode::log);
  ASSERT_TRUE(waitFor([&] { return rows.topByteOffset() == buffer.byteOffset(2353); }))
      << "top row starts at " << rows.topByteOffset().value_or(-1);

  // A table, its records spanning lines where a quoted field holds a line break.
  std::string csv = "id,note\n";
  std::vector<int64_t> recordLine;  // the line each record starts on
  int64_t line = 1;
  for (int i = 0; i < 3000; ++i) {
    recordLine.push_back(line);
    if (i % 7 == 0) {
      csv += std::to_string(i) + ",\"first part\nsecond part\"\n";
      line += 2;
    } else {
      csv += std::to_string(i) + ",plain\n";
      line += 1;
    }
  }
  writeFile(lens.fixture.dir / "notes.csv", csv);
  ASSERT_TRUE(window.opening().loadFile(lens.fixture.dir / "notes.csv"));
  ASSERT_EQ(window.viewMode(), Mode::table);
  lens.waitForIndex();
  RowLensView& table = *window.windowLenses().presenter->tableLens().tableView()->lens();
  ASSERT_TRUE(waitFor([&] { return table.source() && table.source()->isComplete(); }));
  table.goToRow(2500);
  window.windowLenses().setViewMode(Mode::text);
  EXPECT_EQ(editor.currentTopLine(), recordLine[2500]);
  // The second line of a record is inside it: the record is the table's top row once its
  // index, begun anew, has reached it.
  editor.goToLine(recordLine[1400] + 1);
  window.windowLenses().setViewMode(Mode::table);
  ASSERT_TRUE(waitFor([&] { return int64_t(table.scroll().model.topPosition) == 1400; }))
      << "top row " << table.scroll().model.topPosition;
}

// A table of 120,000 records over about 2.3 MiB, every seventh one two lines long with doubled quotes
// in its fields, so records and lines part; its record index is held after its first MiB when the
// lens comes back, so the index has counted only the first records at each switch.
TEST(MainWindowControllerLensesTest, ATableStillCountingItsRecordsLandsOnTheRowRead) {
  test::Hold hold(&CSVRecordIndex::setHoldForTesting);
  std::string csv = "id,said,note\n";
  std::vector<int64_t> recordStart, recordLine;  // of each row of the table
  int64_t line = 1;
  for (int i = 0; i < 120'000; ++i) {
    recordStart.push_back(int64_t(csv.size()));
    recordLine.push_back(line);
    if (i % 7 == 0) {
      csv += std::to_string(i) + ",\"He said \"\"hi\"\"\",\"two\nlines\"\n";
      line += 2;
    } else {
      csv += std::to_string(i) + ",plain,words\n";
      line += 1;
    }
  }
  const std::vector<std::string> header = {"id", "said", "note"};
  LensWindow lens;
  MainWindowController& window = *lens.window;
  writeFile(lens.fixture.dir / "said.csv", csv);
  ASSERT_TRUE(window.opening().loadFile(lens.fixture.dir / "said.csv"));
  ASSERT_EQ(window.viewMode(), Mode::table);
  lens.waitForIndex();
  TableView& tableView = *window.windowLenses().presenter->tableLens().tableView();
  RowLensView& table = *tableView.lens();
  EditorView& editor = *window.editorView();
  ByteView& bytes = *window.windowLenses().presenter->byteLens().byteView();
  ASSERT_TRUE(waitFor([&] { return table.source() && table.source()->isComplete(); }));
  const auto rowTop = [&] { return int64_t(table.scroll().model.topPosition); };
  // The table comes back with its index held, waiting for the byte read; once the index has all
  // the records, the one holding it is on top.
  const auto backToTheHeldTable = [&](int64_t reading, int64_t row) {
    hold.close();
    window.windowLenses().setViewMode(Mode::table);
    ASSERT_TRUE(waitFor([&] { return hold.entered(); }));
    QApplication::processEvents();
    EXPECT_EQ(table.readingPlace(), reading) << "waiting for the row";
    EXPECT_EQ(tableView.model().columns().columns, header);
    hold.open();
    ASSERT_TRUE(waitFor([&] { return table.source()->isComplete() && table.scroll().model.lineCount == 120'000; }));
    QApplication::processEvents();
    EXPECT_EQ(rowTop(), row);
    EXPECT_EQ(tableView.model().columns().columns, header);
  };

  table.goToRow(100'000);
  window.windowLenses().setViewMode(Mode::text);
  EXPECT_EQ(editor.currentTopLine(), recordLine[100'000]);
  backToTheHeldTable(recordStart[100'000], 100'000);

  // Through the byte lens, its top row starting about in the quoted fields of record 90,006.
  window.windowLenses().setViewMode(Mode::bytes);
  bytes.goToOffset(recordStart[90'006] + 14);
  QApplication::processEvents();
  const int64_t byteTop = int64_t(bytes.scroll().model.topPosition) * bytes.bytesPerRow();
  const int64_t held = std::upper_bound(recordStart.begin(), recordStart.end(), byteTop) - recordStart.begin() - 1;
  ASSERT_GT(recordStart[size_t(held)], 1'048'576) << "past the index's first step";
  backToTheHeldTable(byteTop, held);
  window.windowLenses().setViewMode(Mode::text);
  EXPECT_EQ(editor.currentTopLine(), recordLine[size_t(held)]);
}

// Typing after a switch edits the line read: a caret left off the screen comes to the start of
// the first line shown; one on the screen stays.
TEST(MainWindowControllerLensesTest, AfterASwitchTheCaretIsOnTheFirstLineShown) {
  LensWindow lens;
  MainWindowController& window = *lens.window;
  std::string log;
  for (int i = 0; i < 5000; ++i) log += "2024-01-02 10:00:00 INFO event " + std::to_string(i) + "\n";
  writeFile(lens.fixture.dir / "server.log", log);
  ASSERT_TRUE(window.opening().loadFile(lens.fixture.dir / "server.log"));
  ASSERT_EQ(window.viewMode(), Mode::log);
  lens.waitForIndex();
  PieceTableBuffer& buffer = *window.session.documentBuffer;
  EditorView& editor = *window.editorView();
  const auto caret = [&] { return editor.editController()->carets().primary; };

  window.windowLenses().presenter->logLens().logView()->lens().goToRow(3210);
  window.windowLenses().setViewMode(Mode::text);
  EXPECT_EQ(editor.currentTopLine(), 3210);
  EXPECT_EQ(caret(), Selection::caret(buffer.byteOffset(3210)));
  QTest::keyClicks(&editor, "Q");
  EXPECT_EQ(quarn::test::contentOf(buffer).substr(size_t(buffer.byteOffset(3210)), 8), "Q2024-01");
  EXPECT_EQ(editor.currentTopLine(), 3210);

  editor.goToLine(100);
  editor.editController()->select({buffer.byteOffset(105) + 2, buffer.byteOffset(105) + 2});
  window.windowLenses().setViewMode(Mode::log);
  window.windowLenses().setViewMode(Mode::text);
  EXPECT_EQ(editor.currentTopLine(), 100);
  EXPECT_EQ(caret(), Selection::caret(buffer.byteOffset(105) + 2));
}

namespace {
// Lines of 50 bytes: the prefix, the line's number from 0, a space and dots.
std::string fiftyByteLines(const std::string& prefix, int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) {
    std::string start = prefix + std::to_string(i) + " ";
    lines += start + std::string(49 - start.size(), '.') + "\n";
  }
  return lines;
}

// A log of 200,000 fifty-byte lines (a count's first chunk of 4 MiB holds about 84,000 of them)
// shown as text, the caret gone to the start of line 150,001 and the letter typed there.
void showLogTypedAtLine150001(LensWindow& lens, const char* letter) {
  MainWindowController& window = *lens.window;
  writeFile(lens.fixture.dir / "server.log", fiftyByteLines("2024-01-02 10:00:00 INFO event ", 200'000));
  ASSERT_TRUE(window.opening().loadFile(lens.fixture.dir / "server.log"));
  window.windowLenses().setViewMode(Mode::text);
  lens.waitForIndex();
  EditorView& editor = *window.editorView();
  window.goToHost().promptLine();
  lens.prompter->answerText("150001");
  ASSERT_TRUE(waitFor([&] { return editor.editController()->carets().primary.head == 150'000 * 50; }));
  QTest::keyClicks(&editor, letter);
}

// Shows the byte lens at the byte and gives the line of fifty-byte lines its top row starts in.
int64_t lineReadInTheByteLens(MainWindowController& window, int64_t byte) {
  window.windowLenses().setViewMode(Mode::bytes);
  ByteView& bytes = *window.windowLenses().presenter->byteLens().byteView();
  bytes.goToOffset(byte);
  QApplication::processEvents();
  return int64_t(bytes.scroll().model.topPosition) * bytes.bytesPerRow() / 50;
}
}  // namespace

// A byte whose line the index has not counted yet: the text lens waits for it, and the caret comes
// there once the document takes edits.
TEST(MainWindowControllerLensesTest, TextWaitsForTheLineReadAndPutsTheCaretThere) {
  test::Hold hold(&LocalScanLineIndexBuilder::setHoldForTesting);
  hold.close();
  // The index's first chunk of 4 MiB counts about 84,000 of these lines.
  const std::string text = fiftyByteLines("line ", 200'000);
  LensWindow lens;
  MainWindowController& window = *lens.window;
  writeFile(lens.fixture.dir / "lines.txt", text);
  ASSERT_TRUE(window.opening().loadFile(lens.fixture.dir / "lines.txt"));
  ASSERT_TRUE(waitFor([&] { return hold.entered(); }));
  EditorView& editor = *window.editorView();

  const int64_t read = lineReadInTheByteLens(window, 150'000 * 50 + 20);
  ASSERT_GT(read, 140'000);
  window.windowLenses().setViewMode(Mode::text);
  EXPECT_LT(editor.currentTopLine(), read) << "not counted yet";
  EXPECT_FALSE(editor.editController());

  hold.open();
  lens.waitForIndex();
  EXPECT_EQ(editor.currentTopLine(), read);
  EXPECT_EQ(editor.editController()->carets().primary, Selection::caret(read * 50));
}

// The index counts on its own thread, ahead of the reports the window handles: a line it counted
// after the editor took a report's line count is still waited for, and shown at the next report.
TEST(MainWindowControllerLensesTest, TextWaitsForALineCountedWhileTheWindowHandlesAReport) {
  // Held before the second chunk, then before the third.
  Gate second;
  Gate third;
  std::atomic<int> passes = 0;
  LocalScanLineIndexBuilder::setHoldForTesting([&](const std::function<bool()>& cancelled) {
    // A scan of an earlier test's window, cancelled, may still pass here.
    if (!cancelled()) (++passes == 1 ? second : third).pass();
  });
  struct Unhold {
    Gate& second;
    Gate& third;
    ~Unhold() {
      second.open();
      third.open();
      LocalScanLineIndexBuilder::setHoldForTesting(nullptr);
    }
  };
  const std::string text = fiftyByteLines("line ", 200'000);
  LensWindow lens;
  Unhold unhold{second, third};
  MainWindowController& window = *lens.window;
  writeFile(lens.fixture.dir / "lines.txt", text);
  ASSERT_TRUE(window.opening().loadFile(lens.fixture.dir / "lines.txt"));
  PieceTableBuffer& buffer = *window.session.documentBuffer;
  second.waitUntilEntered();
  ASSERT_TRUE(waitFor([&] { return window.layout().statusBar()->lineCount() == buffer.lineCount(); }));
  const int64_t firstChunk = buffer.lineCount();
  EditorView& editor = *window.editorView();
  const int64_t read = lineReadInTheByteLens(window, 190'000 * 50 + 20);
  window.windowLenses().setViewMode(Mode::text);
  ASSERT_LT(editor.currentTopLine(), read) << "not counted yet";

  // The second chunk's report moves the editor's scroller; meanwhile the index counts the rest,
  // the line read among it, before the lenses hear of that report.
  second.open();
  third.waitUntilEntered();
  ASSERT_LT(buffer.lineCount(), read);
  bool countedMeanwhile = false;
  struct Disconnect {
    QMetaObject::Connection connection;
    ~Disconnect() { QObject::disconnect(connection); }
  } disconnect{QObject::connect(editor.scroll().verticalScroller, &QScrollBar::valueChanged, [&] {
    if (countedMeanwhile || editor.scroll().model.lineCount <= firstChunk) return;
    countedMeanwhile = true;
    third.open();
    ASSERT_TRUE(test::eventually([&] { return buffer.isFullyIndexed(); }));
  })};
  lens.waitForIndex();
  ASSERT_TRUE(countedMeanwhile);
  EXPECT_EQ(editor.currentTopLine(), read);
  EXPECT_EQ(editor.editController()->carets().primary, Selection::caret(read * 50));
}

// A save re-opens the document on the file written and counts its lines again, the count held
// here after its first chunk. Meanwhile the top line and the caret stay where they were, switches
// land on the line read, and once the count is complete typing goes on at the caret.
TEST(MainWindowControllerLensesTest, ASaveKeepsTheLineReadWhileTheFileWrittenIsCountedAgain) {
  test::Hold hold(&LocalScanLineIndexBuilder::setHoldForTesting);
  LensWindow lens;
  ASSERT_NO_FATAL_FAILURE(showLogTypedAtLine150001(lens, "R"));
  MainWindowController& window = *lens.window;
  EditorView& editor = *window.editorView();
  PieceTableBuffer& buffer = *window.session.documentBuffer;
  RowLensView& rows = window.windowLenses().presenter->logLens().logView()->lens();
  const int64_t top = editor.currentTopLine();
  const int64_t reading = buffer.byteOffset(top);
  const Selection caret = editor.editController()->carets().primary;
  ASSERT_GT(top, 100'000);
  ASSERT_EQ(caret, Selection::caret(150'000 * 50 + 1));

  hold.close();
  ASSERT_TRUE(window.saving().saveAndWait());
  ASSERT_TRUE(waitFor([&] { return hold.entered(); }));
  // The first chunk's report has reached the window.
  ASSERT_TRUE(waitFor([&] { return window.layout().statusBar()->lineCount() == buffer.lineCount(); }));
  ASSERT_LT(buffer.lineCount(), top);
  EXPECT_EQ(editor.currentTopLine(), top);
  EXPECT_EQ(editor.editController()->carets().primary, caret);

  // Each lens waits for the line read, and text comes back to it.
  for (int trip = 0; trip < 2; ++trip) {
    window.windowLenses().setViewMode(Mode::log);
    EXPECT_EQ(rows.readingPlace(), reading) << "trip " << trip;
    window.windowLenses().setViewMode(Mode::bytes);
    window.windowLenses().setViewMode(Mode::text);
    EXPECT_EQ(window.windowLenses().presenter->readingOffset(), reading) << "trip " << trip;
  }
  hold.open();
  lens.waitForIndex();
  EXPECT_EQ(editor.currentTopLine(), top);
  EXPECT_EQ(editor.editController()->carets().primary, caret);
  QTest::keyClicks(&editor, "S");
  EXPECT_EQ(quarn::test::contentOf(buffer).substr(150'000 * 50 - 2, 8), ".\nRS2024");
}

// Keys typed while a save writes the file, and while the file written is counted again (the count
// held here after its first chunk), are not lost: the document takes no edits meanwhile, so they
// wait, and once the count lands they are typed in the order given, Page Down between them.
TEST(MainWindowControllerLensesTest, KeysTypedWhileASaveWritesAndCountsTheFileGoOnInOrder) {
  test::Hold hold(&LocalScanLineIndexBuilder::setHoldForTesting);
  LensWindow lens;
  ASSERT_NO_FATAL_FAILURE(showLogTypedAtLine150001(lens, "X"));
  MainWindowController& window = *lens.window;
  EditorView& editor = *window.editorView();
  PieceTableBuffer& buffer = *window.session.documentBuffer;
  const int64_t before = buffer.byteCount();

  Gate write;
  window.saving().coordinator().aroundWriteForTesting = [&write](const std::function<void()>& run) {
    write.pass();
    run();
  };
  hold.close();
  std::optional<bool> saved;
  window.saving().save([&](bool done) { saved = done; });
  write.waitUntilEntered();
  QTest::keyClicks(&editor, "Q");
  write.open();
  ASSERT_TRUE(waitFor([&] { return saved.has_value() && hold.entered(); }));
  ASSERT_TRUE(*saved);
  ASSERT_FALSE(buffer.isFullyIndexed());
  QTest::keyClicks(&editor, "Z");
  QTest::keyClick(&editor, Qt::Key_PageDown);
  QTest::keyClicks(&editor, "P");
  EXPECT_EQ(editor.input().count(), 4u);
  EXPECT_EQ(readFile(lens.fixture.dir / "server.log").substr(150'000 * 50, 8), "X2024-01");
  EXPECT_EQ(window.layout().headerBar()->statePill()->title(), "Saved");

  // Asked to close now, the window waits for the count and asks about what the keys typed.
  MainQueue::async([&hold] { hold.open(); });
  lens.prompter->modalAnswers = {2};
  EXPECT_FALSE(window.saving().confirmProceedDiscardingChanges());
  EXPECT_EQ(lens.prompter->modalAlerts.size(), 1u);
  EXPECT_EQ(editor.input().count(), 0u);
  lens.waitForIndex();
  const std::string text = documentText(window);
  EXPECT_EQ(text.substr(150'000 * 50, 8), "XQZ2024-");
  const int64_t page = buffer.position(editor.editController()->carets().primary.head).line - 150'000;
  EXPECT_GT(page, 1);
  EXPECT_EQ(buffer.lineText(150'000 + page).substr(0, 5), "202P4");
  EXPECT_EQ(int64_t(text.size()), before + 3);
  EXPECT_EQ(window.layout().headerBar()->statePill()->title(), "Modified");
}

// Keys typed while the file a save wrote is counted again, a Return among them, are applied once
// it is counted: the status bar then counts the lines the document has, the new one included, not
// those of the file written.
TEST(MainWindowControllerLensesTest, TheStatusBarCountsTheLinesTheHeldKeysMadeOnceTheyAreApplied) {
  test::Hold hold(&LocalScanLineIndexBuilder::setHoldForTesting);
  LensWindow lens;
  ASSERT_NO_FATAL_FAILURE(showLogTypedAtLine150001(lens, "X"));
  MainWindowController& window = *lens.window;
  EditorView& editor = *window.editorView();
  PieceTableBuffer& buffer = *window.session.documentBuffer;
  const StatusBarView& status = *window.layout().statusBar();

  hold.close();
  ASSERT_TRUE(window.saving().saveAndWait());
  ASSERT_TRUE(waitFor([&] { return hold.entered(); }));
  QTest::keyClicks(&editor, "A");
  QTest::keyClick(&editor, Qt::Key_Return);
  QTest::keyClicks(&editor, "B");
  ASSERT_EQ(editor.input().count(), 3u);

  hold.open();
  ASSERT_TRUE(waitFor([&] {
    return buffer.isFullyIndexed() && editor.input().count() == 0 && status.isFullyIndexed();
  }));
  QApplication::processEvents();
  EXPECT_EQ(buffer.lineCount(), 200'001);
  EXPECT_EQ(buffer.lineText(150'000), "XA");
  EXPECT_EQ(buffer.lineText(150'001).substr(0, 5), "B2024");
  EXPECT_EQ(status.lineCount(), 200'001);
}

// While the file a save wrote is counted again (the count held here after its first chunk), the
// status bar tells only what is true: the log waiting for the line read names no row, and the text
// lens names the caret's place as it was, not a place read from the lines counted so far. Once
// counted and placed, each names its own.
TEST(MainWindowControllerLensesTest, TheStatusBarTellsOnlyTrueReadingsWhileTheFileWrittenIsCountedAgain) {
  test::Hold hold(&LocalScanLineIndexBuilder::setHoldForTesting);
  LensWindow lens;
  ASSERT_NO_FATAL_FAILURE(showLogTypedAtLine150001(lens, "R"));
  MainWindowController& window = *lens.window;
  EditorView& editor = *window.editorView();
  RowLensView& rows = window.windowLenses().presenter->logLens().logView()->lens();
  const StatusBarView& status = *window.layout().statusBar();
  auto position = [&] { return status.positionLabel()->text().toStdString(); };
  const std::string caret = position();
  ASSERT_EQ(caret.substr(0, 20), "Ln 150,001 · Col 2 ");

  hold.close();
  ASSERT_TRUE(window.saving().saveAndWait());
  ASSERT_TRUE(waitFor([&] { return hold.entered() && status.lineCount() == window.session.documentBuffer->lineCount(); }));
  for (int trip = 0; trip < 2; ++trip) {
    window.windowLenses().setViewMode(Mode::log);
    ASSERT_TRUE(rows.isWaitingForPlace()) << "trip " << trip;
    EXPECT_EQ(position(), "") << "trip " << trip;
    window.windowLenses().setViewMode(Mode::text);
    EXPECT_EQ(position(), caret) << "trip " << trip;
  }

  hold.open();
  lens.waitForIndex();
  EXPECT_EQ(position(), caret);
  const int64_t top = editor.currentTopLine();
  window.windowLenses().setViewMode(Mode::log);
  ASSERT_TRUE(waitFor([&] { return !rows.isWaitingForPlace(); }));
  EXPECT_EQ(position(), "Row " + status.formatted(top + 1));
}

// A table whose record index is held after its first MiB when it comes back waits for the row
// read with no row named in the status bar, and names it once it is on top.
TEST(MainWindowControllerLensesTest, ATableWaitingForTheRowReadNamesNoRowUntilItIsPlaced) {
  test::Hold hold(&CSVRecordIndex::setHoldForTesting);
  std::string csv = "id,name,note\n";
  for (int i = 0; i < 120'000; ++i) csv += std::to_string(i) + ",plain,words in a record\n";
  LensWindow lens;
  MainWindowController& window = *lens.window;
  writeFile(lens.fixture.dir / "plain.csv", csv);
  ASSERT_TRUE(window.opening().loadFile(lens.fixture.dir / "plain.csv"));
  ASSERT_EQ(window.viewMode(), Mode::table);
  lens.waitForIndex();
  RowLensView& table = *window.windowLenses().presenter->tableLens().tableView()->lens();
  ASSERT_TRUE(waitFor([&] { return table.source() && table.source()->isComplete(); }));
  const StatusBarView& status = *window.layout().statusBar();
  auto position = [&] { return status.positionLabel()->text().toStdString(); };
  table.goToRow(100'000);
  EXPECT_EQ(position(), "Row 100,001");

  window.windowLenses().setViewMode(Mode::text);
  hold.close();
  window.windowLenses().setViewMode(Mode::table);
  ASSERT_TRUE(waitFor([&] { return hold.entered(); }));
  QApplication::processEvents();
  ASSERT_TRUE(table.isWaitingForPlace());
  EXPECT_EQ(position(), "");
  hold.open();
  ASSERT_TRUE(waitFor([&] { return !table.isWaitingForPlace(); }));
  EXPECT_EQ(position(), "Row 100,001");
}

// However many trips through the byte lens, each lens comes back to the line or row it showed.
// The byte lens's rows are 8 to 32 bytes long and the lines and records are not, so its top row
// starts inside the line or record before the one it was handed.
TEST(MainWindowControllerLensesTest, TripsThroughTheByteLensComeBackToTheLineOrRowRead) {
  LensWindow lens;
  MainWindowController& window = *lens.window;
  EditorView& editor = *window.editorView();
  std::string log;
  for (int i = 0; i < 5000; ++i) log += "2024-01-02 10:00:00 INFO event " + std::to_string(i) + " done\n";
  writeFile(lens.fixture.dir / "server.log", log);
  ASSERT_TRUE(window.opening().loadFile(lens.fixture.dir / "server.log"));
  lens.waitForIndex();
  PieceTableBuffer& buffer = *window.session.documentBuffer;
  int64_t line = 3000;
  while (buffer.byteOffset(line) % 8 == 0) ++line;
  RowLensView& rows = window.windowLenses().presenter->logLens().logView()->lens();

  struct Case {
    const char* name;
    Mode lens;
    std::function<void()> show;
    std::function<int64_t()> top;
  };
  const std::vector<Case> cases = {
      {"log", Mode::log, [&] { rows.goToRow(line); }, [&] { return int64_t(rows.scroll().model.topPosition); }},
      {"text", Mode::text, [&] { editor.goToLine(line); }, [&] { return editor.currentTopLine(); }},
  };
  for (const Case& c : cases) {
    window.windowLenses().setViewMode(c.lens);
    c.show();
    for (int trip = 1; trip <= 3; ++trip) {
      window.windowLenses().setViewMode(Mode::bytes);
      window.windowLenses().setViewMode(c.lens);
      EXPECT_EQ(c.top(), line) << "trip " << trip << " back to " << c.name;
    }
  }

  // Records of 12 to 20 bytes.
  std::string csv = "id,name,note\n";
  std::vector<int64_t> recordStart;
  for (int i = 0; i < 20'000; ++i) {
    recordStart.push_back(int64_t(csv.size()));
    csv += std::to_string(i) + "," + std::string(size_t(i % 5), 'n') + ",note\n";
  }
  writeFile(lens.fixture.dir / "orders.csv", csv);
  ASSERT_TRUE(window.opening().loadFile(lens.fixture.dir / "orders.csv"));
  ASSERT_EQ(window.viewMode(), Mode::table);
  RowLensView& table = *window.windowLenses().presenter->tableLens().tableView()->lens();
  const auto tableTop = [&] { return int64_t(table.scroll().model.topPosition); };
  ASSERT_TRUE(waitFor([&] { return table.source() && table.source()->isComplete(); }));
  int64_t row = 15'000;
  while (recordStart[size_t(row)] % 8 == 0) ++row;
  table.goToRow(row);
  for (int trip = 1; trip <= 3; ++trip) {
    window.windowLenses().setViewMode(Mode::bytes);
    window.windowLenses().setViewMode(Mode::table);
    ASSERT_TRUE(waitFor([&] { return table.source()->isComplete() && tableTop() == row; }))
        << "trip " << trip << ": top row " << tableTop() << ", not " << row;
  }
}

// The decoded text of a UTF-16 log keeps the row read through the byte lens and the text, as the
// other row lenses do, also while its new index still counts the rows.
TEST(MainWindowControllerLensesTest, TheDecodedTextComesBackToTheRowRead) {
  LensWindow lens;
  MainWindowController& window = *lens.window;
  std::string wide = "\xFF\xFE";
  for (int i = 0; i < 5000; ++i) {
    for (char c : "2024-01-02 10:00:00 INFO event " + std::to_string(i) + " done\n") wide += std::string{c, '\0'};
  }
  writeFile(lens.fixture.dir / "wide.log", wide);
  ASSERT_TRUE(window.opening().loadFile(lens.fixture.dir / "wide.log"));
  ASSERT_EQ(window.viewMode(), Mode::encoded);
  RowLensView& rows = window.windowLenses().presenter->encodedLens().encodedView()->lens();
  ASSERT_TRUE(waitFor([&] { return rows.source() && rows.source()->isComplete(); }));
  rows.goToRow(3210);
  for (Mode other : {Mode::bytes, Mode::text}) {
    SCOPED_TRACE(int(other));
    window.windowLenses().setViewMode(other);
    window.windowLenses().setViewMode(Mode::encoded);
    EXPECT_TRUE(waitFor([&] {
      return rows.source()->isComplete() && int64_t(rows.scroll().model.topPosition) == 3210;
    })) << "at row "
        << rows.scroll().model.topPosition;
  }
}

// The table shows its header above its first record: leaving it from there shows the file from its
// first line, the header's. From any later record, that record's line is at the top, and back in the
// table the same record is.
TEST(MainWindowControllerLensesTest, LeavingTheTableFromItsFirstRecordShowsTheHeaderLine) {
  LensWindow lens;
  MainWindowController& window = *lens.window;
  EditorView& editor = *window.editorView();
  std::string csv = "identifier,customer name,delivery note\n";
  for (int i = 0; i < 500; ++i) csv += std::to_string(i) + ",name " + std::to_string(i) + ",note\n";
  writeFile(lens.fixture.dir / "orders.csv", csv);
  ASSERT_TRUE(window.opening().loadFile(lens.fixture.dir / "orders.csv"));
  ASSERT_EQ(window.viewMode(), Mode::table);
  lens.waitForIndex();
  RowLensView& table = *window.windowLenses().presenter->tableLens().tableView()->lens();
  const PieceTableBuffer& buffer = *window.session.documentBuffer;

  struct Case {
    int64_t record;     // at the top of the table
    Mode lens;          // left for
    int64_t shownLine;  // the line of the document at the top of that lens
  };
  for (const Case& c : {Case{0, Mode::text, 0}, Case{0, Mode::bytes, 0}, Case{0, Mode::log, 0},
                        Case{7, Mode::text, 8}, Case{7, Mode::log, 8}}) {
    SCOPED_TRACE("record " + std::to_string(c.record) + " to " + std::string(LensKinds::displayName(c.lens)));
    window.windowLenses().setViewMode(Mode::table);
    ASSERT_TRUE(waitFor([&] { return table.source()->isComplete(); }));
    table.goToRow(c.record);
    window.windowLenses().setViewMode(c.lens);
    const std::optional<int64_t> reading = window.windowLenses().presenter->readingOffset();
    ASSERT_TRUE(reading);
    EXPECT_EQ(*reading, buffer.byteOffset(c.shownLine));
    if (c.lens == Mode::text) {
      EXPECT_EQ(editor.currentTopLine(), c.shownLine);
    }
    window.windowLenses().setViewMode(Mode::table);
    EXPECT_TRUE(waitFor([&] {
      return table.source()->isComplete() && int64_t(table.scroll().model.topPosition) == c.record;
    })) << "back in the table at row " << table.scroll().model.topPosition;
  }
}

TEST(MainWindowControllerLensesTest, LeavingTheTerminalCapturesItsTranscriptAsOneUndoStep) {
  PredictableShell shell;
  LensWindow lens;
  MainWindowController& window = *lens.window;
  window.opening().setUpUntitled();
  lens.edit("unsaved");

  // A dirty document is asked about first; Cancel keeps it.
  lens.prompter->modalAnswers = {2};
  window.terminalHost().flow.open();
  EXPECT_EQ(window.viewMode(), Mode::text);
  EXPECT_EQ(documentText(window), "unsaved");

  lens.prompter->modalAnswers = {1};  // Don't Save
  window.terminalHost().flow.open();
  ASSERT_EQ(window.viewMode(), Mode::terminal);
  TerminalLensMode& terminal = window.windowLenses().presenter->terminalLens();
  ASSERT_NE(terminal.terminalView(), nullptr);
  EXPECT_EQ(documentText(window), "");
  ASSERT_TRUE(waitFor([&] { return terminal.terminalText().value_or("").find("$") != std::string::npos; }));
  QTest::keyClicks(terminal.terminalView(), "echo captured-$((6*7))");
  QTest::keyClick(terminal.terminalView(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return terminal.terminalText().value_or("").find("captured-42") != std::string::npos; }));
  lens.waitForIndex();

  window.windowLenses().setViewMode(Mode::text);
  EXPECT_EQ(window.viewMode(), Mode::text);
  const std::string captured = documentText(window);
  EXPECT_NE(captured.find("captured-42"), std::string::npos);
  auto controller = window.editorView()->editController();
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(controller->undo->undoManager->undoActionName(), "Capture Terminal Output");
  controller->undo->undoManager->undo();
  EXPECT_EQ(documentText(window), "");
}

TEST(MainWindowControllerLensesTest, ATerminalIsNamedForWhatItIsNotAsAnEmptyDocument) {
  PredictableShell shell;
  LensWindow lens;
  MainWindowController& window = *lens.window;
  window.terminalHost().flow.open();
  ASSERT_EQ(window.viewMode(), Mode::terminal);
  HeaderBarView& header = *window.layout().headerBar();
  const StatusBarView& status = *window.layout().statusBar();

  // The tab, the header and the status bar name a terminal in its folder; no type, save state,
  // size or line count of the empty document under it.
  EXPECT_EQ(window.windowTitle(), "Terminal");
  EXPECT_EQ(header.nameLabel()->text(), "Terminal");
  EXPECT_EQ(header.pathLabel()->toolTip().toStdString(), shell.home.path().string());
  EXPECT_TRUE(header.typePill()->isHidden());
  EXPECT_TRUE(header.statePill()->isHidden());
  EXPECT_TRUE(header.dirtyDot()->isHidden());
  // Nor once the empty document is indexed.
  ASSERT_TRUE(waitFor([&] { return status.isFullyIndexed(); }));
  window.diskHost().refreshHeaderState();
  EXPECT_TRUE(header.statePill()->isHidden());
  EXPECT_EQ(status.documentLabel()->text(), "Terminal");
  EXPECT_EQ(status.positionLabel()->text(), "");

  // Its transcript is a document again, with the words of one.
  TerminalLensMode& terminal = window.windowLenses().presenter->terminalLens();
  ASSERT_TRUE(waitFor([&] { return terminal.terminalText().value_or("").find("$") != std::string::npos; }));
  window.windowLenses().setViewMode(Mode::text);
  EXPECT_FALSE(header.typePill()->isHidden());
  EXPECT_EQ(header.typePill()->title(), "Plain Text");
  EXPECT_FALSE(header.statePill()->isHidden());
  EXPECT_EQ(header.statePill()->title(), "Modified");
  EXPECT_TRUE(status.documentLabel()->text().startsWith("Terminal \u2014 ")) << status.documentLabel()->text().toStdString();
  EXPECT_TRUE(status.documentLabel()->text().endsWith(" line") || status.documentLabel()->text().endsWith(" lines"));
}

TEST(MainWindowControllerLensesTest, KeysTheShellLeavesReachTheMenusShortcutsWhileTheTerminalHasTheFocus) {
  ScopedEnvironment environment;
  TempDir home;
  environment.set("SHELL", "/bin/sh");
  environment.set("HOME", home.path().string());
  LensWindow lens;
  MainWindowController& window = *lens.window;
  auto registry = std::make_shared<CommandRegistry>();
  registry->registerCommand({.id = "window.nextTab", .title = "Show Next Tab"});
  auto keymap = std::make_shared<Keymap>();
  keymap->bind(*KeyChord::parse("cmd+tab"), "window.nextTab");
  window.installCommandContext(registry, keymap);
  window.opening().setUpUntitled();
  // Whether the window takes the key for its command, or leaves it to the shortcuts.
  auto windowClaims = [&] {
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Tab, Qt::ControlModifier);
    override.ignore();
    QApplication::sendEvent(&window, &override);
    return override.isAccepted();
  };
  window.editorView()->setFocus();
  EXPECT_TRUE(windowClaims());

  // The shell would be handed the press; the Window menu's shortcut takes it instead.
  window.terminalHost().flow.open();
  ASSERT_EQ(window.viewMode(), Mode::terminal);
  QWidget* terminal = window.windowLenses().presenter->terminalLens().terminalView();
  ASSERT_NE(terminal, nullptr);
  terminal->setFocus();
  ASSERT_TRUE(waitFor([&] { return terminal->hasFocus(); }));
  EXPECT_FALSE(windowClaims());
  // Another view of the window with the focus leaves the window its claim.
  window.layout().findBar()->searchField()->setFocus();
  ASSERT_TRUE(waitFor([&] { return window.layout().findBar()->searchField()->hasFocus(); }));
  EXPECT_TRUE(windowClaims());
}

// Text in UTF-16 or UTF-32 with its byte-order mark: each character as one code unit of the width,
// in the byte order asked for.
std::string wideText(const std::u32string& text, int width, bool bigEndian) {
  std::string bytes;
  for (char32_t c : U"\uFEFF" + text) {
    for (int k = 0; k < width; ++k) {
      const int shift = 8 * (bigEndian ? width - 1 - k : k);
      bytes.push_back(char((uint32_t(c) >> shift) & 0xFF));
    }
  }
  return bytes;
}

// A document in UTF-16 or UTF-32 counts its lines as the decoded text has them: a line feed is a
// whole code unit, never the 0A byte of another character or the one before the zero after it.
TEST(MainWindowControllerLensesTest, AWideDocumentCountsTheLinesOfItsDecodedText) {
  std::u32string twenty;
  for (int line = 1; line <= 20; ++line) twenty += U"line " + std::u32string(1, U'a' + line) + U"\n";
  struct Case {
    const char* name;
    std::string bytes;
    int64_t lines;
  };
  const std::vector<Case> cases = {
      {"UTF-16 LE, 20 lines", wideText(twenty, 2, false), 20},
      {"UTF-16 BE, 20 lines", wideText(twenty, 2, true), 20},
      {"UTF-16 LE, no final line feed", wideText(twenty + U"last", 2, false), 21},
      // U+010A and U+040A hold the byte 0A in UTF-16 LE.
      {"UTF-16 LE, letters with 0A bytes", wideText(U"\u010A\u040A\n\u040A one\ntwo\n", 2, false), 3},
      {"UTF-32 LE, 20 lines", wideText(twenty, 4, false), 20},
      {"UTF-16 LE, only the mark", wideText(U"", 2, false), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LensWindow lens;
    MainWindowController& window = *lens.window;
    writeFile(lens.fixture.dir / "wide.txt", c.bytes);
    ASSERT_TRUE(window.opening().loadFile(lens.fixture.dir / "wide.txt"));
    ASSERT_EQ(window.viewMode(), Mode::encoded);
    StatusBarView& status = *window.layout().statusBar();
    // Both counts have reached the window: the byte index's and the decoded text's.
    ASSERT_TRUE(waitFor([&] {
      return status.isFullyIndexed() && window.session.documentBuffer->isFullyIndexed() &&
             window.windowLenses().presenter->encodedLens().source().rows->rowCount() > 0;
    }));
    EXPECT_EQ(status.lineCount(), c.lines);
    EXPECT_TRUE(status.isFullyIndexed());
  }
}

TEST(MainWindowControllerLensesTest, TheEncodingPromptMapsEachChoiceToItsEncoding) {
  LensWindow lens;
  MainWindowController& window = *lens.window;
  writeFile(lens.fixture.dir / "bytes.txt", "caf\xe9\n");
  ASSERT_TRUE(window.opening().loadFile(lens.fixture.dir / "bytes.txt"));
  const std::vector<DetectedEncoding> expected = {DetectedEncoding::utf8(),       DetectedEncoding::utf16(false),
                                                  DetectedEncoding::utf16(true),  DetectedEncoding::utf32(false),
                                                  DetectedEncoding::utf32(true),  DetectedEncoding::latin1(),
                                                  DetectedEncoding::windows1252()};
  for (size_t index = 0; index < expected.size(); ++index) {
    window.codeActions()->promptReopenWithEncoding();
    ASSERT_EQ(lens.prompter->choicePrompts.size(), index + 1);
    const ChoicePromptRequest& prompt = lens.prompter->choicePrompts.back();
    EXPECT_EQ(prompt.alert.messageText, "Reopen with Encoding");
    EXPECT_EQ(prompt.alert.informativeText, "Re-decode the file as a chosen text encoding.");
    EXPECT_EQ(prompt.alert.buttons, (std::vector<std::string>{"Reopen", "Cancel"}));
    EXPECT_EQ(prompt.choices, (std::vector<std::string>{"UTF-8", "UTF-16 LE", "UTF-16 BE", "UTF-32 LE", "UTF-32 BE",
                                                        "Latin-1", "Windows-1252"}));
    EXPECT_EQ(prompt.tooltip, "Re-decode the bytes as this encoding \u2014 the file on disk is unchanged");
    EXPECT_EQ(prompt.width, 200);
    EXPECT_EQ(prompt.height, 26);
    lens.prompter->answerChoice(index);
    EXPECT_EQ(window.session.encoding, expected[index]) << index;
  }
  // Cancelled: the encoding stays.
  window.codeActions()->promptReopenWithEncoding();
  lens.prompter->answerChoice(std::nullopt);
  EXPECT_EQ(window.session.encoding, DetectedEncoding::windows1252());
  // Keeping unsaved changes keeps the document as it is.
  lens.waitForIndex();
  window.windowLenses().setViewMode(Mode::text);
  lens.edit("x");
  lens.prompter->modalAnswers = {2};
  window.encodings().reopen(DetectedEncoding::utf8());
  EXPECT_EQ(window.session.encoding, DetectedEncoding::windows1252());
  EXPECT_TRUE(window.saving().isDirty());
}

// Reopen with Encoding… comes up on the encoding the document is shown in: the one detected, then
// each one the user reopened it in.
TEST(MainWindowControllerLensesTest, ReopenWithEncodingOffersTheEncodingTheDocumentIsShownIn) {
  AppFixture app;
  auto documents = std::make_shared<DocumentController>(app.windowServices(), app.defaults);
  CommandRegistry registry;
  documents->registerCommands(registry);
  MainWindowController* window = documents->adopt(new MainWindowController(app.windowServices()));
  ScriptedPrompter& prompter = scriptedPrompter(*window);
  window->tab().bringToFront();
  writeFile(app.dir / "bytes.txt", "caf\xe9\n");
  ASSERT_TRUE(window->opening().loadFile(app.dir / "bytes.txt"));
  ASSERT_EQ(window->session.encoding, DetectedEncoding::windows1252());
  std::vector<DetectedEncoding> offered;
  for (const EncodingChoice& choice : HeaderMenus::reopenChoices()) offered.push_back(choice.encoding);
  for (DetectedEncoding next : {DetectedEncoding::latin1(), DetectedEncoding::utf16(true), DetectedEncoding::utf8(),
                                DetectedEncoding::windows1252()}) {
    const DetectedEncoding shown = window->session.encoding;
    SCOPED_TRACE(std::string(shown.displayName()));
    if (window->viewMode() == Mode::encoded) {
      EXPECT_EQ(window->windowLenses().presenter->encodedLens().displayName(),
                LensKinds::displayName(Mode::encoded, shown));
    }
    ASSERT_TRUE(registry.run("encoding.reopen"));
    ASSERT_FALSE(prompter.choicePrompts.empty());
    const ChoicePromptRequest& prompt = prompter.choicePrompts.back();
    ASSERT_LT(prompt.selected, prompt.choices.size());
    EXPECT_EQ(prompt.choices[prompt.selected], shown.displayName());
    prompter.answerChoice(size_t(std::find(offered.begin(), offered.end(), next) - offered.begin()));
    ASSERT_TRUE(waitFor([&] { return window->session.encoding == next; }));
  }
}

TEST(MainWindowControllerLensesTest, ConversionToUTF8DecodesTheFileAndSavesItsBytes) {
  LensWindow lens;
  MainWindowController& window = *lens.window;
  const auto path = lens.fixture.dir / "legacy.txt";
  writeFile(path, "caf\xe9 \x93quoted\x94 \x80\n");
  ASSERT_TRUE(window.opening().loadFile(path, DetectedEncoding::windows1252()));
  ASSERT_TRUE(window.codeActions()->canConvertToUTF8());

  window.encodings().convertToUTF8();
  ASSERT_EQ(lens.prompter->readQuestions.size(), 1u);
  EXPECT_EQ(lens.prompter->readQuestions[0].second, "Convert to UTF-8");
  ASSERT_TRUE(waitFor([&] { return window.session.encoding == DetectedEncoding::utf8(); }));
  EXPECT_EQ(window.windowTitle(), "legacy.txt");
  EXPECT_EQ(window.session.fileURL, path);
  EXPECT_EQ(documentText(window), "caf\u00e9 \u201cquoted\u201d \u20ac\n");
  EXPECT_FALSE(window.codeActions()->canConvertToUTF8());
  // Counted as edited once the editor can edit, so Save writes the UTF-8 bytes.
  ASSERT_TRUE(waitFor([&] { return window.saving().isDirty(); }));
  EXPECT_TRUE(window.isWindowModified());
  ASSERT_TRUE(window.saving().saveAndWait());
  EXPECT_EQ(readFile(path), "caf\u00e9 \u201cquoted\u201d \u20ac\n");
}

TEST(MainWindowControllerLensesTest, ADirtyDocumentIsAskedAboutBeforeItIsConverted) {
  LensWindow lens;
  MainWindowController& window = *lens.window;
  const auto path = lens.fixture.dir / "legacy.txt";
  writeFile(path, "na\xefve\n");
  ASSERT_TRUE(window.opening().loadFile(path, DetectedEncoding::latin1()));
  window.windowLenses().setViewMode(Mode::text);
  lens.edit("my ");

  lens.prompter->modalAnswers = {2};  // Cancel
  window.encodings().convertToUTF8();
  ASSERT_EQ(lens.prompter->modalAlerts.size(), 1u);
  EXPECT_EQ(lens.prompter->modalAlerts[0].messageText, "Save changes to \u201clegacy.txt\u201d before closing?");
  EXPECT_EQ(documentText(window), "my na\xefve\n");
  EXPECT_EQ(window.session.encoding, DetectedEncoding::latin1());

  lens.prompter->modalAnswers = {0};  // Save: the edit is on disk and converted with the rest
  window.encodings().convertToUTF8();
  ASSERT_TRUE(waitFor([&] { return window.session.encoding == DetectedEncoding::utf8(); }));
  EXPECT_EQ(documentText(window), "my na\u00efve\n");
  EXPECT_EQ(readFile(path), "my na\xefve\n");
}

TEST(MainWindowControllerLensesTest, OnlyAWritableNonUTF8DocumentCanBeConverted) {
  LensWindow lens;
  MainWindowController& window = *lens.window;
  EXPECT_FALSE(window.codeActions()->canConvertToUTF8());  // no document
  const auto path = lens.fixture.dir / "legacy.txt";
  writeFile(path, "caf\xe9\n");

  ASSERT_TRUE(window.opening().loadFile(path, DetectedEncoding::utf8()));
  EXPECT_FALSE(window.codeActions()->canConvertToUTF8());
  ASSERT_TRUE(window.opening().loadFile(path, DetectedEncoding::latin1()));
  EXPECT_TRUE(window.codeActions()->canConvertToUTF8());
  window.saving().lock().toggle();
  EXPECT_FALSE(window.codeActions()->canConvertToUTF8());
  window.saving().lock().toggle();
  window.saving().setWritabilityForTesting([](const auto&) { return FileWritability::readOnlyVolume; });
  EXPECT_FALSE(window.codeActions()->canConvertToUTF8());
  window.saving().setWritabilityForTesting([](const auto&) { return FileWritability::noWriteAccess; });
  EXPECT_FALSE(window.codeActions()->canConvertToUTF8());
  // A file that has gone can still be converted and saved anew.
  window.saving().setWritabilityForTesting(fileWritability);
  std::filesystem::remove(path);
  EXPECT_TRUE(window.codeActions()->canConvertToUTF8());
}

TEST(MainWindowControllerLensesTest, AShortReadCancelsTheConversion) {
  LensWindow lens;
  MainWindowController& window = *lens.window;
  const Bytes data(20'000, 'a');
  const uint64_t whole = data.size();
  auto provider = std::make_shared<ScriptedProvider>(data, [whole](UByteRange range, Bytes honest) {
    // The whole document cannot be read in one piece.
    if (range.lower == 0 && range.upper == whole) honest.resize(100);
    return honest;
  });
  ASSERT_TRUE(window.opening().setUpDocument(provider, std::nullopt, std::nullopt, DetectedEncoding::latin1()));
  auto buffer = window.session.documentBuffer;
  window.encodings().convertToUTF8([](int64_t, const std::string&) { return true; });
  // Read on the pool: the failure comes as the banner.
  ASSERT_TRUE(waitFor([&] {
    return window.layout().banner()->messageLabel()->text() ==
           "Could not read the complete document. Conversion was cancelled.";
  }));
  EXPECT_EQ(window.layout().bannerHeight(), 30);
  EXPECT_EQ(window.session.documentBuffer, buffer);
  EXPECT_EQ(window.session.encoding, DetectedEncoding::latin1());
  // A refused read changes nothing either.
  window.layout().hideBanner();
  window.encodings().convertToUTF8([](int64_t, const std::string&) { return false; });
  EXPECT_EQ(window.layout().bannerHeight(), 0);
  EXPECT_EQ(window.session.documentBuffer, buffer);
}

// The conversion reads the whole document, a long wait on a large or remote file: it reads on the
// pool a chunk at a time, shows the share read with a Cancel that leaves the document as it was,
// and reads nothing on the window's thread.
TEST(MainWindowControllerLensesTest, ConversionReadsOffTheInterfaceThreadWithProgressAndCancel) {
  LensWindow lens;
  MainWindowController& window = *lens.window;
  constexpr uint64_t kChunk = UTF8ConversionFlow::kChunkBytes;
  std::string text;
  while (text.size() < 3 * kChunk) text += "caf\xe9 au lait\n";
  text.resize(3 * kChunk);
  std::atomic<bool> converting{false}, holding{true};
  std::atomic<int> onMainThread{0};
  Gate second;
  auto provider = std::make_shared<ScriptedProvider>(Bytes(text.begin(), text.end()), [&](UByteRange in, Bytes honest) {
    if (!converting) return honest;
    // The editor shows the top of the document; nothing of the rest belongs on its thread.
    if (MainQueue::isMainThread() && in.upper > kChunk) ++onMainThread;
    if (!MainQueue::isMainThread() && holding && in.lower == kChunk && in.count() == kChunk) second.pass();
    return honest;
  });
  ASSERT_TRUE(window.opening().setUpDocument(provider, std::nullopt, DocumentIdentity{"legacy.txt", "", std::nullopt},
                                             DetectedEncoding::windows1252()));
  lens.waitForIndex();
  auto buffer = window.session.documentBuffer;
  const auto yes = [](int64_t, const std::string&) { return true; };
  const long held = provider.use_count();

  converting = true;
  window.encodings().convertToUTF8(yes);
  second.waitUntilEntered();
  ASSERT_TRUE(waitFor([&] {
    return window.layout().banner()->messageLabel()->text() == "Converting \u201Clegacy.txt\u201D to UTF-8\u2026 33%";
  })) << window.layout().banner()->messageLabel()->text().toStdString();
  EXPECT_EQ(window.session.documentBuffer, buffer);
  ASSERT_EQ(window.layout().banner()->primaryButton()->text(), "Cancel");
  window.layout().banner()->primaryButton()->click();
  EXPECT_FALSE(window.layout().banner()->isShowing());
  // The run ends once the held read returns: it lets go of the document's bytes then.
  second.open();
  ASSERT_TRUE(waitFor([&] { return provider.use_count() == held; }));
  MainQueue::drain();
  EXPECT_EQ(window.session.documentBuffer, buffer);
  EXPECT_EQ(window.session.encoding, DetectedEncoding::windows1252());
  EXPECT_FALSE(window.layout().banner()->isShowing());
  EXPECT_FALSE(window.saving().isDirty());

  holding = false;
  window.encodings().convertToUTF8(yes);
  ASSERT_TRUE(waitFor([&] { return window.session.encoding == DetectedEncoding::utf8(); }));
  // Each é takes two bytes in UTF-8.
  EXPECT_EQ(window.session.documentBuffer->byteCount(), int64_t(3 * kChunk + std::count(text.begin(), text.end(), '\xe9')));
  EXPECT_EQ(documentText(window).substr(0, 28), "caf\u00e9 au lait\ncaf\u00e9 au lait\n");
  EXPECT_EQ(window.windowTitle(), "legacy.txt");
  EXPECT_EQ(onMainThread.load(), 0);
}

// An edit made while the file is converted is not in the bytes converted: the result is dropped
// with a beep and the edit kept.
TEST(MainWindowControllerLensesTest, AnEditDuringTheConversionKeepsTheDocument) {
  LensWindow lens;
  MainWindowController& window = *lens.window;
  Gate gate;
  std::atomic<bool> converting{false};
  auto provider = std::make_shared<ScriptedProvider>(Bytes{'n', 'a', 0xEF, 'v', 'e', '\n'}, [&](UByteRange, Bytes honest) {
    if (converting && !MainQueue::isMainThread()) gate.pass();
    return honest;
  });
  ASSERT_TRUE(window.opening().setUpDocument(provider, std::nullopt, std::nullopt, DetectedEncoding::latin1()));
  window.windowLenses().setViewMode(Mode::text);
  lens.waitForIndex();
  converting = true;
  window.encodings().convertToUTF8([](int64_t, const std::string&) { return true; });
  gate.waitUntilEntered();
  lens.edit("my ");
  gate.open();
  ASSERT_TRUE(waitFor([&] { return lens.prompter->beeps == 1; }));
  EXPECT_EQ(window.session.encoding, DetectedEncoding::latin1());
  EXPECT_EQ(documentText(window), "my na\xefve\n");
}

// A converted document stands for the file it came from: a decompressed copy keeps the archive's
// name and is still saved under a new name, never over the private copy.
TEST(MainWindowControllerLensesTest, AConvertedArchiveKeepsItsNameAndIsSavedUnderANewOne) {
  LensWindow lens;
  MainWindowController& window = *lens.window;
  writeFile(lens.fixture.dir / "legacy.txt", "caf\xe9\n");
  gzipFile(lens.fixture.dir / "legacy.txt", lens.fixture.dir / "legacy.txt.gz");
  std::optional<bool> opened;
  window.opening().openDecompressed(lens.fixture.dir / "legacy.txt.gz", std::nullopt,
                                    [&](bool done) { opened = done; });
  ASSERT_TRUE(waitFor([&] { return opened.has_value(); }));
  ASSERT_TRUE(*opened);
  ASSERT_EQ(window.session.encoding, DetectedEncoding::windows1252());

  window.encodings().convertToUTF8([](int64_t, const std::string&) { return true; });
  ASSERT_TRUE(waitFor([&] { return window.session.encoding == DetectedEncoding::utf8(); }));
  EXPECT_EQ(window.windowTitle(), "legacy.txt.gz");
  EXPECT_EQ(window.layout().headerBar()->nameLabel()->text(), "legacy.txt.gz");
  ASSERT_TRUE(waitFor([&] { return window.saving().isDirty(); }));
  window.saving().save();
  ASSERT_EQ(lens.prompter->savePanels.size(), 1u);
  EXPECT_EQ(lens.prompter->savePanels[0].proposedName, "legacy.txt");
  lens.prompter->answerSavePanel(lens.fixture.dir / "converted.txt");
  ASSERT_TRUE(waitFor([&] { return window.session.fileURL == lens.fixture.dir / "converted.txt"; }));
  EXPECT_EQ(readFile(lens.fixture.dir / "converted.txt"), "caf\u00e9\n");
  EXPECT_EQ(window.windowTitle(), "converted.txt");
}

TEST(MainWindowControllerLensesTest, FiltersReachTheirLensAndTheStatusBarOnlyFromTheShownOne) {
  LensWindow lens;
  MainWindowController& window = *lens.window;
  std::string csv = "id,name\n";
  for (int i = 0; i < 50; ++i) csv += std::to_string(i) + ",name" + std::to_string(i) + "\n";
  writeFile(lens.fixture.dir / "rows.csv", csv);
  ASSERT_TRUE(window.opening().loadFile(lens.fixture.dir / "rows.csv"));
  ASSERT_EQ(window.viewMode(), Mode::table);
  TableLensMode& table = window.windowLenses().presenter->tableLens();

  window.windowLenses().tableFilter("name4");
  EXPECT_EQ(table.filterField()->text(), "name4");
  ASSERT_TRUE(waitFor([&] {
    auto readout = window.windowLenses().activeFilterReadout();
    return readout && readout->isComplete;
  }));
  EXPECT_EQ(window.windowLenses().activeFilterReadout(), table.tableView()->filterReadout());
  EXPECT_NE(window.windowLenses().presenter->currentTableQuerySource(), nullptr);

  // The log lens's readout while the table is shown is dropped.
  const QString before = window.layout().statusBar()->documentLabel()->text();
  window.windowLenses().logFilter("name");
  EXPECT_EQ(window.windowLenses().presenter->logLens().filterField()->text(), "name");
  window.windowLenses().presenter->logLens().logView()->onFilterReadout(FilterReadout{});
  EXPECT_EQ(window.layout().statusBar()->documentLabel()->text(), before);

  window.windowLenses().tableFilter(std::nullopt);
  EXPECT_EQ(table.filterField()->text(), "");
  window.windowLenses().setViewMode(Mode::text);
  EXPECT_EQ(window.windowLenses().activeFilterReadout(), std::nullopt);
  EXPECT_EQ(window.windowLenses().presenter->currentTableQuerySource(), nullptr);
}

// A font size change lays every row list out again, shown or not: the position the status bar
// reads stays the shown lens's, the caret's line in a text tab and the top row in a log tab.
TEST(MainWindowControllerLensesTest, AFontChangeLeavesTheShownLensesPositionInTheStatusBar) {
  LensWindow lens;
  quarn::test::ThemeSources theme;
  MainWindowController& window = *lens.window;
  auto position = [&] { return window.layout().statusBar()->positionLabel()->text().toStdString(); };
  auto changeFont = [&](double size) {
    theme.settings->setFontSize(size);
    Theme::reload();
    QApplication::processEvents();
  };
  writeFile(lens.fixture.dir / "notes.txt", numberedLines(200));
  ASSERT_TRUE(window.opening().loadFile(lens.fixture.dir / "notes.txt"));
  ASSERT_EQ(window.viewMode(), Mode::text);
  lens.waitForIndex();
  // The start of the fourth line.
  window.editorView()->editController()->select({21, 21});
  ASSERT_EQ(position().rfind("Ln 4 \u00B7 Col 1", 0), 0u) << position();
  changeFont(20);
  EXPECT_EQ(position().rfind("Ln 4 \u00B7 Col 1", 0), 0u) << position();
  changeFont(13);
  EXPECT_EQ(position().rfind("Ln 4 \u00B7 Col 1", 0), 0u) << position();

  window.windowLenses().setViewMode(Mode::log);
  window.windowLenses().presenter->logLens().logView()->lens().goToRow(40);
  ASSERT_EQ(position(), "Row 41");
  changeFont(20);
  EXPECT_EQ(position(), "Row 41");
  changeFont(13);
}

TEST(MainWindowControllerLensesTest, TheByteUnitIsKeptInTheSettings) {
  LensWindow lens;
  MainWindowController& window = *lens.window;
  for (auto [unit, stored] : std::vector<std::pair<ByteUnit, int64_t>>{
           {ByteUnit::qword, 8}, {ByteUnit::word, 2}, {ByteUnit::dword, 4}, {ByteUnit::byte, 1}}) {
    window.lensActions()->setByteUnit(unit);
    EXPECT_EQ(lens.store->integer(AppSettings::kByteUnitKey), stored);
    EXPECT_EQ(window.windowLenses().presenter->byteLens().byteView()->unit(), unit);
    EXPECT_EQ(window.windowLenses().presenter->byteLens().unitPopup()->currentIndex(),
              std::countr_zero(uint64_t(stored)));
  }
}

TEST(MainWindowControllerLensesTest, TheQueryButtonShowsAndHidesTheSQLPanel) {
  AppFixture fixture;
  auto documents = std::make_shared<DocumentController>(fixture.windowServices(), fixture.defaults);
  quarn::test::registerCountingPanels(documents->dock());
  auto* window = documents->adopt(new MainWindowController(fixture.windowServices()));
  writeFile(fixture.dir / "rows.csv", "a,b\n1,2\n");
  ASSERT_TRUE(window->opening().loadFile(fixture.dir / "rows.csv"));
  ASSERT_EQ(window->viewMode(), Mode::table);
  int changes = 0;
  auto token = NotificationCenter::defaultCenter().addObserver(std::string(kDockVisibilityChangedNotification),
                                                               [&](const Notification&) { ++changes; });
  window->windowLenses().presenter->tableLens().queryButton()->click();
  EXPECT_EQ(fixture.defaults->boolean(DockController::visibleKey(DockPanel::sql)), true);
  window->windowLenses().presenter->tableLens().queryButton()->click();
  EXPECT_EQ(fixture.defaults->boolean(DockController::visibleKey(DockPanel::sql)), false);
  EXPECT_EQ(changes, 2);
}

TEST(MainWindowControllerLensesTest, ADroppedFileOnADirtyDocumentAsksFirst) {
  LensWindow lens;
  MainWindowController& window = *lens.window;
  writeFile(lens.fixture.dir / "first.txt", "first\n");
  writeFile(lens.fixture.dir / "second.txt", "second\n");
  ASSERT_TRUE(window.opening().loadFile(lens.fixture.dir / "first.txt"));
  lens.edit("edited ");

  lens.prompter->modalAnswers = {2};  // Cancel
  window.layout().dropTarget()->onFileDropped(lens.fixture.dir / "second.txt");
  EXPECT_EQ(window.session.fileURL, lens.fixture.dir / "first.txt");
  EXPECT_EQ(lens.prompter->beeps, 0);

  lens.prompter->modalAnswers = {1};  // Don't Save
  window.layout().dropTarget()->onFileDropped(lens.fixture.dir / "second.txt");
  EXPECT_EQ(window.session.fileURL, lens.fixture.dir / "second.txt");
  EXPECT_EQ(readFile(lens.fixture.dir / "first.txt"), "first\n");
}

namespace {

// The application's real commands over one shown window of an application whose dock has panels,
// with the window's settings in its folder.
struct CommandedLensWindow {
  CommandedLensWindow() {
    services = fixture.windowServices();
    services.prompter = prompter;
    services.settings = settings;
    services.terminalLoader = &loader;
    documents = std::make_shared<DocumentController>(services, fixture.defaults);
    quarn::test::registerCountingPanels(documents->dock());
    window = documents->adopt(new MainWindowController(services));
    documents->registerCommands(registry);
    window->installCommandContext(&registry, Keymap::build(registry.allCommands(), {}, {}));
    window->resize(900, 700);
    window->tab().bringToFront();
  }
  void open(const std::string& name, std::string_view contents) {
    writeFile(fixture.dir / name, contents);
    ASSERT_TRUE(window->opening().loadFile(fixture.dir / name));
  }
  bool on(const char* id) const { return registry.command(id)->isOn(); }

  AppFixture fixture;
  std::shared_ptr<JSONFileDefaultsStore> store = std::make_shared<JSONFileDefaultsStore>(fixture.dir / "settings.json");
  std::shared_ptr<AppSettings> settings = std::make_shared<AppSettings>(store);
  std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
  TerminalLoader loader{[] { return std::vector<std::filesystem::path>{buildFolder()}; }};
  MainWindowController::Services services;
  std::shared_ptr<DocumentController> documents;
  MainWindowController* window = nullptr;
  CommandRegistry registry;
};

}  // namespace

TEST(MainWindowControllerLensesTest, TheLensCommandsTakeATableBackToTextAndDriveItsFilterAndSQLPanel) {
  CommandedLensWindow app;
  app.open("orders.csv", "id,name\n1,first\n2,second\n");
  ASSERT_EQ(app.window->viewMode(), Mode::table);
  EXPECT_TRUE(app.on("view.showAsTable"));
  EXPECT_FALSE(app.on("view.showAsText"));
  EXPECT_FALSE(app.registry.isEnabled("log.setFilter"));
  EXPECT_FALSE(app.registry.isEnabled("view.radix.octal"));

  ASSERT_TRUE(app.registry.run("table.filter"));
  ASSERT_EQ(app.prompter->textPrompts.size(), 1u);
  app.prompter->answerText("second");
  EXPECT_EQ(app.window->windowLenses().presenter->tableLens().filterField()->text(), "second");

  ASSERT_TRUE(app.registry.run("table.query"));
  EXPECT_EQ(app.fixture.defaults->boolean(DockController::visibleKey(DockPanel::sql)), true);
  EXPECT_TRUE(app.on("table.query"));
  ASSERT_TRUE(app.registry.run("table.query"));
  EXPECT_FALSE(app.on("table.query"));

  // The way back to text, and again to the table.
  ASSERT_TRUE(app.registry.run("view.showAsText"));
  EXPECT_EQ(app.window->viewMode(), Mode::text);
  EXPECT_TRUE(app.on("view.showAsText"));
  EXPECT_FALSE(app.registry.isEnabled("table.filter"));
  ASSERT_TRUE(app.registry.run("view.showAsTable"));
  EXPECT_EQ(app.window->viewMode(), Mode::table);

  // A window that holds no document: nothing to switch, nothing to filter.
  MainWindowController* empty = app.documents->adopt(new MainWindowController(app.services));
  for (const char* id : {"view.showAsText", "view.showAsBytes", "view.showAsTable", "view.showAsLog",
                         "view.markdownReading", "table.filter", "log.toggleFollow", "view.radix.octal"})
    EXPECT_FALSE(app.registry.isEnabled(id)) << id;
  EXPECT_FALSE(app.registry.run("view.showAsTable"));
  EXPECT_EQ(empty->viewMode(), Mode::text);
}

TEST(MainWindowControllerLensesTest, TheLogCommandsFollowTheTailAndSetAndClearTheFilter) {
  CommandedLensWindow app;
  std::string log;
  for (int i = 0; i < 400; ++i)
    log += "2024-01-02 10:00:" + std::to_string(10 + i % 50) + (i % 7 ? " INFO line " : " ERROR line ") +
           std::to_string(i) + "\n";
  app.open("server.log", log);
  ASSERT_EQ(app.window->viewMode(), Mode::log);
  LogLensMode& lens = app.window->windowLenses().presenter->logLens();
  ASSERT_TRUE(waitFor([&] { return app.window->layout().statusBar()->isFullyIndexed(); }));

  ASSERT_TRUE(app.registry.run("log.toggleFollow"));
  EXPECT_TRUE(lens.logView()->following);
  EXPECT_TRUE(lens.followCheckbox()->isChecked());
  EXPECT_TRUE(app.on("log.toggleFollow"));
  // At the last row at once.
  ASSERT_TRUE(waitFor([&] { return lens.logView()->lens().lastReportedTopRow() > 300; }));
  const int64_t top = lens.logView()->lens().lastReportedTopRow();
  ASSERT_TRUE(app.registry.run("log.toggleFollow"));
  EXPECT_FALSE(lens.logView()->following);
  EXPECT_FALSE(lens.followCheckbox()->isChecked());
  EXPECT_EQ(lens.logView()->lens().lastReportedTopRow(), top);

  ASSERT_TRUE(app.registry.run("log.setFilter"));
  ASSERT_EQ(app.prompter->textPrompts.size(), 1u);
  app.prompter->answerText("ERROR");
  EXPECT_EQ(lens.filterField()->text(), "ERROR");
  EXPECT_EQ(lens.logView()->filterQuery(), "ERROR");
  ASSERT_TRUE(app.registry.run("log.clearFilter"));
  EXPECT_EQ(lens.filterField()->text(), "");
  EXPECT_EQ(lens.logView()->filterQuery(), std::nullopt);
}

TEST(MainWindowControllerLensesTest, TheByteCommandsSetAndKeepTheLensOptions) {
  CommandedLensWindow app;
  app.open("notes.txt", "plain words\n");
  ASSERT_TRUE(app.registry.run("view.showAsBytes"));
  ASSERT_EQ(app.window->viewMode(), Mode::bytes);
  ByteLensMode& bytes = app.window->windowLenses().presenter->byteLens();
  EXPECT_TRUE(app.on("view.radix.hexadecimal"));

  ASSERT_TRUE(app.registry.run("view.radix.octal"));
  EXPECT_EQ(bytes.byteView()->radix(), ByteRadix::octal);
  EXPECT_EQ(app.store->string(AppSettings::kByteRadixKey), "octal");
  EXPECT_TRUE(app.on("view.radix.octal"));
  EXPECT_FALSE(app.on("view.radix.hexadecimal"));
  // The same radix again is stored again (a value written meanwhile is replaced).
  app.store->set(AppSettings::kByteRadixKey, "binary");
  ASSERT_TRUE(app.registry.run("view.radix.octal"));
  EXPECT_EQ(app.store->string(AppSettings::kByteRadixKey), "octal");

  ASSERT_TRUE(app.registry.run("view.byteUnit.8"));
  EXPECT_EQ(app.store->integer(AppSettings::kByteUnitKey), 8);
  EXPECT_EQ(bytes.byteView()->unit(), ByteUnit::qword);
  ASSERT_TRUE(app.registry.run("view.byteEndian.big"));
  EXPECT_EQ(app.store->string(AppSettings::kByteEndiannessKey), "big");
  EXPECT_TRUE(app.on("view.byteEndian.big"));
  ASSERT_TRUE(app.registry.run("bytes.toggleInsertMode"));
  EXPECT_TRUE(bytes.byteView()->insertMode);
  EXPECT_TRUE(bytes.insertCheckbox()->isChecked());
  EXPECT_TRUE(app.on("bytes.toggleInsertMode"));

  // Back to text: the byte options are off.
  ASSERT_TRUE(app.registry.run("view.showAsText"));
  EXPECT_FALSE(app.registry.isEnabled("view.radix.octal"));
}

TEST(MainWindowControllerLensesTest, MarkdownReadingIsAToggleBackToTheSource) {
  CommandedLensWindow app;
  app.open("notes.md", "# Title\n\nSome *words*.\n");
  const Mode opened = app.window->viewMode();
  if (opened != Mode::markdownReading) {
    ASSERT_TRUE(app.registry.run("view.markdownReading"));
  }
  ASSERT_EQ(app.window->viewMode(), Mode::markdownReading);
  EXPECT_TRUE(app.on("view.markdownReading"));
  ASSERT_TRUE(app.registry.run("view.markdownReading"));
  EXPECT_EQ(app.window->viewMode(), Mode::text);
  EXPECT_FALSE(app.on("view.markdownReading"));
  ASSERT_TRUE(app.registry.run("view.markdownReading"));
  EXPECT_EQ(app.window->viewMode(), Mode::markdownReading);
}

// Into the table, in a window the document controller made, at a row its record index (begun anew,
// and held after its first step) has not reached. Every frame on the screen is recorded: until the
// row can be drawn the table shows the lens it replaced as it was; its first frame of rows is the
// row read, its columns already as wide as the rows shown need (wider than the header and every
// record before, which are short).
TEST(MainWindowControllerLensesTest, TheFirstFrameOfTheTableIsTheRowReadDrawnClean) {
  test::Hold hold(&CSVRecordIndex::setHoldForTesting);
  std::string csv = "id,name,note\n";
  std::vector<int64_t> recordStart;
  for (int i = 0; csv.size() < 1'500'000; ++i) {
    recordStart.push_back(int64_t(csv.size()));
    csv += std::to_string(i) + ",a,b\n";
  }
  const int64_t firstWide = int64_t(recordStart.size());
  for (int64_t i = firstWide; i < firstWide + 2000; ++i) {
    recordStart.push_back(int64_t(csv.size()));
    csv += std::to_string(i) + "," + std::string(24, 'n') + "," + std::string(40, 'o') + "\n";
  }
  const int64_t landing = firstWide + 500;

  AppFixture app;
  auto documents = std::make_shared<DocumentController>(app.windowServices(), app.defaults);
  documents->adopt(new MainWindowController(app.windowServices()))->opening().setUpUntitled();
  QWidget& group = *TabGroupWindow::of(documents->active());
  group.resize(1000, 700);
  group.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&group));
  writeFile(app.dir / "wide.csv", csv);
  documents->open(app.dir / "wide.csv");
  MainWindowController& window = *documents->active();
  ASSERT_EQ(window.viewMode(), Mode::table);
  ASSERT_TRUE(waitFor([&] { return window.session.documentBuffer->isFullyIndexed(); }));

  // The log lens shows the record's line at its top.
  window.windowLenses().setViewMode(Mode::log);
  RowLensView& log = window.windowLenses().presenter->logLens().logView()->lens();
  log.goToRow(landing + 1);
  ASSERT_EQ(log.topByteOffset(), recordStart[size_t(landing)]);
  FrameRecorder recorder(group);
  // Turns of the event loop until twenty in a row have shown no new frame.
  const auto settled = [&] {
    size_t before = recorder.frames().size();
    for (int turn = 0; turn < 20; ++turn) {
      QApplication::processEvents();
      if (recorder.frames().size() != before) {
        before = recorder.frames().size();
        turn = 0;
      }
    }
  };
  settled();
  TableView& tableView = *window.windowLenses().presenter->tableLens().tableView();
  const QRect area(log.mapTo(&group, QPoint(0, 0)), log.size());
  const QImage read = recorder.now().copy(area);
  const size_t first = recorder.frames().size();

  hold.close();
  window.windowLenses().setViewMode(Mode::table);
  ASSERT_TRUE(waitFor([&] { return hold.entered() && recorder.frames().size() > first; }));
  hold.open();
  RowLensView& table = *tableView.lens();
  ASSERT_TRUE(waitFor([&] {
    return table.source()->isComplete() && int64_t(table.scroll().model.topPosition) == landing;
  }));
  settled();
  ASSERT_EQ(QRect(table.mapTo(&group, QPoint(0, 0)), table.size()), area);
  const QImage landed = recorder.now().copy(area);
  ASSERT_FALSE(landed == read);

  bool shown = false;
  for (size_t frame = first; frame < recorder.frames().size(); ++frame) {
    const QImage lens = recorder.frames()[frame].copy(area);
    if (lens == landed) {
      shown = true;
    } else {
      EXPECT_FALSE(shown) << "frame " << frame - first << " after the table showed its row differs from it";
      EXPECT_TRUE(lens == read) << "frame " << frame - first << " shows neither the log as it was nor the row read";
    }
  }
  EXPECT_TRUE(shown) << "no frame showed the row read";
}
