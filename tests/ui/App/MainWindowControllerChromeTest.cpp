// The window's find bar, header state and breadcrumb, lock, view toggles and update banner.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "Editing/EditController.h"
#include "Language/HighlightProvider.h"
#include "Language/StructureProvider.h"
#include "Settings/ViewPreferences.h"
#include "UI/Theme.h"
#include "platform/Dispatch.h"
#include "support/Gate.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"
#include "support/TestGrammars.h"
#include "ui/App/AppTestSupport.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowChrome.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowEncodings.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowSaving.h"
#include "ui/App/WindowTab.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Chrome/ChromeLabel.h"
#include "ui/Chrome/FindBarController.h"
#include "ui/Chrome/HeaderBarView.h"
#include "ui/Chrome/TagPillButton.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Rendering/EditorView.h"

using namespace quarn;
using quarn::test::AppFixture;
using quarn::test::writeFile;

namespace {

// An upper bound for slow machines, not a delay: runUntil returns as soon as its condition holds.
constexpr auto kWait = std::chrono::seconds(60);

// Windows built from one fixture share its prompter and its defaults, so a test can read the
// questions of any of them and see a setting reach them all.
struct ChromeFixture : AppFixture {
  // Questions answered by the test; view toggles and the frame in the test's store.
  MainWindowController::Services services() {
    // A fresh copy on each call, so a test may replace single services, such as the save opener,
    // without touching another window's.
    MainWindowController::Services given = windowServices();
    given.prompter = prompter;
    given.defaults = defaults;
    return given;
  }
  // Writes the file and returns its path, ready to be passed to loadFile.
  std::filesystem::path file(const std::string& name, std::string_view contents) {
    writeFile(dir / name, contents);
    return dir / name;
  }
  std::shared_ptr<quarn::test::ScriptedPrompter> prompter = std::make_shared<quarn::test::ScriptedPrompter>();
};

// Edits wait for the index, which reports on the main queue.
bool waitUntilEditable(MainWindowController& window) {
  // The editor has no edit controller until the index is complete, so its presence marks the
  // moment from which edits work.
  return MainQueue::runUntil([&] { return window.editorView()->editController() != nullptr; }, kWait);
}

// Null until waitUntilEditable has succeeded. Ask again after loading a file instead of keeping
// the pointer, since the controller belongs to the document shown.
std::shared_ptr<EditController> controllerOf(const MainWindowController& window) {
  return window.editorView()->editController();
}

// The texts of the breadcrumb's segments, in order.
std::vector<std::string> breadcrumb(const MainWindowController& window) {
  std::vector<std::string> texts;
  // The segments are read from the header's own layout, so the tests see what is shown and not
  // what the chrome meant to show.
  QLayout* layout = window.layout().headerBar()->accessoryStack()->layout();
  // Layout items that are no push buttons are passed over. For a spacer widget() is null, and
  // qobject_cast passes null through.
  for (int index = 0; index < layout->count(); ++index)
    if (auto* button = qobject_cast<QPushButton*>(layout->itemAt(index)->widget()))
      texts.push_back(button->text().toStdString());
  return texts;
}

// Returns the first button with exactly this text, or null when there is none, so callers check it
// before they click.
QPushButton* segment(const MainWindowController& window, const std::string& text) {
  QLayout* layout = window.layout().headerBar()->accessoryStack()->layout();
  for (int index = 0; index < layout->count(); ++index)
    if (auto* button = qobject_cast<QPushButton*>(layout->itemAt(index)->widget()))
      if (button->text().toStdString() == text) return button;
  return nullptr;
}

// A highlighter that knows the document's structure: a two-level breadcrumb wherever the caret is.
struct StructuredHighlighter final : HighlightProvider, StructureProvider {
  std::vector<HighlightSpan> spans(ByteRange) override { return {}; }
  void didEdit(const BufferEdit&) override {}
  void reload() override {}
  std::vector<StructureNode> foldableRegions() override { return {}; }
  std::vector<StructureNode> ancestors(int64_t) override { return {}; }
  std::vector<BreadcrumbSegment> breadcrumb(int64_t offset) override {
    // Records the offset, so a test can tell for which caret position the breadcrumb was last
    // asked, though the answer is always the same.
    asked.push_back(offset);
    // The second number of a segment is the offset that a click on it moves the caret to: 12 for
    // "items".
    return {{"root", 0}, {"items", 12}};
  }
  OutlineForest outline() override { return {}; }
  int64_t containerDepth(int64_t) override { return 0; }
  std::vector<int64_t> asked;
};

// Implements highlighting only, so a search for a StructureProvider behind it finds none. That is
// the one difference that matters between the two highlighters.
struct PlainHighlighter final : HighlightProvider {
  std::vector<HighlightSpan> spans(ByteRange) override { return {}; }
  void didEdit(const BufferEdit&) override {}
  void reload() override {}
};

}  // namespace

// MARK: Find bar

TEST(MainWindowControllerChromeTest, TheFindBarSearchesAMultiMegabyteFileAndFollowsItsEdits) {
  ChromeFixture fixture;
  // About 8 MB with "needle" on every 200th of 100,000 lines: 500 matches.
  std::string text;
  // Reserved in one go, so that appending 100,000 lines does not copy the text again and again.
  text.reserve(8'500'000);
  for (int line = 0; line < 100'000; ++line) {
    // Only line numbers that leave 199 when divided by 200 get the word: 199, 399 and so on up to
    // 99,999. "haystack" does not contain it, so no other line can match.
    text += "2024-05-01 12:00:00 INFO worker-" + std::to_string(line % 97) + " processed batch " +
            std::to_string(line) + (line % 200 == 199 ? " needle" : " haystack") + " ok\n";
  }
  MainWindowController window(fixture.services());
  ASSERT_TRUE(window.opening().loadFile(fixture.file("big.log", text)));
  // A line averages about 69 bytes, so the text comes to roughly 6.9 MB, clear of this floor.
  ASSERT_GT(window.session.provider->byteCount(), 6'000'000u);
  // A log opens in the log lens; the find bar works on the editor's text.
  window.windowLenses().setViewMode(DocumentViewMode::text);
  // Qt gives keyboard focus only inside the active window, so without these steps the hasFocus
  // checks below would fail whatever the find bar does.
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  ASSERT_TRUE(waitUntilEditable(window));

  // What the find command does: the bar's row takes 36 and the field the focus.
  FindBarController& bar = *window.layout().findBar();
  window.layout().setFindBarHeight(FindBarController::kFindRowHeight);
  bar.open(false);
  EXPECT_FALSE(bar.isHidden());
  EXPECT_EQ(window.layout().findBarHeight(), 36);
  EXPECT_TRUE(bar.searchField()->hasFocus());
  // Typed key by key as a user would, so the search starts again with each letter and the count
  // must settle on the whole word.
  QTest::keyClicks(bar.searchField(), "needle");
  // The count arrives by way of the main queue, so it is waited for. On a timeout the message
  // shows how far it got.
  ASSERT_TRUE(MainQueue::runUntil([&] { return bar.countLabel()->text() == "1 of 500"; }, kWait))
      << bar.countLabel()->text().toStdString();
  // The expected match is computed from the text, not written down as a number. The text is ASCII,
  // so the string index is also the byte offset, and the word is 6 bytes long.
  const int64_t first = int64_t(text.find("needle"));
  EXPECT_EQ(window.editorView()->searchTarget()->searchCurrentMatch(), (ByteRange{first, first + 6}));

  // The replace row asks for 68 and the window gives it; toggling again keeps the bar open at 36.
  bar.toggleReplace();
  // 36 for the find row and 32 more for the replace row.
  EXPECT_EQ(window.layout().findBarHeight(), 68);
  bar.toggleReplace();
  EXPECT_EQ(window.layout().findBarHeight(), 36);
  EXPECT_FALSE(bar.isHidden());

  // An edit of the document searches again.
  controllerOf(window)->select({0, 0});
  // Adds a 501st match at the very start. The wait accepts any current match, because only the new
  // total matters here.
  controllerOf(window)->insertText("needle\n", false, "Typing");
  ASSERT_TRUE(MainQueue::runUntil([&] { return bar.countLabel()->text().endsWith(" of 501"); }, kWait))
      << bar.countLabel()->text().toStdString();

  // Escape closes the bar, its row goes and the editor has the focus again.
  bar.searchField()->setFocus();
  // The key goes to the search field, which is why it was given the focus again: the edit above
  // went to the document.
  QTest::keyClick(bar.searchField(), Qt::Key_Escape);
  EXPECT_TRUE(bar.isHidden());
  EXPECT_EQ(window.layout().findBarHeight(), 0);
  EXPECT_TRUE(window.editorView()->hasFocus());
  // Closing also forgets the replace row, so the next open(false) starts with the find row alone.
  EXPECT_FALSE(bar.isReplaceShown());

  // Another document closes the bar and searches the new one.
  ASSERT_TRUE(window.opening().loadFile(fixture.file("small.txt", "a needle and a needle\n")));
  // The new document needs an index of its own, so the earlier wait does not cover it.
  ASSERT_TRUE(waitUntilEditable(window));
  window.layout().setFindBarHeight(FindBarController::kFindRowHeight);
  bar.open(false);
  // Nothing is typed this time: the bar still holds "needle" and runs it on the new text, which
  // has it twice.
  ASSERT_TRUE(MainQueue::runUntil([&] { return bar.countLabel()->text() == "1 of 2"; }, kWait))
      << bar.countLabel()->text().toStdString();
}

// MARK: Header

TEST(MainWindowControllerChromeTest, TheHeaderShowsTheSaveStateDiskPillConnectionAndEncoding) {
  ChromeFixture fixture;
  MainWindowController window(fixture.services());
  // A document without a file is "New" and neither watched nor remote, so both of those pills stay
  // hidden.
  window.opening().setUpUntitled();
  HeaderBarView& header = *window.layout().headerBar();
  EXPECT_EQ(header.statePill()->title(), "New");
  EXPECT_TRUE(header.diskPill()->isHidden());
  EXPECT_TRUE(header.connectionPill()->isHidden());
  EXPECT_EQ(header.typePill()->title(), "Plain Text");

  // The extension is in capitals, so this also shows that its case does not matter for the type.
  ASSERT_TRUE(window.opening().loadFile(fixture.file("data.JSONL", "{\"a\":1}\n")));
  ASSERT_TRUE(waitUntilEditable(window));
  EXPECT_EQ(header.statePill()->title(), "Saved");
  EXPECT_EQ(header.typePill()->title(), "NDJSON");
  // The state is checked right after the insertion with no events run, so the header must follow
  // an edit at once.
  controllerOf(window)->insertText("x", true, "Typing");
  EXPECT_EQ(header.statePill()->title(), "Modified");
  EXPECT_TRUE(header.statePill()->isActionable());
  // Locked, the document cannot be saved from the pill.
  window.fileActions()->toggleLock();
  EXPECT_EQ(header.statePill()->title(), "Modified");
  // The lock takes away the pill's action but not its title, as the unsaved change is still there.
  EXPECT_FALSE(header.statePill()->isActionable());
  window.fileActions()->toggleLock();
  EXPECT_TRUE(header.statePill()->isActionable());

  // A remote document is never watched and names its host; without the agent it says so.
  window.remote = RemoteDocumentContext{nullptr, "/var/log/app.log", RemoteMode::sshOnly, "build-01"};
  // Setting the remote context by hand tells nobody, so the test asks for the refreshes itself:
  // the disk state and then the status that shows the connection.
  window.diskHost().refreshHeaderState();
  window.chrome().refreshHeaderStatus();
  EXPECT_FALSE(header.diskPill()->isHidden());
  EXPECT_EQ(header.diskPill()->title(), "Not watched");
  EXPECT_FALSE(header.connectionPill()->isHidden());
  EXPECT_EQ(header.connectionPill()->title(), "SSH · build-01 · no agent");
  EXPECT_TRUE(window.encodings().headerMenuContext().isRemote);
  // Only the mode changes, so the host stays in the title and the "no agent" part goes.
  window.remote->mode = RemoteMode::agent;
  window.chrome().refreshHeaderStatus();
  EXPECT_EQ(header.connectionPill()->title(), "SSH · build-01");
  // Makes the document local again, which must hide both pills, before the loads below look at the
  // type pill alone.
  window.remote.reset();
  window.diskHost().refreshHeaderState();
  window.chrome().refreshHeaderStatus();
  EXPECT_TRUE(header.connectionPill()->isHidden());
  EXPECT_TRUE(header.diskPill()->isHidden());

  // The type pill carries the encoding of anything but UTF-8.
  ASSERT_TRUE(window.opening().loadFile(fixture.file("wide.txt", std::string("\xFE\xFF\0a\0b\0\n", 8))));
  // The length of 8 is given because the text holds NUL bytes: two bytes of byte order mark and
  // three characters of two bytes each, high byte first.
  EXPECT_EQ(header.typePill()->title(), "Text · UTF-16 BE");
  ASSERT_TRUE(window.opening().loadFile(fixture.file("notes", "plain\n")));
  // A name without an extension falls back to "Plain Text", while an unknown extension, as in
  // report.xyz below, is shown in capitals.
  EXPECT_EQ(header.typePill()->title(), "Plain Text");
  ASSERT_TRUE(window.opening().loadFile(fixture.file("report.xyz", "plain\n")));
  EXPECT_EQ(header.typePill()->title(), "XYZ");
}

TEST(MainWindowControllerChromeTest, UndoingBackToTheSavedTextLeavesNothingForTheCloseQuestion) {
  struct Case {
    const char* what;
    // Changes the document, then takes every change back with `undos` steps.
    std::function<void(MainWindowController&)> change;
    // The number of undo steps the change is expected to make; one too many or too few leaves the
    // text different from the saved one or fails to bring it back.
    int undos;
  };
  const Case cases[] = {
      {"a typed line",
       [](MainWindowController& window) {
         // The word and the line break are two undo steps, so this case needs two undos.
         controllerOf(window)->insertText("typed", true, "Typing");
         controllerOf(window)->insertText("\n", true, "Typing");
       },
       2},
      {"Replace All",
       [](MainWindowController& window) {
         FindBarController& bar = *window.layout().findBar();
         bar.open(true);
         bar.searchField()->setText("cat");
         bar.replaceField()->setText("dog");
         // A failed ASSERT in a lambda leaves only the lambda, not the test. The check after the
         // change, that the text differs, then stops the case.
         ASSERT_TRUE(MainQueue::runUntil([&] { return bar.replaceAllButton()->isEnabled(); }, kWait));
         bar.replaceAllMatches();
         // The replacements arrive by way of the main queue, so the change counts as made only
         // once the document is dirty.
         ASSERT_TRUE(MainQueue::runUntil([&] { return window.saving().isDirty(); }, kWait));
         bar.close();
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own directory, prompter and window, so no alert or undo step carries over
    // from the one before.
    ChromeFixture fixture;
    MainWindowController window(fixture.services());
    const std::string text = "cat and cat\nthe cat\n";
    ASSERT_TRUE(window.opening().loadFile(fixture.file("pets.txt", text)));
    ASSERT_TRUE(waitUntilEditable(window));
    c.change(window);
    // Without this, a change that did nothing would let all the "Saved" checks below pass.
    ASSERT_NE(quarn::test::contentOf(*window.session.documentBuffer), text);
    EXPECT_EQ(window.layout().headerBar()->statePill()->title(), "Modified");
    EXPECT_TRUE(window.saving().hasUnsavedChanges());

    for (int step = 0; step < c.undos; ++step) window.editorView()->undo();
    ASSERT_EQ(quarn::test::contentOf(*window.session.documentBuffer), text);
    EXPECT_EQ(window.layout().headerBar()->statePill()->title(), "Saved");
    EXPECT_FALSE(window.saving().hasUnsavedChanges());
    // Must agree to go on without asking. The empty list of alerts on the next line shows that it
    // did not put a question to get there.
    EXPECT_TRUE(window.saving().confirmProceedDiscardingChanges());
    // The message after << is evaluated only when the check fails, and then the list has an
    // element, so indexing it is in order.
    EXPECT_TRUE(fixture.prompter->modalAlerts.empty()) << fixture.prompter->modalAlerts[0].messageText;
    // Nothing was saved on the way, so the file must still hold its first contents.
    EXPECT_EQ(quarn::test::readFile(fixture.dir / "pets.txt"), text);
  }
}

TEST(MainWindowControllerChromeTest, TheBreadcrumbFollowsTheCaretOnlyWithAStructureProvider) {
  ChromeFixture fixture;
  MainWindowController window(fixture.services());
  ASSERT_TRUE(window.opening().loadFile(fixture.file("items.json", "{\"items\": [1, 2, 3]}\n")));
  ASSERT_TRUE(waitUntilEditable(window));
  // The window has to be active for the focus check after the click.
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  // A highlighter without structure gives no breadcrumb.
  window.editorView()->canvas().highlightProvider = std::make_shared<PlainHighlighter>();
  // Exchanging the provider by hand announces nothing, so the breadcrumb is brought up to date by
  // a direct call.
  window.chrome().updateBreadcrumb();
  EXPECT_TRUE(breadcrumb(window).empty());

  auto structure = std::make_shared<StructuredHighlighter>();
  window.editorView()->canvas().highlightProvider = structure;
  controllerOf(window)->select({5, 5});
  window.chrome().updateBreadcrumb();
  EXPECT_EQ(breadcrumb(window), (std::vector<std::string>{"root", "items"}));
  // Asserted before back() is used, which needs a non-empty vector.
  ASSERT_FALSE(structure->asked.empty());
  EXPECT_EQ(structure->asked.back(), 5);

  // A click puts the caret at the segment's offset and gives the editor the focus.
  window.layout().headerBar()->setFocus();
  // Focus was moved to the header just before, so the editor can have it afterwards only through
  // the click.
  QPushButton* items = segment(window, "items");
  ASSERT_NE(items, nullptr);
  QTest::mouseClick(items, Qt::LeftButton);
  // An empty range at 12, the offset the highlighter gave for "items"; the file is longer than
  // that, so the caret is not clamped.
  EXPECT_EQ(controllerOf(window)->carets().primary.range(), (ByteRange{12, 12}));
  EXPECT_TRUE(window.editorView()->hasFocus());
  // The caret's move asked for the breadcrumb at its new place.
  EXPECT_EQ(structure->asked.back(), 12);

  // Starts from a breadcrumb of two segments, so an empty one now proves that the old segments are
  // taken away when there is no highlighter.
  window.editorView()->canvas().highlightProvider = nullptr;
  window.chrome().updateBreadcrumb();
  EXPECT_TRUE(breadcrumb(window).empty());
}

// Compares two windows: one opens the replaced text afresh and gives the expected breadcrumb, the
// other gets the same text through Replace All and must come to show the same.
TEST(MainWindowControllerChromeTest, AfterReplaceAllTheBreadcrumbShowsTheNewStructureWithoutACaretMove) {
  ChromeFixture fixture;
  const std::string before = "{\"alpha\": {\"beta\": [1, 2], \"delta\": {\"beta\": [3, 4]}}}\n";
  std::string after = before;
  // The search goes on 10 bytes further, past the word just put in. Each of the two replacements
  // adds 6 bytes.
  for (size_t at = after.find("beta"); at != std::string::npos; at = after.find("beta", at + 10))
    after.replace(at, 4, "gamma-long");
  // Replace All leaves the caret after the last replacement.
  const int64_t caret = int64_t(after.rfind("gamma-long") + 10);
  // A window on the text, once its first parse gives the breadcrumb at the caret.
  const auto parsedAtCaret = [&](const std::string& name, const std::string& text, int64_t at) {
    // Held by pointer, so the window can be handed out of the lambda without being moved.
    auto window = std::make_unique<MainWindowController>(fixture.services());
    // Set before the file is loaded, so that the document is highlighted with the real grammars
    // from the start.
    window->textBinding().highlighterServices = {quarn::test::bundleResources(), &MainQueue::asyncAfter};
    // EXPECT and not ASSERT, because gtest's ASSERT returns without a value and this lambda has to
    // return a window.
    EXPECT_TRUE(window->opening().loadFile(fixture.file(name, text)));
    EXPECT_TRUE(waitUntilEditable(*window));
    controllerOf(*window)->select({at, at});
    // The parse ends at an unknown time, so every turn asks for the breadcrumb again until it has
    // segments.
    EXPECT_TRUE(MainQueue::runUntil(
        [&] {
          window->chrome().updateBreadcrumb();
          return !breadcrumb(*window).empty();
        },
        kWait));
    return window;
  };
  // What the new text shows at that caret, parsed afresh.
  auto reference = parsedAtCaret("fresh.json", after, caret);
  const std::vector<std::string> expected = breadcrumb(*reference);
  // An empty expectation would be met by a breadcrumb that was simply cleared, so the reference
  // has to name the new key first.
  ASSERT_FALSE(expected.empty());
  ASSERT_NE(expected.back().find("gamma-long"), std::string::npos) << expected.back();

  // The same place before the replacements: after the last "beta".
  auto window = parsedAtCaret("items.json", before, int64_t(before.rfind("beta") + 4));
  ASSERT_FALSE(breadcrumb(*window).empty());
  // Shows that the old key is really on display beforehand, so the later change can come only from
  // the replacement.
  ASSERT_NE(breadcrumb(*window).back().find("beta"), std::string::npos) << breadcrumb(*window).back();
  FindBarController& bar = *window->layout().findBar();
  bar.open(true);
  bar.searchField()->setText("beta");
  bar.replaceField()->setText("gamma-long");
  // The button becomes enabled once the search has found matches; replacing earlier would find
  // nothing to do.
  ASSERT_TRUE(MainQueue::runUntil([&] { return bar.replaceAllButton()->isEnabled(); }, kWait));
  bar.replaceAllMatches();
  ASSERT_TRUE(MainQueue::runUntil([&] { return window->saving().isDirty(); }, kWait));
  ASSERT_EQ(quarn::test::contentOf(*window->session.documentBuffer), after);
  // The caret went from 42 to 54 with the replacement: 6 bytes for each "beta" and the length of
  // the last word. It must stay there from now on, since another move could refresh the breadcrumb
  // and hide that the parse did not. For the same reason the wait below does not call
  // updateBreadcrumb.
  ASSERT_EQ(controllerOf(*window)->carets().primary.head, caret);
  // Once the new text is parsed the breadcrumb names its structure, the caret unmoved.
  EXPECT_TRUE(MainQueue::runUntil([&] { return breadcrumb(*window) == expected; }, std::chrono::seconds(10)))
      << (breadcrumb(*window).empty() ? std::string("(none)") : breadcrumb(*window).back());
  EXPECT_EQ(controllerOf(*window)->carets().primary.head, caret);
}

// The chrome alone shows the header, from what the saving and the disk flow tell it: every change
// of the document, its save and its lock reaches the header with nobody refreshing it by hand, and
// a refresh only shows, leaving the buffer's lock as it finds it.
TEST(MainWindowControllerChromeTest, TheChromeAloneShowsTheHeaderAndARefreshOnlyShows) {
  ChromeFixture fixture;
  MainWindowController window(fixture.services());
  ASSERT_TRUE(window.opening().loadFile(fixture.file("a.txt", "abc\n")));
  ASSERT_TRUE(waitUntilEditable(window));
  HeaderBarView& header = *window.layout().headerBar();
  PieceTableBuffer& buffer = *window.session.documentBuffer;
  EXPECT_EQ(header.statePill()->title(), "Saved");

  // Goes through the editor's key handling, and the header is checked without any refresh in
  // between.
  QTest::keyClicks(window.editorView(), "x");
  EXPECT_EQ(header.statePill()->title(), "Modified");
  EXPECT_TRUE(header.statePill()->isActionable());
  window.fileActions()->toggleLock();
  EXPECT_FALSE(header.statePill()->isActionable());
  window.fileActions()->toggleLock();
  // Undo by its shortcut takes back the only change, so the document equals the saved one again.
  QTest::keyClick(window.editorView(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(header.statePill()->title(), "Saved");

  QTest::keyClicks(window.editorView(), "y");
  quarn::test::Gate write;
  // Holds the write at the gate. Without that, a small file could be saved before the header is
  // looked at, and the "Saving" state would be missed.
  window.saving().coordinator().aroundWriteForTesting = [&write](const std::function<void()>& run) {
    write.pass();
    run();
  };
  // Empty until the save reports, so "not finished" and "finished but failed" can be told apart.
  std::optional<bool> saved;
  window.saving().save([&](bool done) { saved = done; });
  // Returns only when the write has reached the gate, so the save is certainly under way for the
  // next check. The gate must then be opened, or the save would not end.
  write.waitUntilEntered();
  EXPECT_EQ(header.statePill()->title(), "Saving\u2026");
  write.open();
  ASSERT_TRUE(MainQueue::runUntil([&] { return saved.has_value(); }, kWait));
  EXPECT_EQ(header.statePill()->title(), "Saved");

  // Held by a flow of its own, the lock stays through a refresh.
  buffer.explicitLock = true;
  // All three refreshes are run, as a lock dropped by any one of them would let edits through in
  // the middle of another flow.
  window.chrome().refreshHeader();
  window.chrome().refreshHeaderStatus();
  window.diskHost().refreshHeaderState();
  EXPECT_TRUE(buffer.explicitLock);
  // The test set this lock itself, so it also takes it back.
  buffer.explicitLock = false;
}

// MARK: Lock

TEST(MainWindowControllerChromeTest, TheLockRefusesEditsAndAFileThatCannotBeWrittenCannotBeLocked) {
  ChromeFixture fixture;
  MainWindowController window(fixture.services());
  // The window's check reads this variable by reference, so assigning to it changes the file's
  // state from the next question on.
  FileWritability verdict = FileWritability::writable;
  // Replaced before the load, so the first document is judged by the test's verdict from the
  // start.
  window.saving().setWritabilityForTesting([&](const auto&) { return verdict; });
  ASSERT_TRUE(window.opening().loadFile(fixture.file("a.txt", "abc\n")));
  ASSERT_TRUE(waitUntilEditable(window));
  auto& buffer = *window.session.documentBuffer;

  window.fileActions()->toggleLock();
  EXPECT_TRUE(window.saving().isLockedByUser());
  EXPECT_FALSE(buffer.isEditable());
  // The insertion is refused without an error, so only the byte count tells: "abc\n" stays at 4
  // bytes.
  controllerOf(window)->insertText("x", true, "Typing");
  EXPECT_EQ(buffer.byteCount(), 4);
  // Unlocking always works, whatever the file's state.
  verdict = FileWritability::immutable;
  window.fileActions()->toggleLock();
  EXPECT_FALSE(window.saving().isLockedByUser());
  // A file that cannot be written is read-only already and takes no lock.
  window.fileActions()->toggleLock();
  EXPECT_FALSE(window.saving().isLockedByUser());
  // No user lock is set here, so the refusal can come only from the verdict "immutable".
  controllerOf(window)->insertText("x", true, "Typing");
  EXPECT_EQ(buffer.byteCount(), 4);
  // The verdict is asked at each edit.
  verdict = FileWritability::writable;
  controllerOf(window)->insertText("x", true, "Typing");
  // The insertion that was refused twice now goes through with no reload in between: 4 bytes
  // become 5.
  EXPECT_EQ(buffer.byteCount(), 5);

  // Another document installed in the window is not locked.
  window.fileActions()->toggleLock();
  ASSERT_TRUE(window.saving().isLockedByUser());
  ASSERT_TRUE(window.opening().loadFile(fixture.file("b.txt", "def\n")));
  EXPECT_FALSE(window.saving().isLockedByUser());
  // Reads the buffer through the session, because the reference taken above belongs to the
  // document that was replaced.
  EXPECT_FALSE(window.session.documentBuffer->explicitLock);
}

TEST(MainWindowControllerChromeTest, AfterASaveThatCouldNotReopenEditsWaitForASuccessfulSave) {
  ChromeFixture fixture;
  // Read by reference in the opener, so the test can let the second save succeed in the same
  // window.
  bool reopenFails = true;
  // Changed on a copy before the window is built, since the window takes its services when it is
  // constructed.
  MainWindowController::Services services = fixture.services();
  services.saveOpener = [&](const std::filesystem::path& url) -> std::shared_ptr<ContentProvider> {
    if (reopenFails) throw QuarnError("The file could not be opened.");
    // The ordinary provider, so a save that succeeds ends up with a usable document.
    return DocumentSession::makeProvider(url);
  };
  MainWindowController window(services);
  ASSERT_TRUE(window.opening().loadFile(fixture.file("a.txt", "abc\n")));
  ASSERT_TRUE(waitUntilEditable(window));
  controllerOf(window)->insertText("x", true, "Typing");

  std::optional<bool> saved;
  window.saving().save([&](bool done) { saved = done; });
  ASSERT_TRUE(MainQueue::runUntil([&] { return saved.has_value(); }, kWait));
  // The bytes were written, yet the save reports failure, because the window could not go on with
  // the new file.
  EXPECT_FALSE(*saved);
  ASSERT_EQ(fixture.prompter->alerts.size(), 1u);
  EXPECT_EQ(fixture.prompter->alerts[0].messageText, "Saved, but could not re-open “a.txt”");
  // The user never locked it, yet nothing may change the text until it is reopened.
  EXPECT_FALSE(window.saving().isLockedByUser());
  // Two separate states: the buffer's lock refuses the edits, while isLockedByUser tells whether
  // the user asked for it. The lock must not be shown as the user's.
  EXPECT_TRUE(window.session.documentBuffer->explicitLock);
  EXPECT_FALSE(window.session.documentBuffer->isEditable());
  window.diskHost().refreshHeaderState();
  EXPECT_TRUE(window.session.documentBuffer->explicitLock);

  reopenFails = false;
  // Cleared first, or the wait below would end at once on the result of the first save.
  saved.reset();
  window.saving().save([&](bool done) { saved = done; });
  ASSERT_TRUE(MainQueue::runUntil([&] { return saved.has_value(); }, kWait));
  EXPECT_TRUE(*saved);
  EXPECT_FALSE(window.session.documentBuffer->explicitLock);
  // The lock goes with the save, but editing also needs the index of the reopened file, which
  // comes later.
  ASSERT_TRUE(MainQueue::runUntil([&] { return window.session.documentBuffer->isEditable(); }, kWait));
}

// MARK: View preferences

TEST(MainWindowControllerChromeTest, ViewTogglesAreSharedThroughTheDefaultsAndEveryWindowAppliesThem) {
  ChromeFixture fixture;
  MainWindowController window(fixture.services());
  ASSERT_TRUE(window.opening().loadFile(fixture.file("a.txt", "abc\n")));
  // Counts the notifications, to tell the toggles, which post one, from plain writes to the
  // defaults, which do not.
  size_t posts = 0;
  auto token = NotificationCenter::defaultCenter().addObserver(std::string(kViewPreferencesChangedNotification),
                                                               [&](const Notification&) { ++posts; });

  // Anything but a Boolean counts as the default.
  EXPECT_TRUE(window.viewActions()->stickyScrollEnabled());
  EXPECT_TRUE(window.viewActions()->valueDecorationsEnabled());
  // A string and, below, a number: neither may be read as false, so both settings keep their
  // default of true.
  fixture.defaults->set(ViewPreferences::kStickyScrollEnabledKey, "no");
  fixture.defaults->set(ViewPreferences::kValueDecorationsEnabledKey, 0);
  EXPECT_TRUE(window.viewActions()->stickyScrollEnabled());
  EXPECT_TRUE(window.viewActions()->valueDecorationsEnabled());
  // A real Boolean does count. It is written straight to the store, and the window reads it when
  // asked, without being told.
  fixture.defaults->set(ViewPreferences::kValueDecorationsEnabledKey, false);
  EXPECT_FALSE(window.viewActions()->valueDecorationsEnabled());

  window.viewActions()->toggleStickyScroll();
  // The toggle starts from the value in effect, true, and not from the stored "no", so it writes
  // false and puts a Boolean in place of the string.
  EXPECT_EQ(fixture.defaults->value(ViewPreferences::kStickyScrollEnabledKey), nlohmann::json(false));
  EXPECT_FALSE(window.viewActions()->stickyScrollEnabled());
  window.viewActions()->toggleRainbow();
  // Nothing was stored for this one and its default is off, so the first toggle writes true.
  EXPECT_EQ(fixture.defaults->value(ViewPreferences::kRainbowEnabledKey), nlohmann::json(true));
  // Two toggles, two notifications; the three direct writes above added none.
  EXPECT_EQ(posts, 2u);

  // A window re-applies the shared wrap setting when told.
  MainWindowController other(fixture.services());
  ASSERT_TRUE(other.opening().loadFile(fixture.file("b.txt", "def\n")));
  // Wrapping is off by default, which makes the change after the notification visible.
  EXPECT_FALSE(window.editorView()->isWrapEnabled());
  fixture.defaults->set(ViewPreferences::kWrapEnabledKey, true);
  NotificationCenter::defaultCenter().post(kViewPreferencesChangedNotification);
  EXPECT_TRUE(window.editorView()->isWrapEnabled());
  EXPECT_TRUE(other.editorView()->isWrapEnabled());
  // Not a Boolean, so it falls back to the default, off, even though wrapping was on a moment ago.
  fixture.defaults->set(ViewPreferences::kWrapEnabledKey, "yes");
  NotificationCenter::defaultCenter().post(kViewPreferencesChangedNotification);
  EXPECT_FALSE(window.editorView()->isWrapEnabled());
}

// MARK: Update banner

namespace {

// Two windows of one controller with the second active, so a test can tell "offered by the active
// window" from "offered by every window".
struct TwoWindows : ChromeFixture {
  TwoWindows() {
    documents = std::make_shared<DocumentController>(windowServices(), defaults, DocumentController::Factories{});
    first = documents->adopt(new MainWindowController(services()));
    first->opening().setUpUntitled();
    second = documents->adopt(new MainWindowController(services()));
    second->opening().setUpUntitled();
    // Named directly, as the windows are not shown and Qt would not report either of them as
    // active.
    documents->didBecomeActive(second);
    // Only the second window gets a downloader. The first is left without one for the last part of
    // the update test.
    second->chrome().updateDownloader = [this](const UpdateFeed& feed) { downloads.push_back(feed); };
  }
  // Takes any payload, so the tests can post a wrong type or none at all as well as a feed.
  static void post(std::any object) {
    NotificationCenter::defaultCenter().post(kUpdateAvailableNotification, std::move(object));
  }
  static std::string message(MainWindowController* window) {
    return window->layout().banner()->messageLabel()->text().toStdString();
  }

  std::shared_ptr<DocumentController> documents;
  MainWindowController* first = nullptr;
  MainWindowController* second = nullptr;
  std::vector<UpdateFeed> downloads;
  UpdateFeed feed{"2.0", "https://example.invalid/Quarn-2.0.tar.gz", "Notes", std::string(64, 'a'), 1234};
};

}  // namespace

TEST(MainWindowControllerChromeTest, OnlyTheActiveWindowOffersAnUpdateAndOnlyWithoutAnotherBanner) {
  TwoWindows app;
  ASSERT_EQ(app.documents->active(), app.second);

  // Anything but a feed is ignored.
  TwoWindows::post(std::string("2.0"));
  // The braces make an empty std::any: a notification with no object at all.
  TwoWindows::post({});
  EXPECT_EQ(app.second->layout().bannerHeight(), 0);

  TwoWindows::post(app.feed);
  // The first window hears the same notification but is not active, so its banner takes no height.
  EXPECT_EQ(app.first->layout().bannerHeight(), 0);
  ASSERT_EQ(app.second->layout().bannerHeight(), 30);
  EXPECT_EQ(TwoWindows::message(app.second), "Quarn 2.0 is available.");
  EXPECT_EQ(app.second->layout().banner()->primaryButton()->text(), "Download");
  EXPECT_EQ(app.second->layout().banner()->secondaryButton()->text(), "Later");

  // "Later" only hides it.
  app.second->layout().banner()->secondaryButton()->click();
  EXPECT_EQ(app.second->layout().bannerHeight(), 0);
  EXPECT_TRUE(app.downloads.empty());

  // "Download" hides it and hands the feed to the update client's download.
  TwoWindows::post(app.feed);
  app.second->layout().banner()->primaryButton()->click();
  EXPECT_EQ(app.second->layout().bannerHeight(), 0);
  // Asserted because the next line reads the first download.
  ASSERT_EQ(app.downloads.size(), 1u);
  EXPECT_EQ(app.downloads[0], app.feed);

  // Another banner keeps its place.
  app.second->layout().showBanner("This file changed on disk.", std::nullopt, std::nullopt);
  TwoWindows::post(app.feed);
  // The update is dropped and not queued behind the other message, which keeps its text.
  EXPECT_EQ(TwoWindows::message(app.second), "This file changed on disk.");

  // The active window without a download installed: "Download" only hides the banner.
  app.documents->didBecomeActive(app.first);
  TwoWindows::post(app.feed);
  // The first window has no banner of its own, so the one left open in the second does not stand
  // in its way.
  ASSERT_EQ(app.first->layout().bannerHeight(), 30);
  app.first->layout().banner()->primaryButton()->click();
  EXPECT_EQ(app.first->layout().bannerHeight(), 0);
  // Still the one download from before: pressing the button without a downloader must neither fail
  // nor reach the other window's.
  EXPECT_EQ(app.downloads.size(), 1u);
}

// No DocumentController has adopted this window, so there is no active window for it to be, and a
// valid feed leaves its banner at height 0.
TEST(MainWindowControllerChromeTest, AWindowOnItsOwnOffersNoUpdate) {
  ChromeFixture fixture;
  MainWindowController window(fixture.services());
  window.opening().setUpUntitled();
  NotificationCenter::defaultCenter().post(kUpdateAvailableNotification, UpdateFeed{"2.0", "", "", "", 0});
  EXPECT_EQ(window.layout().bannerHeight(), 0);
}
