/*
 * Drives a real window controller through formatting, minifying, shell filtering, line sorting and
 * exporting, then checks the resulting text, files, titles and undo names. Each test puts a
 * document in the window, triggers an action, and answers any prompt through the scripted prompter
 * that the window shares with the fixture. Work that finishes later is awaited by running the main
 * queue until a visible effect appears, so a check placed before that wait would see the old
 * state.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "App/FilterFlow.h"
#include "App/FormattingFlow.h"
#include "App/GrammarLoadMetrics.h"
#include "App/RecentFiles.h"
#include "Editing/EditController.h"
#include "Model/PieceTableBuffer.h"
#include "platform/Dispatch.h"
#include "support/ScopedEnvironment.h"
#include "support/ScriptedPrompter.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/SystemRecentDocuments.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowToolsHost.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Rendering/EditorView.h"

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class MainWindowControllerFormattingTest : public ::testing::Test {
 protected:
  // Runs after the member initializers, so the window already exists when the shell is set; the
  // filter test starts its command later than this.
  void SetUp() override { environment.set("SHELL", "/bin/sh"); }

  MainWindowController::Services services() {
    MainWindowController::Services given{recent, system, grammars, {}};
    given.prompter = prompter;
    return given;
  }
  // Opens the file and waits until the document takes edits.
  std::shared_ptr<EditController> open(const std::string& name, std::string_view contents) {
    writeFile(dir / name, contents);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. A
    // failed load is recorded and the test carries on.
    EXPECT_TRUE(window->opening().loadFile(dir / name));
    return editable();
  }
  std::shared_ptr<EditController> editable() {
    // Reads the buffer and the controller afresh on each poll. On timeout the failure is recorded
    // and the returned pointer may be null.
    EXPECT_TRUE(MainQueue::runUntil(
        [&] { return window->session.documentBuffer->isEditable() && window->editorView()->editController(); }, 30s));
    return window->editorView()->editController();
  }
  std::string text() const { return contentOf(*window->session.documentBuffer); }

  ScopedEnvironment environment;
  TempDir dir;
  std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
  std::shared_ptr<RecentFiles> recent =
      std::make_shared<RecentFiles>(std::make_shared<JSONFileDefaultsStore>(dir / "defaults.json"));
  std::shared_ptr<SystemRecentDocuments> system = std::make_shared<SystemRecentDocuments>(dir / "recently-used.xbel");
  std::shared_ptr<GrammarLoadMetrics> grammars = std::make_shared<GrammarLoadMetrics>();
  // Must stay last: members initialize in declaration order, and services() copies the prompter
  // and the three shared stores declared above.
  std::unique_ptr<MainWindowController> window = std::make_unique<MainWindowController>(services());
};

TEST_F(MainWindowControllerFormattingTest, FormatsByTheFileAndUndoesInOneStep) {
  window->opening().setUpUntitled();
  EXPECT_FALSE(window->codeActions()->canFormat());
  EXPECT_EQ(DocumentTools::documentDirectory(window->toolsHost().documentFileURL()), fs::path(getenv("HOME")));

  auto controller = open("data.json", "{\"b\":[1,2]}");
  EXPECT_TRUE(window->codeActions()->canFormat());
  EXPECT_EQ(DocumentTools::documentDirectory(window->toolsHost().documentFileURL()), dir.path());
  window->codeActions()->formatDocument();
  // Loading leaves nothing to undo, so the first undoable step marks the formatted text as
  // applied.
  ASSERT_TRUE(MainQueue::runUntil([&] { return controller->undo->undoManager->canUndo(); }, 30s));
  EXPECT_EQ(text(), "{\n  \"b\": [\n    1,\n    2\n  ]\n}");
  EXPECT_EQ(controller->undo->undoManager->undoActionName(), "Formatted");
  controller->undo->undoManager->undo();
  EXPECT_EQ(text(), "{\"b\":[1,2]}");
}

TEST_F(MainWindowControllerFormattingTest, ALargeDocumentIsWrittenToANewFileTheWindowThenOpens) {
  // The brackets and quotes add four bytes to the limit, which puts the document just over it.
  const std::string original = "[\"" + std::string(size_t(FormattingFlow::kInMemoryLimit), 'z') + "\"]";
  open("huge.json", original);
  window->codeActions()->minifyDocument();
  ASSERT_EQ(prompter->savePanels.size(), 1u);
  EXPECT_EQ(prompter->savePanels[0].proposedName, "huge.json");
  prompter->answerSavePanel(dir / "small.json");
  ASSERT_TRUE(MainQueue::runUntil([&] { return !prompter->alerts.empty(); }, 60s));
  EXPECT_EQ(prompter->alerts[0].messageText, "Minified to “small.json”");
  EXPECT_FALSE(window->toolsHost().formatting.isRunning());
  // The window is not shown here, so isVisible() would be false regardless; isVisibleTo() asks
  // whether the banner would appear along with the window.
  EXPECT_FALSE(window->layout().banner()->isVisibleTo(window.get()));
  prompter->answer(0);
  EXPECT_EQ(window->windowTitle(), "small.json");
  EXPECT_EQ(window->session.fileURL, dir / "small.json");
}

TEST_F(MainWindowControllerFormattingTest, FiltersThroughAShellCommandInTheTextLens) {
  auto controller = open("list.txt", "c\nb\na\n");
  window->codeActions()->filterThroughCommand();
  ASSERT_EQ(prompter->textPrompts.size(), 1u);
  EXPECT_EQ(prompter->textPrompts[0].alert.messageText, "Filter Document Through Command");
  prompter->answerText("sort");
  ASSERT_TRUE(MainQueue::runUntil([&] { return controller->undo->undoManager->canUndo(); }, 60s));
  EXPECT_EQ(text(), "a\nb\nc\n");
  EXPECT_EQ(controller->undo->undoManager->undoActionName(), "Filter: sort");
  EXPECT_EQ(window->toolsHost().filter.lastFilterCommand, "sort");

  // Ranges exclude their end: {2, 3} is just "b" in "a\nb\nc\n", and widening to the whole line
  // takes in its newline, giving {2, 4}.
  controller->select(ByteRange{2, 3});
  EXPECT_EQ(DocumentTools::selectedLineByteRange(*window->session.documentBuffer, *controller), (ByteRange{2, 4}));
  window->codeActions()->sortSelectedLines();
  // The filter already left an undo step and sorting one line changes nothing, so only the running
  // flag can tell that the sort has ended.
  ASSERT_TRUE(MainQueue::runUntil([&] { return !window->toolsHost().formatting.isRunning(); }, 60s));
  EXPECT_EQ(text(), "a\nb\nc\n");
}

TEST_F(MainWindowControllerFormattingTest, ExportProposesANameFromTheDocument) {
  window->opening().setUpUntitled();
  auto controller = editable();
  controller->insertText("some text", false, "Paste");
  // Bytes 5 up to 9 of "some text" are "text", the content expected in the exported file.
  controller->select(ByteRange{5, 9});
  window->fileActions()->exportSelectionToFile();
  ASSERT_EQ(prompter->savePanels.size(), 1u);
  EXPECT_EQ(prompter->savePanels[0].proposedName, "selection-excerpt");
  prompter->answerSavePanel(dir / "part.txt");
  // Written on the pool; the file appears whole, by a rename.
  ASSERT_TRUE(MainQueue::runUntil([&] { return std::filesystem::exists(dir / "part.txt"); }, std::chrono::seconds(30)));
  EXPECT_EQ(readFile(dir / "part.txt"), "text");
}

}  // namespace
