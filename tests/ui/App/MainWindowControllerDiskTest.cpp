// The window and its file on disk: the real watcher on a temporary folder, reloading, the journal
// offer, the long-line nudge and the go-to prompts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>

#include "App/GoToPrompts.h"
#include "Editing/EditController.h"
#include "External/ExternalChangeHandling.h"
#include "Model/LineIndexBuilders.h"
#include "Model/PieceTableBuffer.h"
#include "Persistence/DeltaJournal.h"
#include "Persistence/FileIdentity.h"
#include "platform/Dispatch.h"
#include "support/Gate.h"
#include "support/ScriptedPrompter.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"
#include "ui/App/AppTestSupport.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowGoToHost.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowOpening.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Chrome/ChromeLabel.h"
#include "ui/Chrome/DropTargetView.h"
#include "ui/Chrome/HeaderBarView.h"
#include "ui/Chrome/TagPillButton.h"
#include "ui/Lenses/ByteLensMode.h"
#include "ui/Lenses/EncodedLensMode.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/LogLensMode.h"
#include "ui/Lenses/LogView.h"
#include "ui/Lenses/TableLensMode.h"
#include "ui/Lenses/TableView.h"
#include "ui/Rendering/ByteView.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Rendering/EncodedTextView.h"
#include "ui/Rendering/RowLensView.h"
#include "ui/Rendering/ScrollHost.h"
#include "ui/UITestSupport.h"

using namespace quarn;
using quarn::test::pumpUntil;
using quarn::test::readFile;
using quarn::test::writeFile;
namespace fs = std::filesystem;

namespace {

// open() puts this fixed moment behind the window's wall clock, so a reload's status can be
// compared for equality with reloaded(kReloadTime) instead of within a tolerance.
const DiskChangeStatus::Date kReloadTime = std::chrono::system_clock::time_point(std::chrono::seconds(1699963500));

// Runs the main queue while it waits, so work posted there by the file watcher, the indexing and
// the journal's reader can land. The result goes into ASSERT_TRUE or EXPECT_TRUE, where a
// condition not met within 30 seconds fails the test.
bool waitUntil(const std::function<bool()>& condition) {
  return MainQueue::runUntil(condition, std::chrono::seconds(30));
}

// ASSERT_EQ returns from this helper alone: a failed command is recorded as a fatal failure, but
// the calling test runs on to its next line. std::system returns once the command has ended, so
// the change is on disk before the test starts to wait for it.
void shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Keeps spaces and shell characters in the path literal. The path itself must hold no single
// quote, which would end the quoting early.
std::string quotedPath(const fs::path& path) { return "'" + path.string() + "'"; }

// Another program writes a new file and renames it over the old one, as most editors save.
void replaceFile(const fs::path& file, const std::string& text) {
  // The staged file lies beside the target, so the move stays within one file system and is a
  // rename, not a copy into the old file.
  const fs::path staged = file.string() + ".new";
  // The text is printf's format inside single quotes, so callers pass a newline as a backslash and
  // an n: "a\\nb\\n" in C++ becomes two lines on disk. A percent sign or a single quote in the
  // text would not arrive as written.
  shell("printf '" + text + "' > " + quotedPath(staged) + " && mv " + quotedPath(staged) + " " + quotedPath(file));
}

// As replaceFile, for a text longer than a command line takes.
void replaceFileWithLongText(const fs::path& file, const std::string& text) {
  const fs::path staged = file.string() + ".new";
  // The text goes to disk byte for byte, so callers give real newlines here, not the escaped ones
  // replaceFile takes. The rename then puts the finished file in place in one step, and the
  // watcher does not meet a half-written one.
  writeFile(staged, text);
  fs::rename(staged, file);
}

// One temporary folder, one set of defaults and one scripted prompter, shared by the windows a
// test makes. A test changes a setting through defaults and reads the questions asked, or scripts
// their answers, through prompter.
struct DiskFixture : quarn::test::AppFixture {
  DiskFixture() {
    // The window gets its services when it is made, so the prompter, the defaults and the
    // temporary folder are put in place here, before a test can construct one.
    services.prompter = prompter;
    services.defaults = defaults;
    services.temporaryDirectory = dir / "tmp";
    fs::create_directories(dir / "tmp");
  }

  // A window showing the file, indexed and ready for edits.
  std::unique_ptr<MainWindowController> open(const fs::path& file) {
    auto window = std::make_unique<MainWindowController>(services);
    // Set before the file is loaded, so that a reload at any later point is stamped with the fixed
    // time.
    window->diskHost().wallClock = [] { return kReloadTime; };
    // EXPECT rather than ASSERT, since an ASSERT cannot be used in a function that returns a
    // value. The window is returned even when loading or waiting failed, with the failure
    // recorded.
    EXPECT_TRUE(window->opening().loadFile(file));
    // The edit controller is missing until the document can take edits, so its arrival marks the
    // end of the opening. Tests that need the whole line count wait for isFullyIndexed() as well.
    EXPECT_TRUE(waitUntil([&] { return window->editorView()->editController() != nullptr; }));
    return window;
  }

  std::shared_ptr<quarn::test::ScriptedPrompter> prompter = std::make_shared<quarn::test::ScriptedPrompter>();
  MainWindowController::Services services = windowServices();
};

// A banner of height 0 counts as no banner and gives an empty string, so text left in its label
// after hiding is not mistaken for a message on show.
std::string bannerText(const MainWindowController& window) {
  return window.layout().bannerHeight() ? window.layout().banner()->messageLabel()->text().toStdString() : "";
}

// The titles of the banner's shown buttons, primary first.
std::vector<std::string> bannerButtons(const MainWindowController& window) {
  std::vector<std::string> titles;
  for (QPushButton* button : {window.layout().banner()->primaryButton(), window.layout().banner()->secondaryButton()}) {
    // isHidden() tells whether the button itself was hidden. isVisible() would be false for both
    // buttons in the tests that never show their window, as it also depends on the parents being
    // shown.
    if (!button->isHidden()) titles.push_back(button->text().toStdString());
  }
  return titles;
}

// 200,000 lines of a server's log, each one unlike the others.
std::string requestLog() {
  std::string log;
  // Starting at 100,000 keeps the number at six digits up to 299,999, so each line takes 40 bytes
  // and the log 8,000,000. That is long enough for a count of its lines to be caught half way.
  for (int i = 0; i < 200'000; ++i) log += "2024-01-02 10:00:00 INFO request " + std::to_string(100'000 + i) + "\n";
  return log;
}

// The log, reloaded as soon as it changes, read in the text lens from line 150,000; nothing when
// it is not counted in time.
std::unique_ptr<MainWindowController> openInTextAtLine150000(DiskFixture& fixture, const fs::path& file,
                                                             const std::string& log) {
  fixture.defaults->set("autoReloadCleanDocuments", true);
  writeFile(file, log);
  auto window = fixture.open(file);
  window->resize(900, 700);
  window->show();
  if (!pumpUntil([&] { return window->session.documentBuffer->isFullyIndexed(); })) return nullptr;
  // A .log file opens in the log lens, so the text lens has to be chosen before the editor's line
  // means anything to the reader.
  window->windowLenses().setViewMode(DocumentViewMode::text);
  window->editorView()->goToLine(150'000);
  return window;
}

std::string documentText(const MainWindowController& window) {
  return quarn::test::contentOf(*window.session.documentBuffer);
}

}  // namespace

TEST(MainWindowControllerDiskTest, ACleanFileFollowsItsAppendsWithoutABanner) {
  DiskFixture fixture;
  writeFile(fixture.dir / "app.log", "one\ntwo\n");
  auto window = fixture.open(fixture.dir / "app.log");
  ASSERT_TRUE(window->diskHost().flow.isWatching());
  // A reload installs a new buffer object instead of changing the old one. Comparing with the one
  // kept here therefore tells a reload from a document left alone, also where the two hold the
  // same text.
  auto before = window->session.documentBuffer;

  // The setting for automatic reloading is not touched in this test, so the document must follow
  // without the user having chosen it. The append writes into the same file, unlike the rename in
  // replaceFile.
  shell("printf 'three\\n' >> " + quotedPath(fixture.dir / "app.log"));
  ASSERT_TRUE(waitUntil([&] { return window->session.documentBuffer != before; }));
  EXPECT_EQ(documentText(*window), "one\ntwo\nthree\n");
  EXPECT_EQ(window->layout().bannerHeight(), 0);
  EXPECT_EQ(window->diskHost().flow.status(), DiskChangeStatus::reloaded(kReloadTime));
  EXPECT_TRUE(window->layout().headerBar()->diskPill()->title().starts_with("Reloaded "))
      << window->layout().headerBar()->diskPill()->title();
  EXPECT_FALSE(window->diskHost().flow.hasExternalConflict());
  // The reloaded document is watched in turn; no journal was offered.
  EXPECT_TRUE(window->diskHost().flow.isWatching());
  EXPECT_TRUE(fixture.prompter->alerts.empty());

  // Truncated to nothing, it follows again.
  before = window->session.documentBuffer;
  // An empty file is a valid state to follow, not a deletion: the reload must give a document of 0
  // bytes. It also shows that the watch set up after the first reload really reports.
  shell("truncate -s 0 " + quotedPath(fixture.dir / "app.log"));
  ASSERT_TRUE(waitUntil([&] { return window->session.documentBuffer != before; }));
  EXPECT_EQ(window->session.documentBuffer->byteCount(), 0);
}

TEST(MainWindowControllerDiskTest, WithoutAutomaticReloadTheBannerAsksAndKeepMyChangesOnlyHidesIt) {
  DiskFixture fixture;
  // With the setting off, both ways of changing a file must end in a question, but not the same
  // one. An append in place offers Reload and Dismiss, while a file renamed over the old one
  // offers Reload and Keep My Changes, as the text read before is still available.
  fixture.defaults->set("autoReloadCleanDocuments", false);
  const fs::path file = fixture.dir / "notes.txt";
  writeFile(file, "draft\n");
  auto window = fixture.open(file);
  auto before = window->session.documentBuffer;

  // Changed in place, the window's view of the original bytes is gone: only a reload helps.
  shell("printf 'more\\n' >> " + quotedPath(file));
  ASSERT_TRUE(waitUntil([&] { return window->layout().bannerHeight() != 0; }));
  EXPECT_EQ(bannerText(*window), std::string(ExternalChangeText::originalUnavailable));
  EXPECT_EQ(bannerButtons(*window), (std::vector<std::string>{"Reload", "Dismiss"}));
  EXPECT_EQ(window->session.documentBuffer, before);
  // The reload of this small file is done by the time click() returns, so the new buffer and its
  // text are checked without another wait.
  window->layout().banner()->primaryButton()->click();
  EXPECT_NE(window->session.documentBuffer, before);
  EXPECT_EQ(documentText(*window), "draft\nmore\n");
  EXPECT_EQ(window->layout().bannerHeight(), 0);
  EXPECT_TRUE(fixture.prompter->modalAlerts.empty());  // a clean document is not asked about

  // Replaced by another file.
  before = window->session.documentBuffer;
  replaceFile(file, "draft\\nmore\\nagain\\n");
  ASSERT_TRUE(waitUntil([&] { return window->layout().bannerHeight() != 0; }));
  EXPECT_EQ(bannerText(*window), "This file changed on disk.");
  EXPECT_EQ(bannerButtons(*window), (std::vector<std::string>{"Reload", "Keep My Changes"}));
  EXPECT_EQ(window->diskHost().flow.status(), DiskChangeStatus::changed());
  EXPECT_EQ(window->layout().headerBar()->diskPill()->title(), "Changed on disk");
  EXPECT_TRUE(window->layout().headerBar()->diskPill()->isClickable());
  // The button puts the banner away but does not settle the difference: the status stays changed
  // and the buffer stays the old one. The header's pill thus still tells the user that the disk
  // has moved on.
  window->layout().banner()->secondaryButton()->click();
  EXPECT_EQ(window->layout().bannerHeight(), 0);
  EXPECT_EQ(window->diskHost().flow.status(), DiskChangeStatus::changed());
  EXPECT_EQ(window->session.documentBuffer, before);

  // A value that is not a Boolean counts as on.
  fixture.defaults->set("autoReloadCleanDocuments", "no");
  replaceFile(file, "final\\n");
  ASSERT_TRUE(waitUntil([&] { return window->session.documentBuffer != before; }));
  EXPECT_EQ(documentText(*window), "final\n");
  EXPECT_EQ(window->layout().bannerHeight(), 0);
}

TEST(MainWindowControllerDiskTest, ADeletedFileShowsTheDeletedBannerAndIsNeverReloaded) {
  DiskFixture fixture;
  writeFile(fixture.dir / "gone.txt", "kept\n");
  auto window = fixture.open(fixture.dir / "gone.txt");
  auto before = window->session.documentBuffer;

  // There is nothing to reload from, so Dismiss is the one button left, and it sits in the
  // secondary place. The text is read from the buffer after the file is gone, so the open document
  // must not need the path any more.
  shell("rm " + quotedPath(fixture.dir / "gone.txt"));
  ASSERT_TRUE(waitUntil([&] { return window->layout().bannerHeight() != 0; }));
  EXPECT_EQ(bannerText(*window), "This file was deleted on disk. Your changes are kept here.");
  EXPECT_EQ(bannerButtons(*window), std::vector<std::string>{"Dismiss"});
  EXPECT_EQ(window->diskHost().flow.status(), DiskChangeStatus::deleted());
  EXPECT_EQ(window->session.documentBuffer, before);
  EXPECT_EQ(documentText(*window), "kept\n");
  window->layout().banner()->secondaryButton()->click();
  EXPECT_EQ(window->layout().bannerHeight(), 0);
}

TEST(MainWindowControllerDiskTest, TheUsersLockKeepsTheDocumentButAnUnwritableFileFollows) {
  DiskFixture fixture;
  writeFile(fixture.dir / "locked.log", "a\n");
  writeFile(fixture.dir / "readonly.log", "a\n");

  auto locked = fixture.open(fixture.dir / "locked.log");
  // The lock is the user's own wish to hold the document still, so it blocks even the reload of a
  // clean one. A file that merely cannot be written has no such wish behind it and keeps
  // following.
  ASSERT_TRUE(locked->saving().lock().toggle());
  auto before = locked->session.documentBuffer;
  replaceFile(fixture.dir / "locked.log", "a\\nb\\n");
  // No banner appears for a locked document, so the wait is for the status. The new file is
  // noticed and shown in the pill, but the pill cannot be clicked and an explicit reload leaves
  // the buffer as it was.
  ASSERT_TRUE(waitUntil([&] { return locked->diskHost().flow.status() == DiskChangeStatus::changed(); }));
  EXPECT_EQ(locked->layout().bannerHeight(), 0);
  EXPECT_EQ(locked->session.documentBuffer, before);
  EXPECT_EQ(locked->layout().headerBar()->diskPill()->title(), "Changed on disk");
  EXPECT_FALSE(locked->layout().headerBar()->diskPill()->isClickable());
  EXPECT_FALSE(locked->diskHost().flow.canReload());
  locked->fileActions()->reloadFromDisk("Reload");
  EXPECT_EQ(locked->session.documentBuffer, before);

  // Writability as root cannot be taken away, so the verdict is given.
  auto readOnly = fixture.open(fixture.dir / "readonly.log");
  readOnly->saving().setWritabilityForTesting([](const auto&) { return FileWritability::noWriteAccess; });
  // Reloading and reverting are judged apart: a file without write access can be read again, yet
  // offers no revert.
  EXPECT_TRUE(readOnly->diskHost().flow.canReload());
  EXPECT_FALSE(readOnly->fileActions()->canRevert());
  before = readOnly->session.documentBuffer;
  shell("printf 'b\\n' >> " + quotedPath(fixture.dir / "readonly.log"));
  ASSERT_TRUE(waitUntil([&] { return readOnly->session.documentBuffer != before; }));
  EXPECT_EQ(documentText(*readOnly), "a\nb\n");
  EXPECT_EQ(readOnly->layout().bannerHeight(), 0);
  EXPECT_EQ(readOnly->diskHost().flow.status(), DiskChangeStatus::reloaded(kReloadTime));
}

TEST(MainWindowControllerDiskTest, ADirtyDocumentAsksBeforeReloadingAndThenDropsItsJournal) {
  DiskFixture fixture;
  const fs::path file = fixture.dir / "edit.txt";
  writeFile(file, "base\n");
  auto window = fixture.open(file);
  // The text goes in at the caret, which is at the start of the fresh document, and makes it
  // dirty. From here on a reload would lose work, so the watcher's change must lead to a question
  // although nothing switched automatic reloading off.
  window->editorView()->editController()->insertText("mine ", true, "Typing");
  ASSERT_TRUE(window->saving().isDirty());
  // Journals are written after a pause; this test writes one at once.
  window->saving().journal().journal()->writeNow();
  // The flush comes before the check that the journal exists, so that the write asked for above
  // has reached the disk. Without a journal there, its removal at the end would prove nothing.
  window->saving().journal().journal()->flush();
  ASSERT_TRUE(fs::exists(DeltaJournalStore::journalURL(file)));
  auto before = window->session.documentBuffer;

  replaceFile(file, "base\\ntheirs\\n");
  ASSERT_TRUE(waitUntil([&] { return window->layout().bannerHeight() != 0; }));
  EXPECT_EQ(bannerButtons(*window), (std::vector<std::string>{"Reload", "Keep My Changes"}));
  EXPECT_TRUE(window->diskHost().flow.hasExternalConflict());

  // Cancel: nothing changes.
  fixture.prompter->modalAnswers.push_back(1);
  window->layout().banner()->primaryButton()->click();
  ASSERT_EQ(fixture.prompter->modalAlerts.size(), 1u);
  // This refers into the prompter's list of questions, so it is used only before the next reload
  // adds another entry.
  const AlertRequest& question = fixture.prompter->modalAlerts[0];
  EXPECT_EQ(question.messageText, "Reload “edit.txt” and discard unsaved changes?");
  EXPECT_EQ(question.informativeText, "Your current edits will be replaced by the file’s contents on disk.");
  EXPECT_EQ(question.buttons, (std::vector<std::string>{"Reload", "Cancel"}));
  EXPECT_EQ(window->session.documentBuffer, before);
  EXPECT_EQ(window->layout().bannerHeight(), 30);
  EXPECT_TRUE(fs::exists(DeltaJournalStore::journalURL(file)));

  // "Revert" names the question and its first button; confirmed, the disk's text replaces the edits.
  fixture.prompter->modalAnswers.push_back(0);
  window->fileActions()->reloadFromDisk("Revert");
  EXPECT_EQ(fixture.prompter->modalAlerts.back().messageText, "Revert “edit.txt” and discard unsaved changes?");
  EXPECT_EQ(fixture.prompter->modalAlerts.back().buttons, (std::vector<std::string>{"Revert", "Cancel"}));
  EXPECT_NE(window->session.documentBuffer, before);
  EXPECT_EQ(documentText(*window), "base\ntheirs\n");
  EXPECT_FALSE(fs::exists(DeltaJournalStore::journalURL(file)));
  EXPECT_EQ(window->layout().bannerHeight(), 0);
  EXPECT_FALSE(window->diskHost().flow.hasExternalConflict());
  EXPECT_EQ(window->diskHost().flow.status(), DiskChangeStatus::reloaded(kReloadTime));
  EXPECT_TRUE(fixture.prompter->alerts.empty());  // no journal offer after a reload
}

TEST(MainWindowControllerDiskTest, AnEditWhileTheQuestionIsOpenCancelsTheReload) {
  DiskFixture fixture;
  writeFile(fixture.dir / "race.txt", "base\n");
  auto window = fixture.open(fixture.dir / "race.txt");
  auto controller = window->editorView()->editController();
  controller->insertText("x", true, "Typing");
  auto before = window->session.documentBuffer;

  // The user types before answering Reload.
  fixture.prompter->whileAsking = [&] { controller->insertText("y", true, "Typing"); };
  fixture.prompter->modalAnswers.push_back(0);
  window->fileActions()->reloadFromDisk("Reload");
  EXPECT_EQ(window->session.documentBuffer, before);
  EXPECT_EQ(documentText(*window), "xybase\n");
}

TEST(MainWindowControllerDiskTest, AReloadKeepsTheTopLineAndTheFocusedControl) {
  DiskFixture fixture;
  std::string text;
  for (int line = 0; line < 2000; ++line) text += "line " + std::to_string(line) + "\n";
  writeFile(fixture.dir / "long.txt", text);
  auto window = fixture.open(fixture.dir / "long.txt");
  // The container is the field's parent, so Qt deletes the field together with the window. It
  // stands for any control outside the editor that has the keyboard when the reload comes.
  auto* field = new QLineEdit(window->layout().centerContainer());
  window->show();
  // Qt reports a focus widget only for the active window, so the window is shown and activated
  // before the field takes the focus.
  QApplication::setActiveWindow(window.get());
  field->setFocus();
  window->editorView()->goToLine(1500);
  ASSERT_EQ(window->editorView()->currentTopLine(), 1500);
  ASSERT_EQ(QApplication::focusWidget(), field);

  // The file has not changed at all here. The command reads it again nevertheless, and asks
  // nothing as the document is clean.
  window->fileActions()->reloadFromDisk("Reload");
  // The line is shown again once the new document's lines are counted.
  EXPECT_TRUE(waitUntil([&] { return window->editorView()->currentTopLine() == 1500; }));
  // Installing the document focused the editor; the reload gives the focus back.
  EXPECT_EQ(QApplication::focusWidget(), field);
  EXPECT_EQ(window->diskHost().flow.status(), DiskChangeStatus::reloaded(kReloadTime));
}

// A file renamed over the one read, or read again by the banner's Reload or the command, is shown in
// the lens the user reads in, whatever lens its kind opens in, at the line, row or byte read: once
// the lens's new index has counted it.
TEST(MainWindowControllerDiskTest, AFileReadAgainIsShownInTheLensReadInAtItsPlace) {
  using Mode = DocumentViewMode;
  std::string log, csv = "id,name\n";
  for (int i = 0; i < 3000; ++i) log += "2024-01-02 10:00:00 INFO request " + std::to_string(1000 + i) + "\n";
  for (int i = 0; i < 3000; ++i) csv += std::to_string(1000 + i) + ",customer\n";
  // UTF-16 little endian, with its byte-order mark.
  std::string wide = "\xFF\xFE";
  // The log is plain ASCII, so a zero high byte after each character makes valid UTF-16. Each line
  // of 38 bytes becomes 76, and with the two bytes of the mark the file has 228,002.
  for (char c : log) wide += std::string{c, '\0'};
  enum class Reload { renamedOver, banner, command };
  struct Case {
    const char* name;
    const char* file;
    // A reference, not a copy: the three texts are declared before the list of cases and outlive
    // it.
    const std::string& text;
    Mode opensIn;
    Mode readIn;
    Reload reload = Reload::renamedOver;
  };
  const std::vector<Case> cases = {
      {"a log read as text", "server.log", log, Mode::log, Mode::text},
      {"a log read in bytes", "server.log", log, Mode::log, Mode::bytes},
      {"a log read in its lens", "server.log", log, Mode::log, Mode::log},
      {"a table read as text", "orders.csv", csv, Mode::table, Mode::text},
      {"a table read in its lens", "orders.csv", csv, Mode::table, Mode::table},
      {"a UTF-16 log read decoded", "wide.log", wide, Mode::encoded, Mode::encoded},
      {"a UTF-16 log read in bytes", "wide.log", wide, Mode::encoded, Mode::bytes},
      {"by the banner's Reload", "server.log", log, Mode::log, Mode::text, Reload::banner},
      {"by the command", "orders.csv", csv, Mode::table, Mode::text, Reload::command},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskFixture fixture;
    // Automatic reloading is on only for the plain rename. In the other two cases it would replace
    // the document before the banner or the command had its turn.
    fixture.defaults->set("autoReloadCleanDocuments", c.reload == Reload::renamedOver);
    const fs::path file = fixture.dir / c.file;
    writeFile(file, c.text);
    auto window = fixture.open(file);
    window->resize(900, 700);
    window->show();
    ASSERT_TRUE(pumpUntil([&] { return window->session.documentBuffer->isFullyIndexed(); }));
    ASSERT_EQ(window->viewMode(), c.opensIn);
    // The lenses, the editor and the row view stay the same objects while the reload changes the
    // document under them, so these references are used on both sides of it.
    LensPresenter& lenses = *window->windowLenses().presenter;
    EditorView& editor = *window->editorView();
    RowLensView* rows = nullptr;
    if (c.readIn == Mode::log) rows = &lenses.logLens().logView()->lens();
    if (c.readIn == Mode::table) rows = lenses.tableLens().tableView()->lens();
    if (c.readIn == Mode::encoded) rows = &lenses.encodedLens().encodedView()->lens();
    // Where the reader is: the text's top line, a row lens's top row, the byte lens's first byte.
    auto place = [&]() -> int64_t {
      if (c.readIn == Mode::text) return editor.currentTopLine();
      if (rows) return int64_t(rows->scroll().model.topPosition);
      return lenses.readingOffset().value_or(-1);
    };
    window->windowLenses().setViewMode(c.readIn);
    if (rows) {
      // The row lens builds its own source after the mode is set. Going to row 1,500 before that
      // source is complete could end short of it.
      ASSERT_TRUE(pumpUntil([&] { return rows->source() && rows->source()->isComplete(); }));
    }
    if (c.readIn == Mode::text) editor.goToLine(1500);
    if (rows) rows->goToRow(1500);
    if (c.readIn == Mode::bytes) lenses.byteLens().byteView()->goToOffset(int64_t(c.text.size()) / 2 + 5);
    // The place actually reached is recorded rather than the one asked for, since a lens may
    // settle on a nearby row or byte. The check after it makes sure the view has left the start,
    // where a reload that forgot the place would also end up.
    const int64_t read = place();
    ASSERT_GT(read, 1000);

    // Another file of the same shape, its first line changed.
    std::string changed = c.text;
    // In the UTF-16 file the first character lies after the two-byte mark, which must stay or the
    // file would no longer open in the encoded lens. One byte is exchanged for another, so lines
    // and offsets keep their places.
    changed[c.opensIn == Mode::encoded ? 2 : 0] = 'X';
    auto before = window->session.documentBuffer;
    replaceFileWithLongText(file, changed);
    if (c.reload == Reload::banner) {
      ASSERT_TRUE(pumpUntil([&] { return window->layout().bannerHeight() != 0; }));
      window->layout().banner()->primaryButton()->click();
    } else if (c.reload == Reload::command) {
      // Waiting for the watcher's verdict makes sure the command runs on a window that already
      // knows of the change.
      ASSERT_TRUE(pumpUntil([&] { return window->diskHost().flow.status() == DiskChangeStatus::changed(); }));
      window->fileActions()->reloadFromDisk("Reload");
    }
    ASSERT_TRUE(pumpUntil([&] { return window->session.documentBuffer != before; }));
    // Three bytes cover the changed one in each file: it is byte 0 in the log and the table, byte
    // 2 in the UTF-16 log.
    EXPECT_EQ(window->session.documentBuffer->bytes({0, 3}), Bytes(changed.begin(), changed.begin() + 3));
    EXPECT_EQ(window->viewMode(), c.readIn);
    EXPECT_TRUE(pumpUntil([&] { return window->session.documentBuffer->isFullyIndexed() && place() == read; }))
        << "at " << place() << ", not " << read;
  }
}

// The text's line kept by a reload waits for the new count to reach it; once the user has moved
// meanwhile, the end of the count leaves the view where the user took it.
TEST(MainWindowControllerDiskTest, ALineKeptByAReloadIsNotShownOverWhereTheUserMovedWhileItIsCounted) {
  // Declared first and so destroyed last, after the window whose count it can stop. It is closed
  // only once the first count is over, otherwise the opening would be stopped too.
  test::Hold hold(&LocalScanLineIndexBuilder::setHoldForTesting);
  DiskFixture fixture;
  const std::string log = requestLog();
  const fs::path file = fixture.dir / "server.log";
  auto window = openInTextAtLine150000(fixture, file, log);
  ASSERT_TRUE(window);
  EditorView& editor = *window->editorView();
  ASSERT_EQ(editor.currentTopLine(), 150'000);

  // The new file's count stops after its first piece.
  hold.close();
  auto before = window->session.documentBuffer;
  replaceFileWithLongText(file, "X" + log.substr(1));
  // A new buffer alone is not enough: entered() tells that its count has arrived at the hold and
  // waits there. The next check confirms that the user's move falls inside the count.
  ASSERT_TRUE(pumpUntil([&] { return window->session.documentBuffer != before && hold.entered(); }));
  ASSERT_FALSE(window->session.documentBuffer->isFullyIndexed());
  // The user reads on from the start meanwhile.
  editor.goToLine(20);
  hold.open();
  ASSERT_TRUE(pumpUntil([&] { return window->session.documentBuffer->isFullyIndexed(); }));
  QApplication::processEvents();
  EXPECT_EQ(editor.currentTopLine(), 20);
}

// A reload that keeps the text's line keeps the caret in view too: what the user types next lands
// on a line they can see, not on the first line of the file.
TEST(MainWindowControllerDiskTest, TheCaretOfATextReadAgainIsOnALineShown) {
  DiskFixture fixture;
  const std::string log = requestLog();
  const fs::path file = fixture.dir / "server.log";
  auto window = openInTextAtLine150000(fixture, file, log);
  ASSERT_TRUE(window);
  EditorView& editor = *window->editorView();

  auto before = window->session.documentBuffer;
  replaceFileWithLongText(file, "X" + log.substr(1));
  // Typing needs more than the new buffer: the count must be over, the buffer must accept edits
  // and the editor must have its new controller.
  ASSERT_TRUE(pumpUntil([&] {
    return window->session.documentBuffer != before && window->session.documentBuffer->isFullyIndexed() &&
           window->session.documentBuffer->isEditable() && editor.editController();
  }));
  QApplication::processEvents();
  ASSERT_EQ(editor.currentTopLine(), 150'000);
  // Taken after the reload, as the buffer from before it is no longer the one shown.
  PieceTableBuffer& buffer = *window->session.documentBuffer;
  const int64_t line = buffer.position(editor.editController()->carets().primary.head).line;
  const VirtualScrollModel& model = editor.scroll().model;
  EXPECT_GE(double(line), model.topPosition) << "caret on line " << line;
  EXPECT_LE(double(line), model.topPosition + model.visibleLineCount - 1) << "caret on line " << line;

  editor.setFocus();
  QTest::keyClicks(&editor, "Z");
  EXPECT_EQ(buffer.lineText(line).substr(0, 1), "Z");
  EXPECT_EQ(buffer.lineText(0).substr(0, 1), "X");
}

TEST(MainWindowControllerDiskTest, ADecompressedDocumentIsInflatedAgainAndKeepsItsPlace) {
  DiskFixture fixture;
  std::string text;
  for (int line = 0; line < 2000; ++line) text += "entry " + std::to_string(line) + "\n";
  writeFile(fixture.dir / "server.log", text);
  quarn::test::gzipFile(fixture.dir / "server.log", fixture.dir / "server.log.gz");
  MainWindowController window(fixture.services);
  window.diskHost().wallClock = [] { return kReloadTime; };
  window.resize(800, 600);
  // Empty until the callback has run, so an opening that failed is told apart from one still under
  // way.
  std::optional<bool> opened;
  window.opening().openDecompressed(fixture.dir / "server.log.gz", std::nullopt, [&](bool done) { opened = done; });
  ASSERT_TRUE(waitUntil([&] { return opened.has_value() && window.session.documentBuffer->isFullyIndexed(); }));
  ASSERT_TRUE(*opened);
  // The editor knows every line once the index's last report has reached it.
  ASSERT_TRUE(waitUntil([&] {
    window.editorView()->goToLine(1200);
    return window.editorView()->currentTopLine() == 1200;
  }));

  writeFile(fixture.dir / "server.log", "fresh\n" + text);
  quarn::test::gzipFile(fixture.dir / "server.log", fixture.dir / "server.log.gz");
  window.fileActions()->reloadFromDisk("Reload");
  // The archive is inflated again in the background, so the size is awaited here instead of being
  // checked right after the command.
  ASSERT_TRUE(waitUntil([&] { return window.session.documentBuffer->byteCount() == int64_t(text.size()) + 6; }));
  EXPECT_TRUE(waitUntil([&] { return window.editorView()->currentTopLine() == 1200; }));
  EXPECT_EQ(window.diskHost().flow.status(), DiskChangeStatus::reloaded(kReloadTime));
  EXPECT_EQ(window.windowTitle(), "server.log.gz");
}

TEST(MainWindowControllerDiskTest, AReadOnlyLogInTheLogLensFollowsItsGrowthWithItsFilter) {
  DiskFixture fixture;
  const fs::path file = fixture.dir / "server.log";
  writeFile(file, "2024-01-02 10:00:00 INFO started\n2024-01-02 10:00:01 ERROR failed\n");
  auto window = fixture.open(file);
  ASSERT_EQ(window->viewMode(), DocumentViewMode::log);
  // Writability as root cannot be taken away, so the verdict is given.
  window->saving().setWritabilityForTesting([](const auto&) { return FileWritability::noWriteAccess; });
  LogLensMode& log = window->windowLenses().presenter->logLens();
  log.followCheckbox()->setChecked(true);
  ASSERT_TRUE(log.logView()->following);
  // The filter is set before the append and must come through the change of buffer, both as the
  // presenter's active filter and as the text in the field. The added line matches it.
  window->windowLenses().logFilter("ERROR");
  auto before = window->session.documentBuffer;

  shell("printf '2024-01-02 10:00:02 ERROR again\\n' >> " + quotedPath(file));
  ASSERT_TRUE(waitUntil([&] { return window->session.documentBuffer != before; }));
  EXPECT_EQ(window->viewMode(), DocumentViewMode::log);
  EXPECT_TRUE(log.logView()->following);
  EXPECT_TRUE(log.followCheckbox()->isChecked());
  EXPECT_EQ(window->windowLenses().presenter->activeFilter(), "ERROR");
  EXPECT_EQ(log.filterField()->text(), "ERROR");
  // Following the end, the document is simply in sync.
  EXPECT_EQ(window->diskHost().flow.status(), DiskChangeStatus::inSync());
  EXPECT_EQ(window->layout().bannerHeight(), 0);
}

TEST(MainWindowControllerDiskTest, AnAppendedLogIsIndexedFromItsOldEndAndTheViewStays) {
  struct Case {
    const char* what;
    bool following;
  };
  for (const Case& c : {Case{"following the end", true}, Case{"reading the middle", false}}) {
    SCOPED_TRACE(c.what);
    DiskFixture fixture;
    const fs::path file = fixture.dir / "server.log";
    std::string lines;
    for (int i = 0; i < 3000; ++i) lines += "2024-01-02 10:00:00 INFO request " + std::to_string(i) + "\n";
    writeFile(file, lines);
    auto window = fixture.open(file);
    window->resize(800, 600);
    window->show();
    ASSERT_EQ(window->viewMode(), DocumentViewMode::log);
    LogLensMode& log = window->windowLenses().presenter->logLens();
    RowLensView& rows = log.logView()->lens();
    log.followCheckbox()->setChecked(c.following);
    // Half a row tells an exact scroll position from one rounded to a whole row when the document
    // is replaced.
    if (!c.following) rows.setTopRow(1200.5);
    const double top = rows.scroll().model.topPosition;
    auto before = window->session.documentBuffer;

    // The second round appends to a document that is itself the result of an append, so the index
    // must be extendable more than once. The rows expected are 3,001 and then 3,002; the final
    // newline adds no empty row.
    for (int appended = 1; appended <= 2; ++appended) {
      shell("printf '2024-01-02 10:00:01 WARN more\\n' >> " + quotedPath(file));
      ASSERT_TRUE(waitUntil([&] {
        return window->session.documentBuffer != before && window->session.documentBuffer->isFullyIndexed() &&
               rows.scroll().model.lineCount == 3000 + appended;
      }));
      // Only the added bytes were scanned.
      EXPECT_EQ(window->session.documentBuffer->index()->scanStart(), before->byteCount());
      before = window->session.documentBuffer;
      EXPECT_EQ(log.logView()->following, c.following);
      const VirtualScrollModel& model = rows.scroll().model;
      if (c.following) {
        // The last row rests whole on the bottom of the rows' area.
        EXPECT_DOUBLE_EQ(model.topPosition + model.visibleLineCount, double(3000 + appended));
      } else {
        EXPECT_DOUBLE_EQ(model.topPosition, top);
      }
    }
    EXPECT_TRUE(documentText(*window).ends_with("request 2999\n2024-01-02 10:00:01 WARN more\n2024-01-02 10:00:01 WARN more\n"));
    EXPECT_EQ(window->layout().bannerHeight(), 0);
  }
}

TEST(MainWindowControllerDiskTest, TheLongLineNudgeWaitsForOtherBannersAndStaysDismissed) {
  DiskFixture fixture;
  writeFile(fixture.dir / "wide.txt", "x\n");
  auto window = fixture.open(fixture.dir / "wide.txt");

  // The report of a long line is made by hand, so the file needs none. Showing and hiding follow
  // the line's visibility until the user dismisses the nudge.
  window->diskHost().flow.giantLineVisibilityChanged(true);
  EXPECT_EQ(bannerText(*window), "This line is too long to wrap.");
  EXPECT_EQ(bannerButtons(*window), std::vector<std::string>{"Dismiss"});  // no formatter for plain text
  EXPECT_TRUE(window->diskHost().flow.giantNudge().isShowing);
  window->diskHost().flow.giantLineVisibilityChanged(false);
  EXPECT_EQ(window->layout().bannerHeight(), 0);
  EXPECT_FALSE(window->diskHost().flow.giantNudge().isShowing);

  // Another banner is never replaced.
  window->layout().showBanner("Something else.", std::nullopt, std::nullopt);
  // The nudge gives way and does not count as showing, so it cannot later take the other banner
  // for its own and hide it.
  window->diskHost().flow.giantLineVisibilityChanged(true);
  EXPECT_EQ(bannerText(*window), "Something else.");
  EXPECT_FALSE(window->diskHost().flow.giantNudge().isShowing);
  window->layout().hideBanner();

  window->diskHost().flow.giantLineVisibilityChanged(true);
  // Dismissal is remembered apart from showing: the same report afterwards brings no banner. When
  // the line merely left the view, as above, the nudge could come back.
  window->layout().banner()->secondaryButton()->click();
  EXPECT_EQ(window->layout().bannerHeight(), 0);
  EXPECT_TRUE(window->diskHost().flow.giantNudge().isDismissed);
  window->diskHost().flow.giantLineVisibilityChanged(true);
  EXPECT_EQ(window->layout().bannerHeight(), 0);

  // A new document may be nudged again.
  ASSERT_TRUE(window->opening().loadFile(fixture.dir / "wide.txt"));
  // Loading resets the dismissal even for the same path, so it belongs to the opened document and
  // not to the file.
  EXPECT_FALSE(window->diskHost().flow.giantNudge().isDismissed);
  window->diskHost().flow.giantLineVisibilityChanged(true);
  EXPECT_EQ(bannerText(*window), "This line is too long to wrap.");
}

TEST(MainWindowControllerDiskTest, TheLongLineNudgeOffersFormattingWhereAFormatterExists) {
  DiskFixture fixture;
  writeFile(fixture.dir / "data.json", "{\"a\":[1,2,3],\"b\":{\"c\":true}}\n");
  auto window = fixture.open(fixture.dir / "data.json");
  window->diskHost().flow.giantLineVisibilityChanged(true);
  EXPECT_EQ(bannerText(*window), "This line is too long to wrap. Pretty-Print to reflow it.");
  EXPECT_EQ(bannerButtons(*window), (std::vector<std::string>{"Format Document", "Dismiss"}));
  // Taking up the offer hides the nudge without marking it as dismissed, so a long line could
  // still bring it back in this document.
  window->layout().banner()->primaryButton()->click();
  EXPECT_FALSE(window->diskHost().flow.giantNudge().isShowing);
  EXPECT_FALSE(window->diskHost().flow.giantNudge().isDismissed);
  // The file has 29 bytes with its one newline at offset 28, so the condition is false at first.
  // It holds once formatting has put a newline before the last byte.
  EXPECT_TRUE(waitUntil([&] { return documentText(*window).find('\n') < documentText(*window).size() - 1; }));
}

namespace {

// Leaves the journal of a session that edited "beta" into "BETA!" and ended without saving.
void leaveJournal(const fs::path& file) {
  DeltaJournal recorded;
  recorded.originalPath = file.string();
  // The size and the segments below fit one text, "alpha beta gamma" with its newline, which the
  // caller must have written already as the identity is read from the file.
  recorded.originalSize = 17;
  recorded.identity = FileIdentityReader::identity(file);
  // The ranges exclude their end. Bytes 0 to 5 give "alpha ", the added text follows, and bytes 10
  // to 16 give " gamma" with its newline; bytes 6 to 9, "beta", are left out.
  recorded.plan = {SaveSegment::original({0, 6}), SaveSegment::added(quarn::test::toBytes("BETA!")),
                   SaveSegment::original({10, 17})};
  DeltaJournalStore::write(recorded, DeltaJournalStore::journalURL(file));
}

}  // namespace

TEST(MainWindowControllerDiskTest, ADroppedFileOffersItsJournalAndRestoreIsOneUndoStep) {
  DiskFixture fixture;
  const fs::path file = fixture.dir / "notes.txt";
  writeFile(file, "alpha beta gamma\n");
  leaveJournal(file);
  MainWindowController window(fixture.services);
  // The drop is handed straight to the window's drop target. The window is made without open(),
  // which would load the file itself and wait for it.
  window.layout().dropTarget()->onFileDropped(file);
  // The journal is read on the pool.
  ASSERT_TRUE(waitUntil([&] { return !fixture.prompter->alerts.empty(); }));
  ASSERT_EQ(fixture.prompter->alerts.size(), 1u);
  EXPECT_EQ(fixture.prompter->alerts[0].messageText, "Restore unsaved changes?");
  EXPECT_EQ(fixture.prompter->alerts[0].informativeText,
            "Quarn found unsaved edits to “notes.txt” from a previous session.");
  EXPECT_EQ(fixture.prompter->alerts[0].buttons, (std::vector<std::string>{"Restore", "Discard"}));

  // Answered while the document is still being indexed: the restore lands once it takes edits.
  fixture.prompter->answer(0);
  ASSERT_TRUE(waitUntil([&] { return documentText(window) == "alpha BETA! gamma\n"; }));
  EXPECT_TRUE(window.saving().isDirty());
  // The restored edits are still unsaved, so the journal must outlive the restore.
  EXPECT_TRUE(fs::exists(DeltaJournalStore::journalURL(file)));
  auto controller = window.editorView()->editController();
  EXPECT_EQ(controller->undo->undoManager->undoActionName(), "Restore Unsaved Changes");
  // One undo must take back the whole restore. The file is compared too: neither restoring nor
  // undoing may write to it.
  window.editorView()->undo();
  EXPECT_EQ(documentText(window), "alpha beta gamma\n");
  EXPECT_EQ(readFile(file), "alpha beta gamma\n");
}

TEST(MainWindowControllerDiskTest, DiscardDeletesTheJournalAndAStaleOneIsLeftAlone) {
  DiskFixture fixture;
  const fs::path file = fixture.dir / "notes.txt";
  writeFile(file, "alpha beta gamma\n");
  leaveJournal(file);
  MainWindowController window(fixture.services);
  window.layout().dropTarget()->onFileDropped(file);
  ASSERT_TRUE(waitUntil([&] { return !fixture.prompter->alerts.empty(); }));
  fixture.prompter->answer(1);
  // Discard removes the journal before answer() returns, so no wait is needed. The document stays
  // as it was read from disk.
  EXPECT_FALSE(fs::exists(DeltaJournalStore::journalURL(file)));
  EXPECT_EQ(documentText(window), "alpha beta gamma\n");

  // The file changed size since the journal was written: no offer, the journal stays.
  leaveJournal(file);
  const std::string journal = readFile(DeltaJournalStore::journalURL(file));
  // Six more bytes make the file 23 long against the 17 in the journal, whose ranges would now be
  // laid over a different text.
  shell("printf 'delta\\n' >> " + quotedPath(file));
  MainWindowController other(fixture.services);
  other.layout().dropTarget()->onFileDropped(file);
  // No alert will come to wait for, so the end of the journal's work is awaited. The reason then
  // shows that the journal was found and refused, and the one alert counted is that of the first
  // window.
  ASSERT_TRUE(waitUntil([&] { return !other.saving().journal().isWorking(); }));
  EXPECT_EQ(other.saving().journal().lastOffer().reason, "the journal belongs to another version");
  EXPECT_EQ(fixture.prompter->alerts.size(), 1u);
  EXPECT_EQ(readFile(DeltaJournalStore::journalURL(file)), journal);
}

TEST(MainWindowControllerDiskTest, GoToPromptsMoveTheTextLens) {
  DiskFixture fixture;
  std::string text;
  for (int line = 0; line < 3000; ++line) text += "row " + std::to_string(line) + "\n";
  writeFile(fixture.dir / "rows.txt", text);
  auto window = fixture.open(fixture.dir / "rows.txt");
  auto& prompts = *fixture.prompter;

  // The text lens asks for a line; the sheet's count is grouped. The caret follows to the line's
  // start, so typing goes there.
  auto caret = [&] { return window->editorView()->editController()->carets().primary.head; };
  window->goToHost().promptGoToInLens();
  ASSERT_EQ(prompts.textPrompts.size(), 1u);
  EXPECT_EQ(prompts.textPrompts[0].alert.messageText, "Go to Line");
  prompts.answerText("2,001");
  EXPECT_EQ(window->editorView()->currentTopLine(), 2000);
  EXPECT_EQ(caret(), int64_t(text.find("row 2000\n")));
  // One prompt is answered several times over, which spares opening it again for each input. Input
  // that is not a number leaves the view where it was.
  prompts.answerText("12a");  // ignored
  EXPECT_EQ(window->editorView()->currentTopLine(), 2000);
  // A line past the end goes to the last one.
  prompts.answerText("99999");
  EXPECT_EQ(caret(), int64_t(text.find("row 2999\n")));

  // Go to Byte Offset: the range in plain digits, clamped both ways.
  const int64_t size = window->session.documentBuffer->byteCount();
  // From here on the answers go to this newer prompt and are read as bytes. The range shown ends
  // at the size itself, since the caret may stand after the last byte.
  window->navigationActions()->promptGoToByte();
  EXPECT_EQ(prompts.textPrompts.back().alert.informativeText,
            "Enter an absolute byte offset — decimal, or 0x… for hex (0…" + std::to_string(size) + ").");
  prompts.answerText("0x10");
  EXPECT_EQ(caret(), 16);
  prompts.answerText("-5");
  EXPECT_EQ(caret(), 0);
  prompts.answerText("99999999");
  EXPECT_EQ(caret(), size);
  // With the caret at the end of the file, a refused answer can be told from an accepted one: read
  // as 1,000, this would have moved it. The empty answer after it is a cancelled prompt.
  prompts.answerText("1_000");
  EXPECT_EQ(caret(), size);
  prompts.answerText(std::nullopt);
  EXPECT_EQ(caret(), size);
  // Spaces around the number are dropped, and hex digits may be capitals: 0x1F is 16 + 15 = 31.
  EXPECT_EQ(GoToPrompts::parseByteOffset(" 0x1F "), 31);
}
