// The window's side of the assistant in real windows of a document controller: the context it
// gives, the debounced refresh of the assistant panel, the review of a proposal, and "Edit
// Selection with AI" end to end against a local server that speaks the Ollama protocol.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "AI/AIConfig.h"
#include "Context/ContextAssembler.h"
#include "Editing/EditController.h"
#include "Language/LanguageDetector.h"
#include "platform/Dispatch.h"
#include "support/AIStreamSupport.h"
#include "support/TestBuffers.h"
#include "support/TestGrammars.h"
#include "ui/App/AppTestSupport.h"
#include "ui/App/DockController.h"
#include "ui/App/DocumentController.h"
#include "ui/App/WindowAssistantHost.h"
#include "ui/App/WindowOpening.h"
#include "ui/DockTestSupport.h"
#include "ui/Edits/DiffView.h"
#include "ui/Edits/EditsTestSupport.h"
#include "ui/Edits/ProposalReviewSheet.h"
#include "ui/Rendering/EditorView.h"
#include "ui/UITestSupport.h"

using namespace quarn;
using quarn::test::AppFixture;
using quarn::test::pumpUntil;
using quarn::test::scriptedPrompter;
using quarn::test::writeFile;

namespace {

// An application with counting panels, its assistant made as the program makes it.
struct Application : AppFixture {
  // The assistant factory has to be in place when the controller is built, and the counting panels
  // need the controller's dock, so this order of steps is fixed.
  Application() {
    DocumentController::Factories factories;
    factories.ai = [](DocumentController& documents) { return documents.makeAssistant(); };
    documents = std::make_shared<DocumentController>(windowServices(), defaults, factories);
    panels = quarn::test::registerCountingPanels(documents->dock());
    documents->liveSession = true;
  }
  MainWindowController* open(const std::string& name, std::string_view contents) {
    return test::openInNewWindow(*this, *documents, name, contents);
  }
  // Indexes by the enumerator's value, so the registered panels must stand in the order of
  // DockPanel.
  quarn::test::CountingPanelDescriptor& assistantPanel() { return *panels[size_t(DockPanel::assistant)]; }
  // Runs the main queue and Qt's events for a while.
  static void wait(std::chrono::milliseconds duration) {
    // The steady clock keeps a change of the system time from stretching or cutting the wait.
    const auto until = std::chrono::steady_clock::now() + duration;
    pumpUntil([until] { return std::chrono::steady_clock::now() >= until; });
  }

  std::shared_ptr<DocumentController> documents;
  std::vector<std::shared_ptr<quarn::test::CountingPanelDescriptor>> panels;
};

// Copies the bytes, so the string stays valid after the chunk's context is gone.
std::string textOf(const ContextChunk& chunk) { return std::string(chunk.bytes.begin(), chunk.bytes.end()); }

// Needs a window with a document, since the buffer is dereferenced unchecked.
std::string documentText(MainWindowController& window) { return test::contentOf(*window.session.documentBuffer); }

}  // namespace

// Both files are opened through one controller, which is why the context of notes.txt can list
// data.json in its project chunk.
TEST(MainWindowControllerAssistantTest, TheContextIsTheSelectionOrTheNodeAroundTheCaretThenTheProject) {
  Application app;
  MainWindowController* notes = app.open("notes.txt", "alpha beta gamma\nsecond line\n");
  MainWindowController* data = app.open("data.json", "{\n  \"outer\": {\n    \"inner\": [1, 2, 3]\n  }\n}\n");

  // The selection, and no node.
  notes->editorView()->editController()->select({6, 10});
  ChatContext context = notes->assistantHost()->assembleAIContext(12288);
  // Asserted, not only expected, because the lines below index both chunks.
  ASSERT_EQ(context.chunks.size(), 2u);
  EXPECT_EQ(context.chunks[0].label, "Selection");
  EXPECT_EQ(textOf(context.chunks[0]), "beta");
  EXPECT_EQ(context.documentLabel, (app.dir / "notes.txt").string());
  const std::string project = textOf(context.chunks[1]);
  const std::string language = LanguageDetector::languageName(app.dir / "notes.txt");
  EXPECT_NE(project.find("Active file: " + (app.dir / "notes.txt").string() + " (" + language + ")"), std::string::npos)
      << project;
  EXPECT_NE(project.find("- " + (app.dir / "data.json").string()), std::string::npos) << project;

  // A caret inside the JSON: the innermost node once the document is parsed.
  data->editorView()->editController()->select({35, 35});
  // Parsing ends some time after the file opens, so the context is assembled anew on each turn
  // until its first chunk comes from the syntax tree.
  ASSERT_TRUE(
      pumpUntil([&] { return data->assistantHost()->assembleAIContext(12288).chunks[0].label == "Enclosing node"; }));
  // The assembled context is a temporary, so the chunk is copied out of it.
  const ContextChunk node = data->assistantHost()->assembleAIContext(12288).chunks[0];
  ASSERT_TRUE(node.origin);
  // The range is half-open: offset 35, the digit 3, must lie at or after the lower bound and
  // before the upper one.
  EXPECT_TRUE(node.origin->lower <= 35 && 35 < node.origin->upper);
  // The array takes 9 bytes and the "inner" pair 18, while the object around them takes 28, so a
  // limit of 20 rejects the outer object as well as the whole document.
  EXPECT_LT(node.origin->count(), 20) << "the innermost node, not the whole document";

  // Plain text has no structure: the lines on screen.
  notes->editorView()->editController()->select({3, 3});
  EXPECT_EQ(notes->assistantHost()->assembleAIContext(12288).chunks[0].label, "Surrounding region");

  // An untitled document is labelled by its window; a window without a document gives nothing.
  auto* untitled = app.documents->adopt(new MainWindowController(app.windowServices()));
  untitled->opening().setUpUntitled();
  const std::optional<std::string> label = untitled->assistantHost()->assembleAIContext(12288).documentLabel;
  ASSERT_TRUE(label);
  // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
  // window's number open.
  EXPECT_EQ(label->rfind("an untitled document (#", 0), 0u) << *label;
  MainWindowController empty(app.windowServices());
  EXPECT_EQ(empty.assistantHost()->assembleAIContext(12288), ChatContext{});
}

TEST(MainWindowControllerAssistantTest, CaretMovesRefreshTheVisibleAssistantOnceTheyRest) {
  Application app;
  MainWindowController* window = app.open("notes.txt", "alpha beta gamma\nsecond line\n");
  EditController& editor = *window->editorView()->editController();
  auto& panel = app.assistantPanel();

  // The panel has not been shown yet, so these moves must leave no refresh behind, even after the
  // wait below has outlasted the delay.
  for (int64_t offset = 0; offset < 10; ++offset) editor.select({offset, offset});
  Application::wait(std::chrono::milliseconds(400));
  EXPECT_EQ(panel.refreshCount, 0) << "a hidden panel is not refreshed";

  app.documents->dock().show(DockPanel::assistant);
  // Showing the panel may refresh it by itself. Waiting first and then clearing the count leaves
  // only the refreshes caused by the moves below.
  Application::wait(std::chrono::milliseconds(300));
  panel.refreshCount = 0;
  // Each step selects a different one-byte range, and the first, {0, 1}, differs from the caret
  // left at 9, so all ten are real changes.
  for (int64_t offset = 0; offset < 10; ++offset) editor.select({offset, offset + 1});
  // 100 ms is well inside the 0.2 s delay, and the further 400 ms below is well past it. The first
  // check catches a refresh that comes too early, the second a missing or repeated one.
  Application::wait(std::chrono::milliseconds(100));
  EXPECT_EQ(panel.refreshCount, 0) << "not before the caret rests";
  Application::wait(std::chrono::milliseconds(400));
  EXPECT_EQ(panel.refreshCount, 1) << "ten moves within 0.2 s refresh once";

  // A window that closes before its refresh is due refreshes nothing.
  panel.refreshCount = 0;
  // Scheduled directly, so a refresh is certainly pending when the window is told that it closes.
  window->assistantHost()->flow.scheduleRefresh();
  window->tab().windowWillClose();
  Application::wait(std::chrono::milliseconds(400));
  EXPECT_EQ(panel.refreshCount, 0);
}

TEST(MainWindowControllerAssistantTest, AProposalIsReviewedInASheetOverItsWindow) {
  Application app;
  MainWindowController* window = app.open("notes.txt", "alpha beta gamma\n");
  auto& prompter = scriptedPrompter(*window);
  // A proposal without operations has nothing to review, so no sheet may appear.
  window->assistantHost()->presentProposal(EditProposal{});
  EXPECT_EQ(window->findChild<ProposalReviewSheet*>(), nullptr);

  window->assistantHost()->presentProposal(EditProposal{{EditProposal::Op{{6, 10}, "BETA"}}});
  auto* sheet = window->findChild<ProposalReviewSheet*>();
  ASSERT_NE(sheet, nullptr);
  // Typing in the document while the sheet is open.
  window->editorView()->editController()->select({0, 0});
  // The insertion moves "beta" from {6, 10} to {7, 11}, so the open proposal points at the wrong
  // bytes. Apply must then refuse with one beep and leave only the typed ">" in the text.
  window->editorView()->editController()->insertText(">", true, "Typing");
  QTest::mouseClick(quarn::test::buttonTitled(*sheet, "Apply"), Qt::LeftButton);
  EXPECT_EQ(prompter.beeps, 1);
  EXPECT_EQ(documentText(*window), ">alpha beta gamma\n");

  // The same word at its present place: one byte further on than in the first proposal.
  window->assistantHost()->presentProposal(EditProposal{{EditProposal::Op{{7, 11}, "BETA"}}});
  // Waits until a single sheet is left, so that the lookup below cannot pick up the refused one.
  pumpUntil([window] { return window->findChildren<ProposalReviewSheet*>().size() == 1; });
  sheet = window->findChildren<ProposalReviewSheet*>().back();
  QTest::mouseClick(quarn::test::buttonTitled(*sheet, "Apply"), Qt::LeftButton);
  EXPECT_EQ(documentText(*window), ">alpha BETA gamma\n");
  // The replacement must be one named undo step of its own, so that a single undo brings back
  // "beta" and keeps the ">" typed before it.
  EXPECT_EQ(window->editorView()->editController()->undo->undoManager->undoActionName(), "AI Edit");
  window->editorView()->editController()->undo->undoManager->undo();
  EXPECT_EQ(documentText(*window), ">alpha beta gamma\n");
}

TEST(MainWindowControllerAssistantTest, EditSelectionWithAIAgainstALocalServerIsReviewedAndApplied) {
  Application app;
  test::LocalHTTPServer server;
  // The answer comes in two pieces, "GAM" and "MA", and a last line that only says it is done. The
  // proposal must join them into "GAMMA".
  server.route("/api/chat", test::streamedReply({"{\"message\":{\"content\":\"GAM\"},\"done\":false}\n",
                                                 "{\"message\":{\"content\":\"MA\"},\"done\":false}\n",
                                                 "{\"done\":true}\n"}));
  // Provider and endpoint are set before the assistant is first asked for here; the check of its
  // kind below shows that it took them up.
  app.defaults->set("ai.provider", "ollama");
  app.defaults->set(AIConfig::key(AIProviderKind::ollama, "endpoint"), server.url("/api/chat"));
  MainWindowController* window = app.open("notes.txt", "alpha beta gamma\n");
  auto& prompter = scriptedPrompter(*window);
  AICoordinator* assistant = app.documents->ai();
  ASSERT_NE(assistant, nullptr);
  EXPECT_EQ(assistant->provider()->kind(), AIProviderKind::ollama);

  // Bytes 11 to 16 are "gamma", without the newline.
  window->editorView()->editController()->select({11, 16});
  assistant->editSelection();
  // The question is asked within the call, with no events run in between. Asserted because the
  // next line answers it.
  ASSERT_EQ(prompter.textPrompts.size(), 1u);
  prompter.answerText("Upper case");
  // The request and its streamed reply need the event loop, so the sheet is waited for and not
  // looked up at once.
  ASSERT_TRUE(pumpUntil([window] { return window->findChild<ProposalReviewSheet*>() != nullptr; }));
  ASSERT_EQ(server.requests().size(), 1u);
  // The request must carry both the selected text and the instruction, as the model needs the two
  // together.
  EXPECT_NE(server.requests()[0].body.find("gamma"), std::string::npos);
  EXPECT_NE(server.requests()[0].body.find("Upper case"), std::string::npos);

  auto* sheet = window->findChild<ProposalReviewSheet*>();
  EXPECT_EQ(sheet->diffView()->hunks()[0].newText, "GAMMA");
  QTest::mouseClick(quarn::test::buttonTitled(*sheet, "Apply"), Qt::LeftButton);
  EXPECT_EQ(documentText(*window), "alpha beta GAMMA\n");
  // A completed reply also records that the provider's settings work.
  EXPECT_EQ(app.defaults->boolean("ai.keyVerified.ollama"), true);

  // Choosing another provider rebuilds the assistant panel with it.
  app.documents->dock().show(DockPanel::assistant);
  assistant->chooseProvider();
  // Answers with the choice at index 1, which the checks below show to be OpenAI.
  prompter.answerChoice(1);
  EXPECT_EQ(app.defaults->string("ai.provider"), "openai");
  EXPECT_EQ(assistant->provider()->kind(), AIProviderKind::openai);
  EXPECT_FALSE(app.documents->dock().isVisible(DockPanel::assistant));
}
