/*
 * These tests build a document window over stores in a temporary folder, open, edit or save files
 * through it, and read the outcome back from the title, the bars, the inspector's reports, the
 * recent lists and the disk. Indexing, inflating, saving and the inspector's counts finish later
 * and report through the main queue, so a test has to pump that queue with a deadline before it
 * checks such a result. Questions and panels go to a scripted prompter, which keeps them until the
 * test answers. The fixture is declared before the window in each test, because the window's clock
 * writes to the fixture and must not outlive it.
 */
#include "ui/App/MainWindowController.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <atomic>
#include <thread>

#include <QPushButton>
#include "Editing/EditController.h"
#include "Storage/InMemoryContentProvider.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowGoToHost.h"
#include "ui/App/WindowInspector.h"
#include "ui/App/WindowOpening.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Chrome/ChromeLabel.h"
#include "ui/Chrome/DropTargetView.h"
#include "ui/Chrome/FindBarController.h"
#include "ui/Chrome/HeaderBarView.h"
#include "ui/Chrome/StatusBarView.h"
#include "ui/Chrome/TagPillButton.h"

#include "App/DocumentInspectorAssembler.h"
#include "App/GrammarLoadMetrics.h"
#include "App/RecentFiles.h"
#include "Model/LineIndexBuilders.h"
#include "Model/PieceTableBuffer.h"
#include "UI/DisplayText.h"
#include "platform/Dispatch.h"
#include "support/Gate.h"
#include "support/ScopedEnvironment.h"
#include "support/ScriptedPrompter.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"
#include "ui/App/AppTestSupport.h"
#include "ui/App/SystemRecentDocuments.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowLenses.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Ribbon/RibbonController.h"

using namespace quarn;
using quarn::test::gzipFile;
using quarn::test::readFile;
using quarn::test::TempDir;
using quarn::test::writeFile;

namespace {

// Searches on through later sections when one with the right title lacks the label, and returns
// the first match. A missing row comes back as the text "<absent>", so a test can tell it from a
// row that is there with an empty value, and can compare both cases as plain strings.
std::string value(const KeyValueSections& report, const std::string& title, const std::string& label) {
  for (const auto& section : report.sections)
    if (section.title == title)
      for (const auto& row : section.rows)
        if (row.label == label) return row.value;
  return "<absent>";
}

// The stores, lists and clock that a window under test is built on, shared by the windows a test
// makes one after another. That sharing is what lets a second window find the frame the first one
// kept.
struct WindowFixture {
  MainWindowController::Services services() {
    // The clock captures the fixture and moves its counter on by 2,000,000 ns at each reading, so
    // two readings are never equal and a measured span is never zero. The services therefore point
    // back into the fixture, which must stay in place and alive as long as a window uses them.
    return {recent, system, grammars, [this] { return nanos += 2'000'000; }};
  }
  // Questions and panels answered by the test; the frame kept in the test's store; inflated
  // copies in the test's folder.
  MainWindowController::Services scripted() {
    // Starts from the plain services, so the lists and the stepping clock are the same in both
    // variants, and adds the parts that would otherwise involve a person or folders outside the
    // test.
    MainWindowController::Services given = services();
    given.prompter = prompter;
    given.defaults = defaults;
    given.temporaryDirectory = dir / "tmp";
    // The folder is made even when nothing gets inflated, because filesIn() walks it and a
    // directory iterator throws on a folder that does not exist.
    std::filesystem::create_directories(dir / "tmp");
    return given;
  }
  // Must stay the first member: the stores below build their paths from it while they are
  // initialised, in the order of declaration, and members are destroyed in reverse, so the folder
  // outlives them.
  TempDir dir;
  std::shared_ptr<quarn::test::ScriptedPrompter> prompter = std::make_shared<quarn::test::ScriptedPrompter>();
  std::shared_ptr<JSONFileDefaultsStore> defaults = std::make_shared<JSONFileDefaultsStore>(dir / "window.json");
  // Uses a file of its own, apart from the window.json store that holds the frame, so the recent
  // list and the frame cannot overwrite one another.
  std::shared_ptr<RecentFiles> recent =
      std::make_shared<RecentFiles>(std::make_shared<JSONFileDefaultsStore>(dir / "defaults.json"));
  std::shared_ptr<SystemRecentDocuments> system = std::make_shared<SystemRecentDocuments>(dir / "recently-used.xbel");
  std::shared_ptr<GrammarLoadMetrics> grammars = std::make_shared<GrammarLoadMetrics>();
  // Every reading of the clock is 2 ms after the one before.
  uint64_t nanos = 0;
};

}  // namespace

// The desktop's list is the session's, and anything may stand in its place: a pipe nobody writes
// to must not keep the file from opening (nor the window from showing at launch).
TEST(MainWindowControllerTest, AnOpenNeverWaitsForTheDesktopsRecentList) {
  WindowFixture fixture;
  writeFile(fixture.dir / "notes.txt", "one\ntwo\n");
  // Opening a pipe for reading blocks until some process opens it for writing, so a plain read of
  // the desktop's list would hang here with no writer about.
  ASSERT_EQ(::mkfifo((fixture.dir / "recently-used.xbel").c_str(), 0600), 0);
  // Should the open wait for a writer after all, one comes after a while so that the test ends.
  std::atomic<bool> opened = false, rescued = false;
  // Looks every 50 ms, up to 200 times, so the rescue comes after about 10 seconds. The flags are
  // atomic because the test's thread and this one both use them.
  std::thread rescue([&] {
    for (int tick = 0; tick < 200 && !opened; ++tick) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (opened) return;
    rescued = true;
    // A writer's arrival releases a reader that is blocked in its own open, and closing at once
    // then gives that reader an end of file instead of more waiting.
    const int fd = ::open((fixture.dir / "recently-used.xbel").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  });
  MainWindowController window(fixture.services());
  EXPECT_TRUE(window.opening().loadFile(fixture.dir / "notes.txt"));
  // Set before the join, so that the rescue thread leaves its loop at the next tick instead of
  // sitting out the 10 seconds and marking the test as rescued.
  opened = true;
  rescue.join();
  EXPECT_FALSE(rescued) << "the open waited for the desktop's recent list";
  EXPECT_EQ(fixture.recent->urls(), std::vector<std::filesystem::path>{fixture.dir / "notes.txt"});
  // The desktop's list is updated apart from the open, so the check below waits for that work to
  // end. The pipe must still be a pipe then, not replaced by a regular file.
  fixture.system->waitForUpdates();
  EXPECT_TRUE(std::filesystem::is_fifo(fixture.dir / "recently-used.xbel"));
}

// Follows one successful open through the places that show it: title, session, canvas buffer, both
// recent lists, timings and inspector. The rows that depend on the index or on sampled bytes are
// waited for, the others are checked straight after the open.
TEST(MainWindowControllerTest, ALocalFileOpensTitledByItsNameAndJoinsTheRecentLists) {
  WindowFixture fixture;
  writeFile(fixture.dir / "orders.csv", "id,name\n1,first\n2,second\n");
  MainWindowController window(fixture.services());
  ASSERT_TRUE(window.opening().loadFile(fixture.dir / "orders.csv"));

  EXPECT_EQ(window.windowTitle(), "orders.csv");
  EXPECT_EQ(window.session.fileURL, fixture.dir / "orders.csv");
  EXPECT_EQ(window.opening().initialViewMode(), DocumentViewMode::table);
  EXPECT_EQ(window.editorView()->canvas().buffer.lock(), window.session.documentBuffer);
  EXPECT_EQ(fixture.recent->urls(), std::vector<std::filesystem::path>{fixture.dir / "orders.csv"});
  // The desktop's list is written behind the open's back, so reading the file without this wait
  // could find it missing or old.
  fixture.system->waitForUpdates();
  EXPECT_NE(readFile(fixture.dir / "recently-used.xbel").find("orders.csv"), std::string::npos);

  // Two nested opens: the file's and the installation's; the outer one is timed.
  EXPECT_EQ(window.perf.openDepth, 0);
  ASSERT_TRUE(window.perf.openToReadyMs);
  // Neighbouring clock readings lie exactly 2 ms apart, so a span above 2.0 proves that the clock
  // was read at least once more between its start and its end, as it is when the nested open runs
  // inside the timed one.
  EXPECT_GT(*window.perf.openToReadyMs, 2.0);
  ASSERT_TRUE(MainQueue::runUntil([&] { return window.perf.indexScanMs.has_value(); }, std::chrono::seconds(30)));
  KeyValueSections stats = window.inspector().perfStats();
  // The text has three line feeds, the last at its very end, and the empty rest behind that one is
  // not counted as a fourth line.
  EXPECT_EQ(value(stats, "Document", "Indexed lines"), "3");
  EXPECT_EQ(value(stats, "Document", "Line index"), "complete");
  EXPECT_EQ(value(stats, "Highlighting", "Last grammar"), "<absent>");
  // Another document's grammar is not this table's.
  fixture.grammars->record({"CGrammarYAML", 1.25});
  EXPECT_EQ(value(window.inspector().perfStats(), "Highlighting", "Last grammar"), "<absent>");

  KeyValueSections inspector = window.inspector().inspectorState();
  EXPECT_EQ(value(inspector, "Document", "Name"), "orders.csv");
  EXPECT_EQ(value(inspector, "Document", "Location"), fixture.dir.path().string());
  EXPECT_EQ(value(inspector, "Storage", "Save"), "Atomic streaming");
  EXPECT_TRUE(
      MainQueue::runUntil([&] { return value(window.inspector().inspectorState(), "Encoding", "Line ending") == "LF"; },
                          std::chrono::seconds(30)));
}

// The inspector's line ending comes from the saved bytes, which no edit changes: they are read
// once per document, on the pool, however often the panel asks while the user types, and the
// panel shows the row as loading until then.
TEST(MainWindowControllerTest, TheInspectorReadsTheLineEndingSampleOnceOffTheInterfaceThread) {
  WindowFixture fixture;
  MainWindowController window(fixture.services());
  std::string text;
  while (text.size() < 200'000) text += "a line of the document\r\n";
  // Atomic because the provider's hook runs on whichever thread reads, while the test looks at the
  // counts from the main thread.
  std::atomic<int> onMainThread{0}, elsewhere{0};
  // The hook counts a read only when its range is exactly the line ending sample, from 0 to
  // kLineEndingSampleBytes. Reads for the index or the canvas with other ranges pass uncounted,
  // and the bytes are handed back unchanged in either case.
  auto provider = std::make_shared<test::ScriptedProvider>(Bytes(text.begin(), text.end()), [&](UByteRange in, Bytes honest) {
    if (in == UByteRange{0, uint64_t(DocumentInspectorAssembler::kLineEndingSampleBytes)})
      ++(MainQueue::isMainThread() ? onMainThread : elsewhere);
    return honest;
  });
  ASSERT_TRUE(window.opening().setUpDocument(provider, std::nullopt));
  ASSERT_TRUE(MainQueue::runUntil([&] { return window.editorView()->editController() != nullptr; },
                                  std::chrono::seconds(30)));
  const std::string first = value(window.inspector().inspectorState(), "Encoding", "Line ending");
  // The pool may or may not have answered by the time of the first question, so both the ellipsis
  // and the final value are right here. Expecting just one of them would make the test depend on
  // timing.
  EXPECT_TRUE(first == "\u2026" || first == "CRLF") << first;
  // Each round changes the document and asks again, which is where a cache tied to the edited text
  // would read the sample anew. The count of exactly one read at the end rules that out.
  for (int i = 0; i < 20; ++i) {
    window.editorView()->editController()->insertText("x", true, "Typing");
    window.inspector().inspectorState();
  }
  EXPECT_TRUE(MainQueue::runUntil(
      [&] { return value(window.inspector().inspectorState(), "Encoding", "Line ending") == "CRLF"; },
      std::chrono::seconds(30)));
  EXPECT_EQ(onMainThread.load(), 0);
  EXPECT_EQ(elsewhere.load(), 1);
}

// The selection's lines and characters come from its bytes, which on a remote or slow provider are
// a wait: they are counted on the pool, once per state of the document and selection however often
// the panel asks, and shown as loading until then. Nothing of the selection is read on the window's
// thread.
TEST(MainWindowControllerTest, TheInspectorCountsTheSelectionOnceOffTheInterfaceThread) {
  WindowFixture fixture;
  MainWindowController window(fixture.services());
  std::string text;
  while (text.size() < 1'000'000) text += "a line of the document \xC3\xA9\n";  // 26 bytes, 25 characters
  // Far from the top of the document, where the editor shows nothing.
  const ByteRange selection{26 * 20'000, 26 * 30'000};
  std::atomic<int> onMainThread{0}, elsewhere{0};
  auto provider = std::make_shared<test::ScriptedProvider>(Bytes(text.begin(), text.end()), [&](UByteRange in, Bytes honest) {
    // Counts reads that reach past 585,536 (520,000 + 65,536) and start before 780,000. A read of
    // the selection's first 64 KiB alone is therefore not counted, nor is one that lies wholly
    // behind the selection.
    if (int64_t(in.upper) > selection.lower + 65'536 && int64_t(in.lower) < selection.upper)
      ++(MainQueue::isMainThread() ? onMainThread : elsewhere);
    return honest;
  });
  ASSERT_TRUE(window.opening().setUpDocument(provider, std::nullopt));
  ASSERT_TRUE(MainQueue::runUntil([&] { return window.editorView()->editController() != nullptr; },
                                  std::chrono::seconds(30)));
  ASSERT_TRUE(MainQueue::runUntil([&] { return window.session.documentBuffer->isFullyIndexed(); },
                                  std::chrono::seconds(30)));
  // The index scan has just read the whole document, the selected part included. The counts start
  // again from zero after it is complete, so that what follows belongs to the inspector's reading.
  onMainThread = 0;
  elsewhere = 0;
  // The higher offset goes first, making a backward selection. The report must still give the
  // range with its lower end first.
  window.editorView()->editController()->moveSelection({selection.upper, selection.lower});
  const auto counts = [&] {
    KeyValueSections inspector = window.inspector().inspectorState();
    return std::pair{value(inspector, "Selection", "Lines"), value(inspector, "Selection", "Characters")};
  };
  const std::pair<std::string, std::string> first = counts();
  const std::pair<std::string, std::string> loading{"\u2026", "\u2026"}, counted{"10000", "250000"};
  EXPECT_TRUE(first == loading || first == counted) << first.first << " " << first.second;
  // The range follows from the selection's offsets alone, 26 * 20,000 and 26 * 30,000, so it has
  // to be there at once, even while the two counts still show as loading.
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(value(window.inspector().inspectorState(), "Selection", "Range"), "520000\u2013780000");
  EXPECT_TRUE(MainQueue::runUntil([&] { return counts() == counted; }, std::chrono::seconds(30)));
  EXPECT_EQ(onMainThread.load(), 0);
  // How many reads the count takes depends on how the selection is cut into pieces, so the test
  // notes the number instead of fixing it, and then requires that asking again adds none. Draining
  // the queue gives late work the chance to show up first.
  const int reads = elsewhere.load();
  EXPECT_GT(reads, 0);
  for (int i = 0; i < 20; ++i) counts();
  MainQueue::drain();
  EXPECT_EQ(elsewhere.load(), reads);

  // Another selection is counted anew.
  window.editorView()->editController()->moveSelection({selection.upper, selection.lower + 26});
  // Leaving out the first selected line makes 9,999 lines and 9,999 * 25 = 249,975 characters, so
  // a result kept from the earlier selection would be noticed.
  EXPECT_TRUE(MainQueue::runUntil([&] { return counts() == std::pair<std::string, std::string>{"9999", "249975"}; },
                                  std::chrono::seconds(30)));
  EXPECT_EQ(onMainThread.load(), 0);
}

// The performance panel names the grammar that highlights the document shown, with its load time;
// a document no grammar library highlights (plain text, UTF-16 in the decoded lens, a binary file,
// a table, any lens but text) has no such section, whichever grammar was loaded last. Counts are
// grouped.
TEST(MainWindowControllerTest, ThePerformancePanelNamesTheShownDocumentsOwnGrammar) {
  quarn::test::ScopedEnvironment environment;
  // The expected "12,345" is the English grouping of digits, so the locale is set before the
  // window and its reports are made.
  environment.set("LC_ALL", "en_US.UTF-8");
  WindowFixture fixture;
  fixture.grammars->record({"CGrammarCpp", 3.5});
  // Python is recorded last although the C++ file is the one opened. A panel that simply showed
  // the newest record would say Python with 0.5 ms, not Cpp with 3.5 ms.
  fixture.grammars->record({"CGrammarPython", 0.5});
  std::string lines;
  for (int line = 0; line < 12345; ++line) lines += "int x;\n";
  writeFile(fixture.dir / "main.cpp", lines);
  writeFile(fixture.dir / "notes.txt", "plain\n");
  // A little-endian byte order mark followed by "int" and a line feed, two bytes per character.
  // The length of 10 is given because a string built from the bare literal would end at the first
  // zero byte; the binary file below needs its 6 for the same reason.
  writeFile(fixture.dir / "wide.cpp", std::string("\xFF\xFEi\0n\0t\0\n\0", 10));
  writeFile(fixture.dir / "blob.bin", std::string("\0\x01\x02\n\0\xFF", 6));
  writeFile(fixture.dir / "table.csv", "a,b\n1,2\n");
  MainWindowController window(fixture.services());

  ASSERT_TRUE(window.opening().loadFile(fixture.dir / "main.cpp"));
  ASSERT_TRUE(MainQueue::runUntil([&] { return window.perf.indexScanMs.has_value(); }, std::chrono::seconds(30)));
  KeyValueSections stats = window.inspector().perfStats();
  EXPECT_EQ(value(stats, "Highlighting", "Last grammar"), "Cpp");
  EXPECT_EQ(value(stats, "Highlighting", "Grammar dlopen"), "3.5 ms");
  EXPECT_EQ(value(stats, "Document", "Indexed lines"), "12,345");
  window.windowLenses().setViewMode(DocumentViewMode::bytes);
  EXPECT_EQ(value(window.inspector().perfStats(), "Highlighting", "Last grammar"), "<absent>") << "the byte lens";

  for (const char* name : {"notes.txt", "wide.cpp", "blob.bin", "table.csv"}) {
    ASSERT_TRUE(window.opening().loadFile(fixture.dir / name));
    EXPECT_EQ(value(window.inspector().perfStats(), "Highlighting", "Last grammar"), "<absent>") << name;
  }
}

// Uses the services without a prompter, so the failure appears as a real message box that is a
// child of the window and can be looked up there. The untitled document has to survive with its
// title and its very same buffer.
TEST(MainWindowControllerTest, AFailedOpenAlertsAndKeepsTheDocumentItHad) {
  WindowFixture fixture;
  MainWindowController window(fixture.services());
  window.opening().setUpUntitled();
  EXPECT_EQ(window.windowTitle(), "Untitled");
  EXPECT_EQ(value(window.inspector().inspectorState(), "Storage", "Save"), "Save As (new file)");
  auto untitled = window.session.documentBuffer;
  // The untitled document leaves a timing behind. Without this check the empty timing after the
  // failed open would prove nothing, as it might never have been set.
  ASSERT_TRUE(window.perf.openToReadyMs);

  EXPECT_FALSE(window.opening().loadFile(fixture.dir / "deleted.log"));
  QMessageBox* alert = window.findChild<QMessageBox*>();
  ASSERT_NE(alert, nullptr);
  EXPECT_TRUE(alert->text().startsWith("Could not open “deleted.log”")) << alert->text().toStdString();
  EXPECT_EQ(window.session.documentBuffer, untitled);
  EXPECT_EQ(window.windowTitle(), "Untitled");
  EXPECT_FALSE(window.perf.openToReadyMs);  // a failed outermost open leaves no timings
  EXPECT_EQ(window.perf.openDepth, 0);
  EXPECT_TRUE(fixture.recent->urls().empty());
  // Absence can be checked just after pending updates are done; before that, a wrongly added entry
  // might still be on its way to the disk.
  fixture.system->waitForUpdates();
  EXPECT_FALSE(std::filesystem::exists(fixture.dir / "recently-used.xbel"));
  alert->close();
}

namespace {

// The order of the entries is not specified, so callers use the number of files, or take the first
// after checking that there is exactly one. The folder must exist, or the iterator throws.
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
  return files;
}

std::string documentLabel(const MainWindowController& window) {
  return window.layout().statusBar()->documentLabel()->text().toStdString();
}

// Waits for the window's save (or open) to report through its completion.
template <typename T>
T waitFor(std::optional<T>& result) {
  // A timeout is recorded as a failure here, and the caller then gets T{}, which is false for a
  // bool. An EXPECT_FALSE around the call would accept that value, but the test fails all the same
  // through this line.
  EXPECT_TRUE(MainQueue::runUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
  return result.value_or(T{});
}

// Tells whether a file was written between two moments. Writing in place moves the modification
// time, and replacing the file by a renamed copy changes the inode, so two equal stamps mean that
// neither happened, even where the content would be the same.
struct FileStamp {
  ino_t inode = 0;
  timespec modified{};
  static FileStamp of(const std::filesystem::path& file) {
    struct stat info {};
    // A failed stat is reported with the file's name. The stamp returned is then all zeros, since
    // the structure was cleared first.
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return {info.st_ino, info.st_mtim};
  }
  bool operator==(const FileStamp& other) const {
    // timespec has no comparison of its own, so seconds and nanoseconds are compared one by one.
    // The nanoseconds matter because a test's two saves can fall into the same second.
    return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

}  // namespace

// The heights the layout answers are checked before the window is shown, and the widgets' real
// geometry after it. The banner and the find bar then take their height when called for, and the
// find bar gives it back on closing.
TEST(MainWindowControllerTest, ANewWindowShowsHeaderEditorAndStatusBarOnly) {
  WindowFixture fixture;
  MainWindowController window(fixture.scripted());
  EXPECT_EQ(window.layout().headerHeight(), 32);
  EXPECT_EQ(window.layout().bannerHeight(), 0);
  EXPECT_EQ(window.layout().findBarHeight(), 0);
  EXPECT_EQ(window.layout().ribbonHeight(), 0);
  EXPECT_EQ(window.layout().statusBarHeight(), 24);
  EXPECT_TRUE(window.layout().ribbon().strip()->isHidden());
  EXPECT_TRUE(window.layout().findBar()->isHidden());
  EXPECT_EQ(window.layout().headerBar()->nameLabel()->text(), "No document");
  EXPECT_EQ(window.centralWidget(), window.layout().dropTarget());
  EXPECT_TRUE(window.layout().centerContainer()->isAncestorOf(window.editorView()));

  window.resize(900, 600);
  window.show();
  // Widgets get their final geometry when the window is laid out and shown, so the measurements
  // below would not be reliable before this.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.layout().headerBar()->height(), 32);
  EXPECT_EQ(window.layout().statusBar()->height(), 24);
  EXPECT_EQ(window.layout().banner()->height(), 0);
  // Everything between the bars is the document's.
  const QWidget& root = *window.layout().dropTarget();
  const QWidget& centre = *window.layout().centerContainer();
  EXPECT_EQ(window.layout().dockLayout()->height(), root.height() - 32 - 24);
  // With every dock region closed the editor area is exactly what it was without a dock.
  const QRect editorArea(centre.mapTo(&root, QPoint()), centre.size());
  // The area starts under the 32 high header and spans the full width. With a root 600 high, 600 -
  // 32 - 24 leaves 544 for the document.
  EXPECT_EQ(editorArea, QRect(0, 32, root.width(), root.height() - 32 - 24));
  EXPECT_EQ(window.editorView()->geometry(), centre.rect());

  window.layout().showBanner("Index failed", std::nullopt, std::nullopt);
  EXPECT_EQ(window.layout().bannerHeight(), 30);
  // Calls the hook with which the find bar asks the window for room, without opening the bar
  // itself. The height with the replace row is 68.
  window.layout().findBar()->onRequestHeight(FindBarController::kWithReplaceHeight);
  EXPECT_EQ(window.layout().findBarHeight(), 68);
  window.layout().findBar()->close();
  EXPECT_EQ(window.layout().findBarHeight(), 0);
}

TEST(MainWindowControllerTest, TheFirstFrameIsCentredOrTheOneKeptUnderMainWindow) {
  // The frame is 70% of the area's width and 80% of its height, centred. For the 1000 by 500 area
  // at (100, 50) that gives 700 by 400, at 100 + 150 = 250 and 50 + 50 = 100. Without a screen the
  // result is what the same rule gives for 1440 by 900.
  EXPECT_EQ(WindowLayout::initialFrame(std::nullopt), QRect(216, 90, 1008, 720));
  EXPECT_EQ(WindowLayout::initialFrame(QRect(100, 50, 1000, 500)), QRect(250, 100, 700, 400));

  WindowFixture fixture;
  fixture.defaults->set("MainWindow", {{"x", 40}, {"y", 60}, {"width", 700}, {"height", 500}});
  {
    MainWindowController window(fixture.scripted());
    EXPECT_EQ(window.geometry(), QRect(40, 60, 700, 500));
    window.setGeometry(QRect(70, 80, 640, 480));
    // The frame is kept when the window is told that it will close, so this call has to come after
    // setGeometry and before the second window is made from the same store.
    window.tab().windowWillClose();
  }
  MainWindowController reopened(fixture.scripted());
  EXPECT_EQ(reopened.geometry(), QRect(70, 80, 640, 480));

  // A damaged entry is ignored.
  fixture.defaults->set("MainWindow", {{"x", 40}, {"width", -3}});
  // The entry lacks y and height and has a negative width. It must be dropped as a whole, not
  // completed with defaults for the parts that are missing.
  EXPECT_FALSE(WindowLayout::savedFrame(*fixture.defaults));

  // A frame kept on a wider desk, or one larger than any screen, opens on this one within its size.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect first = WindowLayout::initialFrame(screen);
  struct Case {
    const char* what;
    QRect kept;
    QRect opened;
  } cases[] = {
      {"right of the screen", QRect(screen.right() + 2000, 100, 600, 400), first},
      {"huge, centred off the screen", QRect(0, 0, 100000, 100000), first},
      {"huge, centred on the screen", QRect(screen.center() - QPoint(50000, 50000), QSize(100000, 100000)), screen},
  };
  // The centre of the kept frame decides. With its centre off the screen the window opens at the
  // default frame, as in the first two cases; with its centre on the screen the frame is cut to
  // the available area, so 100,000 by 100,000 becomes exactly the screen.
  for (const Case& c : cases) {
    fixture.defaults->set("MainWindow", {{"x", c.kept.x()}, {"y", c.kept.y()}, {"width", c.kept.width()},
                                         {"height", c.kept.height()}});
    MainWindowController placed(fixture.scripted());
    EXPECT_EQ(placed.geometry(), c.opened) << c.what;
  }
}

TEST(MainWindowControllerTest, TheStatusBarFollowsTheIndexAndTheHeaderNamesTheDocument) {
  WindowFixture fixture;
  std::string text;
  // Ten lines of 7 bytes, 90 of 8, 900 of 9 and 500 of 10 make 13,890 bytes, which the status bar
  // rounds to 14 KB.
  for (int line = 0; line < 1500; ++line) text += "line " + std::to_string(line) + "\n";
  writeFile(fixture.dir / "app.log", text);
  MainWindowController window(fixture.scripted());
  ASSERT_TRUE(window.opening().loadFile(fixture.dir / "app.log"));
  EXPECT_EQ(window.windowTitle(), "app.log");
  EXPECT_EQ(window.windowFilePath().toStdString(), (fixture.dir / "app.log").string());
  EXPECT_EQ(window.layout().headerBar()->nameLabel()->text(), "app.log");
  EXPECT_EQ(window.layout().headerBar()->typePill()->title(), "Log");
  // The index reports on the main queue, after the open.
  EXPECT_EQ(documentLabel(window), "app.log — 14 KB — Indexing… 0 lines");

  ASSERT_TRUE(
      MainQueue::runUntil([&] { return window.layout().statusBar()->isFullyIndexed(); }, std::chrono::seconds(30)));
  EXPECT_EQ(documentLabel(window), "app.log — 14 KB — 1,500 lines");
  EXPECT_EQ(window.layout().bannerHeight(), 0);
}

// The window tells Go to Line of the index's progress: a line the index has not reached yet is
// waited for, and the caret goes there once the document is indexed and takes edits.
TEST(MainWindowControllerTest, GoToLineWaitsForTheIndexTheWindowReports) {
  // The index stops after its first chunk (41 lines) until the gate opens.
  const std::string text = quarn::test::hundredKilobyteLines(60);
  quarn::test::Gate gate;
  // The hold is a static hook that later tests would meet as well, so the guard below removes it
  // on every way out, a failed ASSERT included. The guard stands after the gate, so it is
  // destroyed first and the hook is gone before the gate it refers to.
  LocalScanLineIndexBuilder::setHoldForTesting([&gate](const std::function<bool()>&) { gate.pass(); });
  struct Unhold {
    ~Unhold() { LocalScanLineIndexBuilder::setHoldForTesting(nullptr); }
  } unhold;
  WindowFixture fixture;
  MainWindowController window(fixture.scripted());
  ASSERT_TRUE(window.opening().setUpDocument(
      std::make_shared<quarn::test::ScriptedProvider>(Bytes(text.begin(), text.end())), std::nullopt));
  gate.waitUntilEntered();
  const std::shared_ptr<PieceTableBuffer> buffer = window.session.documentBuffer;
  ASSERT_TRUE(MainQueue::runUntil([&] { return buffer->lineCount() > 1; }, std::chrono::seconds(30)));
  ASSERT_LT(buffer->lineCount(), 55);

  window.goToHost().promptLine();
  ASSERT_EQ(fixture.prompter->textPrompts.size(), 1u);
  fixture.prompter->answerText("55");
  MainQueue::drain();
  // No edit controller yet means that the document takes no edits and has no caret to move, so the
  // answer "55" has to be remembered until the index is done.
  EXPECT_EQ(window.editorView()->editController(), nullptr);

  gate.open();
  ASSERT_TRUE(MainQueue::runUntil(
      [&] {
        std::shared_ptr<EditController> controller = window.editorView()->editController();
        return controller && controller->carets().primary.head == buffer->byteOffset(54);
      },
      std::chrono::seconds(30)));
  EXPECT_TRUE(buffer->isFullyIndexed());
}

// A binary file opens in the byte lens, where its line feeds are bytes like any other: the status
// bar counts no lines for it, also once the index has counted them. The next text file counts again.
TEST(MainWindowControllerTest, TheStatusBarCountsNoLinesOfABinaryFile) {
  WindowFixture fixture;
  std::string bytes;
  // The test for 7 comes first, so i = 35 gives a line feed although 5 divides it too; i = 5 gives
  // a zero byte and i = 1 gives 0x81. That puts 586 line feeds into the 4,096 bytes, enough for a
  // line count to show if the status bar gave one.
  for (int i = 0; i < 4096; ++i) bytes += char(i % 7 == 0 ? '\n' : i % 5 == 0 ? '\0' : 0x80 + i % 100);
  writeFile(fixture.dir / "firmware.bin", bytes);
  MainWindowController window(fixture.scripted());
  ASSERT_TRUE(window.opening().loadFile(fixture.dir / "firmware.bin"));
  ASSERT_EQ(window.windowLenses().presenter->viewMode, DocumentViewMode::bytes);
  ASSERT_TRUE(
      MainQueue::runUntil([&] { return window.layout().statusBar()->isFullyIndexed(); }, std::chrono::seconds(30)));
  EXPECT_EQ(documentLabel(window), "firmware.bin — 4 KB");

  writeFile(fixture.dir / "notes.txt", "one\ntwo\n");
  ASSERT_TRUE(window.opening().loadFile(fixture.dir / "notes.txt"));
  ASSERT_TRUE(
      MainQueue::runUntil([&] { return window.layout().statusBar()->isFullyIndexed(); }, std::chrono::seconds(30)));
  EXPECT_EQ(documentLabel(window), "notes.txt — 8 bytes — 2 lines");
}

// The status bar's size is the text's as it stands, like its line count: typing, pasting over a
// line and undoing move it, not only a save.
TEST(MainWindowControllerTest, TheStatusBarSizeFollowsTheTextAsItIsEdited) {
  WindowFixture fixture;
  writeFile(fixture.dir / "notes.txt", "one\ntwo\n");
  MainWindowController window(fixture.scripted());
  ASSERT_TRUE(window.opening().loadFile(fixture.dir / "notes.txt"));
  ASSERT_TRUE(MainQueue::runUntil([&] { return window.editorView()->editController() != nullptr; },
                                  std::chrono::seconds(30)));
  ASSERT_TRUE(
      MainQueue::runUntil([&] { return window.layout().statusBar()->isFullyIndexed(); }, std::chrono::seconds(30)));
  EditController& controller = *window.editorView()->editController();
  // Offset 8 is the end of the 8 byte text, so the six bytes typed there make 14 and a third line.
  controller.select({8, 8});
  controller.insertText("three\n", true, "Typing");
  EXPECT_EQ(documentLabel(window), "notes.txt — 14 bytes — 3 lines");
  // Replacing "one" by 2,000 characters gives 14 - 3 + 2,000 = 2,011 bytes. No line feed is
  // touched, so the count stays at three lines.
  controller.replace({0, 3}, std::string(2000, 'x'), "Paste");
  EXPECT_EQ(documentLabel(window), "notes.txt — " + DisplayText::fileSize(2011) + " — 3 lines");
  // The paste and the typing are separate undo steps, so it takes two calls to come back to 8
  // bytes and two lines.
  controller.undo->undoManager->undo();
  controller.undo->undoManager->undo();
  EXPECT_EQ(documentLabel(window), "notes.txt — 8 bytes — 2 lines");
}

// Runs different kinds of failure against one window, so each case also shows that the failure
// before it left the window usable. The gzip case reports through a completion and is waited for,
// the others answer at once.
TEST(MainWindowControllerTest, EveryFailedOpenShowsOneAlertAndKeepsTheDocument) {
  WindowFixture fixture;
  // The data begins with gzip's two magic bytes and the method number for deflate, so it passes
  // for an archive at first and fails in the inflating. The length of 31 keeps the zero byte from
  // ending the string early.
  writeFile(fixture.dir / "corrupt.log.gz", std::string("\x1f\x8b\x08\x00garbage that is not deflate", 31));
  std::filesystem::create_directories(fixture.dir / "folder");
  // A pipe without a writer would block a plain open for reading, so this case has to be refused
  // before any such read.
  ASSERT_EQ(::mkfifo((fixture.dir / "pipe").c_str(), 0600), 0);
  struct Case {
    const char* name;
    bool gzip;
  };
  const Case cases[] = {{"missing.log", false}, {"folder", false}, {"pipe", false}, {"corrupt.log.gz", true}};

  writeFile(fixture.dir / "kept.txt", "kept\n");
  MainWindowController window(fixture.scripted());
  ASSERT_TRUE(window.opening().loadFile(fixture.dir / "kept.txt"));
  auto kept = window.session.documentBuffer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so that the count of one below is this case's own alert and index 0 is the right
    // one.
    fixture.prompter->alerts.clear();
    if (c.gzip) {
      std::optional<bool> opened;
      window.opening().openDecompressed(fixture.dir / c.name, std::nullopt, [&](bool done) { opened = done; });
      EXPECT_FALSE(waitFor(opened));
    } else {
      EXPECT_FALSE(window.opening().loadFile(fixture.dir / c.name));
    }
    ASSERT_EQ(fixture.prompter->alerts.size(), 1u);
    EXPECT_EQ(fixture.prompter->alerts[0].messageText, std::string("Could not open “") + c.name + "”");
    EXPECT_FALSE(fixture.prompter->alerts[0].informativeText.empty());
    EXPECT_EQ(window.session.documentBuffer, kept);
    EXPECT_EQ(window.windowTitle(), "kept.txt");
    EXPECT_EQ(window.layout().bannerHeight(), 0);
    EXPECT_EQ(window.perf.openDepth, 0);
    EXPECT_TRUE(filesIn(fixture.dir / "tmp").empty());
  }
}

// Three names are in play: the archive's for the title and the recent list, the archive's without
// .gz for the language, and the temporary copy's for the session that reads the bytes. The second
// half cancels another inflation of the same archive.
TEST(MainWindowControllerTest, AGzipFileIsInflatedBehindABannerAndNamedAfterTheArchive) {
  WindowFixture fixture;
  writeFile(fixture.dir / "server.log", "first line\nsecond line\n");
  gzipFile(fixture.dir / "server.log", fixture.dir / "server.log.gz");
  MainWindowController window(fixture.scripted());
  window.opening().setUpUntitled();
  auto untitled = window.session.documentBuffer;

  std::optional<bool> opened;
  window.opening().openDecompressed(fixture.dir / "server.log.gz", std::nullopt, [&](bool done) { opened = done; });
  // The previous document stays until the copy is ready.
  EXPECT_EQ(window.layout().bannerHeight(), 30);
  EXPECT_EQ(window.layout().banner()->messageLabel()->text(), "Decompressing “server.log.gz”…");
  EXPECT_EQ(window.layout().banner()->primaryButton()->text(), "Cancel");
  EXPECT_EQ(window.session.documentBuffer, untitled);
  ASSERT_TRUE(waitFor(opened));

  EXPECT_EQ(window.layout().bannerHeight(), 0);
  EXPECT_EQ(window.windowTitle(), "server.log.gz");
  EXPECT_EQ(window.identity().languageURL, fixture.dir / "server.log");
  ASSERT_EQ(filesIn(fixture.dir / "tmp").size(), 1u);
  EXPECT_EQ(window.session.fileURL, filesIn(fixture.dir / "tmp")[0]);
  EXPECT_EQ(readFile(*window.session.fileURL), "first line\nsecond line\n");
  // The recent list must name the archive. The temporary copy would be useless there once its
  // document is gone.
  EXPECT_EQ(fixture.recent->urls(), std::vector<std::filesystem::path>{fixture.dir / "server.log.gz"});
  EXPECT_TRUE(window.perf.decompressMs);
  EXPECT_TRUE(window.perf.openToReadyMs);

  // Cancelled at once: no alert, no copy, the document stays.
  auto shown = window.session.documentBuffer;
  std::optional<bool> again;
  window.opening().openDecompressed(fixture.dir / "server.log.gz", std::nullopt, [&](bool done) { again = done; });
  // The banner's button is pressed before the queue runs again, so the inflation cannot have
  // delivered its result yet. Cancelling still calls the completion, with false.
  window.layout().banner()->primaryButton()->click();
  EXPECT_FALSE(waitFor(again));
  EXPECT_EQ(window.layout().bannerHeight(), 0);
  EXPECT_EQ(window.session.documentBuffer, shown);
  EXPECT_TRUE(fixture.prompter->alerts.empty());
  EXPECT_EQ(window.perf.openDepth, 0);
  // The condition is never true, so this just runs the queue for 200 ms and lets leftovers of the
  // cancelled work arrive. The one file found afterwards is the copy that the shown document still
  // reads.
  MainQueue::runUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(filesIn(fixture.dir / "tmp").size(), 1u);
}

// Walks an untitled document through a cancelled panel, a real save and a save with nothing to do.
// An untitled document can be saved even before any edit, since it has no file yet.
TEST(MainWindowControllerTest, SavingAnUntitledDocumentAsksWhereAndAdoptsTheFile) {
  WindowFixture fixture;
  MainWindowController window(fixture.scripted());
  window.opening().setUpUntitled();
  EXPECT_TRUE(window.saving().canSave());

  // A cancelled panel writes nothing.
  std::optional<bool> saved;
  window.saving().save([&](bool done) { saved = done; });
  ASSERT_EQ(fixture.prompter->savePanels.size(), 1u);
  EXPECT_EQ(fixture.prompter->savePanels[0].proposedName, "Untitled.txt");
  EXPECT_EQ(fixture.prompter->savePanels[0].message, "");
  fixture.prompter->answerSavePanel(std::nullopt);
  // An empty optional is not equal to false, so this also proves that the completion has already
  // run, without any waiting. The other direct comparisons of the saved result work in the same
  // way.
  EXPECT_EQ(saved, false);
  EXPECT_EQ(window.windowTitle(), "Untitled");

  saved.reset();
  window.saving().save([&](bool done) { saved = done; });
  fixture.prompter->answerSavePanel(fixture.dir / "notes.txt");
  // Answering the panel just starts the write, and its result comes later through the completion,
  // which is why this save is waited for while the cancelled one was not.
  EXPECT_TRUE(window.saving().isSaveInProgress());
  EXPECT_TRUE(waitFor(saved));
  EXPECT_TRUE(std::filesystem::exists(fixture.dir / "notes.txt"));
  EXPECT_EQ(window.windowTitle(), "notes.txt");
  EXPECT_EQ(window.session.fileURL, fixture.dir / "notes.txt");
  EXPECT_EQ(window.layout().headerBar()->nameLabel()->text(), "notes.txt");
  EXPECT_EQ(fixture.recent->urls(), std::vector<std::filesystem::path>{fixture.dir / "notes.txt"});
  EXPECT_TRUE(fixture.prompter->alerts.empty());
  // Clean and with a file: nothing to save, nothing written.
  EXPECT_FALSE(window.saving().canSave());
  // Taken before the needless save and compared after it. Comparing the content would not do,
  // because writing the same bytes again would leave it unchanged.
  const FileStamp before = FileStamp::of(fixture.dir / "notes.txt");
  saved.reset();
  window.saving().save([&](bool done) { saved = done; });
  EXPECT_EQ(saved, true);
  EXPECT_EQ(fixture.prompter->savePanels.size(), 2u);
  EXPECT_TRUE(FileStamp::of(fixture.dir / "notes.txt") == before);
}

// Covers both targets for a document that came from an archive: a new file, which gets the plain
// text and becomes the window's document, and the archive itself, which is refused because plain
// text would take the place of the compressed original.
TEST(MainWindowControllerTest, ADecompressedDocumentIsSavedAsAPlainCopyBesideTheUntouchedArchive) {
  WindowFixture fixture;
  writeFile(fixture.dir / "events.json", "{\"a\": 1}\n");
  gzipFile(fixture.dir / "events.json", fixture.dir / "events.json.gz");
  const std::string archive = readFile(fixture.dir / "events.json.gz");
  MainWindowController window(fixture.scripted());
  std::optional<bool> opened;
  window.opening().openDecompressed(fixture.dir / "events.json.gz", std::nullopt, [&](bool done) { opened = done; });
  ASSERT_TRUE(waitFor(opened));

  std::optional<bool> saved;
  window.saving().save([&](bool done) { saved = done; });
  ASSERT_EQ(fixture.prompter->savePanels.size(), 1u);
  EXPECT_EQ(fixture.prompter->savePanels[0].proposedName, "events.json");
  EXPECT_EQ(fixture.prompter->savePanels[0].message,
            "Save a decompressed copy. The original archive will remain unchanged.");
  // The panel opens in the archive's folder, not in the temporary folder where the session's own
  // file lies.
  EXPECT_EQ(fixture.prompter->savePanels[0].directory, fixture.dir.path());
  fixture.prompter->answerSavePanel(fixture.dir / "plain.json");
  EXPECT_TRUE(waitFor(saved));
  EXPECT_EQ(readFile(fixture.dir / "plain.json"), "{\"a\": 1}\n");
  EXPECT_EQ(readFile(fixture.dir / "events.json.gz"), archive);
  EXPECT_EQ(window.windowTitle(), "plain.json");

  // Onto the archive itself: refused, the archive kept.
  writeFile(fixture.dir / "other.json", "{}\n");
  gzipFile(fixture.dir / "other.json", fixture.dir / "other.json.gz");
  const std::string otherArchive = readFile(fixture.dir / "other.json.gz");
  opened.reset();
  window.opening().openDecompressed(fixture.dir / "other.json.gz", std::nullopt, [&](bool done) { opened = done; });
  ASSERT_TRUE(waitFor(opened));
  saved.reset();
  // Save As brings up the panel in any case, which the test needs in order to choose the archive's
  // own name as the target.
  window.saving().saveAs([&](bool done) { saved = done; });
  fixture.prompter->answerSavePanel(fixture.dir / "other.json.gz");
  EXPECT_FALSE(waitFor(saved));
  ASSERT_EQ(fixture.prompter->alerts.size(), 1u);
  EXPECT_EQ(fixture.prompter->alerts[0].messageText, "Could not save “other.json.gz”");
  EXPECT_EQ(readFile(fixture.dir / "other.json.gz"), otherArchive);

  // Closing drops the copy's journal with the window; the copy goes with its document.
  window.tab().windowWillClose();
  EXPECT_TRUE(window.tab().isDocumentClosed());
}

// Saving has two steps, writing the file and opening it again as the window's document, and here
// the second one fails. The window then has to remember that the write is done, so that the next
// Save repeats just the opening.
TEST(MainWindowControllerTest, AFailedReopenIsRetriedBySaveWithoutWritingAgain) {
  WindowFixture fixture;
  bool reopenFails = true;
  MainWindowController::Services services = fixture.scripted();
  // Stands in for the opening after the write. It refers to the flag in the test, so clearing the
  // flag later makes the same window's next attempt succeed.
  services.saveOpener = [&](const std::filesystem::path& url) -> std::shared_ptr<ContentProvider> {
    if (reopenFails) throw QuarnError("The file could not be opened.");
    return DocumentSession::makeProvider(url);
  };
  MainWindowController window(services);
  window.opening().setUpUntitled();

  std::optional<bool> saved;
  window.saving().saveAs([&](bool done) { saved = done; });
  fixture.prompter->answerSavePanel(fixture.dir / "out.txt");
  EXPECT_FALSE(waitFor(saved));
  ASSERT_EQ(fixture.prompter->alerts.size(), 1u);
  EXPECT_EQ(fixture.prompter->alerts[0].messageText, "Saved, but could not re-open “out.txt”");
  // Save stays available although the bytes are on the disk, because it is the way to finish the
  // reopening.
  EXPECT_TRUE(window.saving().canSave());
  const FileStamp written = FileStamp::of(fixture.dir / "out.txt");

  saved.reset();
  window.saving().saveAs([&](bool done) { saved = done; });
  EXPECT_EQ(saved, false);
  // Still the one panel from the first attempt: while a reopening is outstanding, Save As is
  // turned down with an alert before it asks for a place.
  EXPECT_EQ(fixture.prompter->savePanels.size(), 1u);
  ASSERT_EQ(fixture.prompter->alerts.size(), 2u);
  EXPECT_EQ(fixture.prompter->alerts[1].messageText, "Finish reopening the saved file first");

  reopenFails = false;
  saved.reset();
  window.saving().save([&](bool done) { saved = done; });
  EXPECT_TRUE(waitFor(saved));
  // The same inode and time as after the first write show that the retry opened the file without
  // writing it a second time.
  EXPECT_TRUE(FileStamp::of(fixture.dir / "out.txt") == written);
  EXPECT_EQ(window.windowTitle(), "out.txt");
  EXPECT_EQ(window.session.fileURL, fixture.dir / "out.txt");
  EXPECT_EQ(fixture.prompter->alerts.size(), 2u);
}

// Takes the two obstacles one at a time: first a volume that cannot be written, then the
// document's own lock. Either one must switch saving off, and the lock must also stop reloading
// and reverting, which would replace the text as well.
TEST(MainWindowControllerTest, ALockedOrUnwritableDocumentIsNotSaved) {
  WindowFixture fixture;
  MainWindowController window(fixture.scripted());
  window.opening().setUpUntitled();
  window.saving().setWritabilityForTesting([](const auto&) { return FileWritability::readOnlyVolume; });
  EXPECT_FALSE(window.saving().canSave());
  std::optional<bool> saved;
  window.saving().save([&](bool done) { saved = done; });
  EXPECT_EQ(saved, false);
  // The refusal comes before the question, so the user is not asked for a place to which nothing
  // would be written.
  EXPECT_TRUE(fixture.prompter->savePanels.empty());

  // Makes the file writable again, so that the refusals below can come from the lock alone.
  window.saving().setWritabilityForTesting([](const auto&) { return FileWritability::writable; });
  ASSERT_TRUE(window.saving().lock().toggle());
  EXPECT_FALSE(window.saving().canSave());
  EXPECT_FALSE(window.diskHost().flow.canReload());
  EXPECT_FALSE(window.fileActions()->canRevert());
}

// Calls the drop target's hook directly, as a drop would. The plain file is open when the call
// returns, while the archive has to be inflated first and is waited for by its title.
TEST(MainWindowControllerTest, ADroppedFileOpensInTheWindow) {
  WindowFixture fixture;
  writeFile(fixture.dir / "dropped.csv", "a,b\n");
  writeFile(fixture.dir / "packed.txt", "packed\n");
  gzipFile(fixture.dir / "packed.txt", fixture.dir / "packed.txt.gz");
  MainWindowController window(fixture.scripted());
  window.layout().dropTarget()->onFileDropped(fixture.dir / "dropped.csv");
  EXPECT_EQ(window.windowTitle(), "dropped.csv");
  window.layout().dropTarget()->onFileDropped(fixture.dir / "packed.txt.gz");
  ASSERT_TRUE(MainQueue::runUntil([&] { return window.windowTitle() == "packed.txt.gz"; }, std::chrono::seconds(30)));

  // With a document controller, it decides.
  std::vector<std::filesystem::path> routed;
  // Once this hook is set, the window passes the path on and opens nothing itself, so its title
  // still names the archive from before.
  window.layout().onFileDropped = [&](const std::filesystem::path& url) { routed.push_back(url); };
  window.layout().dropTarget()->onFileDropped(fixture.dir / "dropped.csv");
  EXPECT_EQ(routed, std::vector<std::filesystem::path>{fixture.dir / "dropped.csv"});
  EXPECT_EQ(window.windowTitle(), "packed.txt.gz");
}

// Goes through an edit, a save over the same file, an edit that overtakes an open Save As panel,
// and the blocking save used on closing. The steps build on one another: the text and the caret
// left by one are the start of the next.
TEST(MainWindowControllerTest, AnEditedFileIsSavedInPlaceOfItselfAndAnEditDuringSaveAsCancelsIt) {
  WindowFixture fixture;
  writeFile(fixture.dir / "list.txt", "one\ntwo\n");
  MainWindowController window(fixture.scripted());
  ASSERT_TRUE(window.opening().loadFile(fixture.dir / "list.txt"));
  ASSERT_TRUE(
      MainQueue::runUntil([&] { return window.editorView()->editController() != nullptr; }, std::chrono::seconds(30)));
  std::shared_ptr<EditController> controller = window.editorView()->editController();
  EXPECT_FALSE(window.saving().canSave());
  // The caret is still at the start of the freshly opened file, so the new line lands before "one"
  // and leaves the caret at offset 5.
  controller->insertText("zero\n", true, "Typing");
  EXPECT_TRUE(window.saving().isDirty());
  EXPECT_TRUE(window.isWindowModified());
  EXPECT_TRUE(window.saving().canSave());
  EXPECT_TRUE(window.fileActions()->canRevert());

  std::optional<bool> saved;
  window.saving().save([&](bool done) { saved = done; });
  // Edits wait while the write runs.
  EXPECT_TRUE(window.saving().isSaveInProgress());
  // The buffer refuses edits during the write, so what reaches the disk is one state of the text
  // and not a mix of two.
  EXPECT_FALSE(window.session.documentBuffer->isEditable());
  EXPECT_TRUE(waitFor(saved));
  EXPECT_EQ(readFile(fixture.dir / "list.txt"), "zero\none\ntwo\n");
  EXPECT_FALSE(window.saving().isDirty());
  EXPECT_FALSE(window.isWindowModified());
  EXPECT_TRUE(fixture.prompter->savePanels.empty());
  // The document is indexed again over the saved file before it takes edits.
  ASSERT_TRUE(MainQueue::runUntil(
      [&] { return window.session.documentBuffer->isEditable() && window.editorView()->editController(); },
      std::chrono::seconds(30)));

  // An edit while the Save As panel is open: nothing is written.
  controller = window.editorView()->editController();
  ASSERT_NE(controller, nullptr);
  saved.reset();
  window.saving().saveAs([&](bool done) { saved = done; });
  // The edit falls between the question and its answer. The answer then finds a document other
  // than the one it was asked about and gives up with false at once, before anything is created.
  controller->insertText("x", true, "Typing");
  fixture.prompter->answerSavePanel(fixture.dir / "copy.txt");
  EXPECT_EQ(saved, false);
  EXPECT_FALSE(std::filesystem::exists(fixture.dir / "copy.txt"));

  // The close question's Save waits for the write and answers whether the document is clean.
  EXPECT_TRUE(window.saving().saveAndWait());
  // The x stands before "one" because the caret kept its place at offset 5, behind "zero", across
  // the save and the new index.
  EXPECT_EQ(readFile(fixture.dir / "list.txt"), "zero\nxone\ntwo\n");
}

TEST(MainWindowControllerTest, AFailedSaveKeepsTheTextAndTheEditedMark) {
  WindowFixture fixture;
  MainWindowController window(fixture.scripted());
  window.opening().setUpUntitled();
  ASSERT_TRUE(
      MainQueue::runUntil([&] { return window.editorView()->editController() != nullptr; }, std::chrono::seconds(30)));
  window.editorView()->editController()->insertText("draft", true, "Typing");
  std::optional<bool> saved;
  window.saving().saveAs([&](bool done) { saved = done; });
  // The folder in this path does not exist, so the write fails after the panel has been answered,
  // not in the panel.
  fixture.prompter->answerSavePanel(fixture.dir / "missing-folder" / "draft.txt");
  EXPECT_FALSE(waitFor(saved));
  ASSERT_EQ(fixture.prompter->alerts.size(), 1u);
  EXPECT_EQ(fixture.prompter->alerts[0].messageText, "Could not save “draft.txt”");
  EXPECT_FALSE(fixture.prompter->alerts[0].informativeText.empty());
  EXPECT_TRUE(window.saving().isDirty());
  EXPECT_TRUE(window.isWindowModified());
  EXPECT_EQ(window.windowTitle(), "Untitled");
  // The five bytes of "draft" are still in the buffer, and with the edited mark set the user can
  // try again or is asked before closing.
  EXPECT_EQ(window.session.documentBuffer->byteCount(), 5);
}

// The inspector names the document's type as the header does ("Plain Text" untitled), shows the
// text selection only while the text lens shows it, and has nothing to show without a document
// while the performance figures still answer.
TEST(MainWindowControllerTest, InspectorLanguageAndSelection) {
  WindowFixture fixture;
  MainWindowController window(fixture.services());
  EXPECT_TRUE(window.inspector().inspectorState().sections.empty());
  EXPECT_NE(value(window.inspector().perfStats(), "Process", "Resident memory"), "<absent>");

  window.opening().setUpUntitled();
  EXPECT_EQ(value(window.inspector().inspectorState(), "Document", "Language"), "Plain Text");

  // The extension xyz belongs to no known type, so its capitals serve as the name. The other two
  // show that a known type has a name of its own, which for jsonl is not the extension.
  for (const auto& [name, language] : std::vector<std::pair<std::string, std::string>>{
           {"data.xyz", "XYZ"}, {"events.jsonl", "NDJSON"}, {"tool.py", "Python"}}) {
    SCOPED_TRACE(name);
    writeFile(fixture.dir / name, "one\ntwo\nthree\n");
    ASSERT_TRUE(window.opening().loadFile(fixture.dir / name));
    EXPECT_EQ(value(window.inspector().inspectorState(), "Document", "Language"), language);
  }

  writeFile(fixture.dir / "notes.txt", "one\ntwo\nthree\n");
  ASSERT_TRUE(window.opening().loadFile(fixture.dir / "notes.txt"));
  ASSERT_TRUE(MainQueue::runUntil([&] { return window.editorView()->editController() != nullptr; },
                                  std::chrono::seconds(30)));
  // A caret without an extent is no selection to report, so the inspector gets none until the move
  // below.
  EXPECT_EQ(window.inspector().inspectableSelection(), std::nullopt);
  // Given backwards, and reported as 2 to 6. Those four bytes are the "e" of the first line, its
  // line feed and "tw" of the second, so the selection touches two lines although neither is fully
  // inside it.
  window.editorView()->editController()->moveSelection({6, 2});
  EXPECT_EQ(window.inspector().inspectableSelection(), (ByteRange{2, 6}));
  KeyValueSections inspector = window.inspector().inspectorState();
  EXPECT_EQ(value(inspector, "Selection", "Range"), "2\u20136");
  EXPECT_EQ(value(inspector, "View", "Lens"), "Text");
  EXPECT_TRUE(
      MainQueue::runUntil([&] { return value(window.inspector().inspectorState(), "Selection", "Lines") == "2"; },
                          std::chrono::seconds(30)));

  // The editor's selection is not changed by the lens, but the byte lens does not show it, so the
  // inspector must leave the section out.
  window.windowLenses().setViewMode(DocumentViewMode::bytes);
  EXPECT_EQ(window.inspector().inspectableSelection(), std::nullopt);
  inspector = window.inspector().inspectorState();
  EXPECT_EQ(value(inspector, "Selection", "Range"), "<absent>");
  EXPECT_EQ(value(inspector, "View", "Lens"), "Hex");
}
