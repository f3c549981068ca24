// Closing a window and the question before its document goes, with a host that records what the
// window would do and a prompter that answers as the user would.
#include "App/UnsavedChangesQuestion.h"
#include "App/WindowCloseFlow.h"

#include <gtest/gtest.h>

#include "App/DocumentSession.h"
#include "Model/PieceTableBuffer.h"
#include "support/ScriptedPrompter.h"
#include "support/TestBuffers.h"

using namespace quarn;

namespace {

// The window answers its close flow's question about unsaved changes with its own question, as the
// saving does.
struct WindowHost final : WindowCloseHost, UnsavedChangesHost {
  const DocumentSession& shownSession() const override { return session; }
  bool hasUnsavedChanges() const override { return question.hasUnsavedChanges(); }
  bool confirmProceedDiscardingChanges() override { return question.confirmProceedDiscardingChanges(); }
  std::optional<bool> undoHistoryDirty() const override { return undoDirty; }
  bool isRemote() const override { return remote; }
  bool holdsTerminal() const override { return terminal; }
  std::optional<std::string> terminalJob() const override { return job; }
  std::string title() const override { return windowTitle; }
  WindowPrompter& prompter() override { return prompts; }
  bool saveAndWait() override {
    ++saves;
    return saveSucceeds;
  }
  void removeJournal() override { ++journalsRemoved; }
  // A save being written ends here: its outcome decides whether anything is left unsaved.
  void waitForRunningSave() override {
    if (!writeEndsClean) return;
    alertsBeforeWrite = prompts.modalAlerts.size();
    undoDirty = !*writeEndsClean;
    writeEndsClean.reset();
  }
  // Keys typed while the file written is counted wait for the count: it ends during the wait
  // numbered `countEndsInWait` (from 1; none: it has stalled), and the keys then edit the document.
  bool waitForPendingInput(std::chrono::milliseconds limit) override {
    inputWaits.push_back(limit);
    if (pendingInput > 0 && countEndsInWait && inputWaits.size() >= size_t(*countEndsInWait)) {
      pendingInput = 0;
      undoDirty = true;
    }
    return pendingInput == 0;
  }
  void dropPendingInput() override {
    pendingInput = 0;
    ++inputDrops;
  }
  bool isQuitting() const override { return quitting; }
  bool isLastWindowOfLiveSession() const override { return lastWindow; }
  void requestQuit() override { ++quitRequests; }
  void close() override { ++closes; }

  // A buffer of the text; edited, it is dirty.
  void show(const std::string& text, bool edited = false) {
    session.documentBuffer = test::openIndexed(text);
    if (edited) session.documentBuffer->insert("x", 0);
    EXPECT_EQ(session.documentBuffer->isDirty(), edited);
  }

  DocumentSession session;
  std::optional<bool> undoDirty;
  bool remote = false;
  bool terminal = false;
  std::optional<std::string> job;
  std::string windowTitle;
  test::ScriptedPrompter prompts;
  bool saveSucceeds = true;
  // A save is being written, whose end leaves the document clean (true) or still edited (false).
  std::optional<bool> writeEndsClean;
  std::optional<size_t> alertsBeforeWrite;
  int saves = 0;
  int journalsRemoved = 0;
  int pendingInput = 0;
  std::optional<int> countEndsInWait;
  std::vector<std::chrono::milliseconds> inputWaits;
  int inputDrops = 0;
  bool quitting = false;
  bool lastWindow = false;
  int quitRequests = 0;
  int closes = 0;
  UnsavedChangesQuestion question{*this};
};

}  // namespace

TEST(WindowCloseFlowTest, UnsavedChangesAndTheWindowsAFileMayTakeOver) {
  struct Case {
    const char* name;
    std::function<void(WindowHost&)> arrange;
    bool unsaved;
    bool reusable;
  };
  const Case cases[] = {
      {"no document", [](WindowHost&) {}, false, true},
      {"an empty untitled document", [](WindowHost& h) { h.show(""); }, false, true},
      {"untitled with bytes", [](WindowHost& h) { h.show("text"); }, false, false},
      {"an edited buffer not editable yet", [](WindowHost& h) { h.show("", true); }, true, false},
      // Undoing back to the saved text leaves nothing unsaved although the buffer was edited.
      {"the undo history back at the save",
       [](WindowHost& h) {
         h.show("", true);
         h.undoDirty = false;
       },
       false, false},
      {"the undo history past the save",
       [](WindowHost& h) {
         h.show("");
         h.undoDirty = true;
       },
       true, false},
      {"a file",
       [](WindowHost& h) {
         h.show("");
         h.session.fileURL = "/data/empty.txt";
       },
       false, false},
      {"a remote document",
       [](WindowHost& h) {
         h.show("");
         h.remote = true;
       },
       false, false},
      {"a terminal tab",
       [](WindowHost& h) {
         h.show("");
         h.terminal = true;
       },
       false, false},
  };
  for (const Case& c : cases) {
    WindowHost host;
    c.arrange(host);
    WindowCloseFlow flow(host);
    EXPECT_EQ(host.question.hasUnsavedChanges(), c.unsaved) << c.name;
    EXPECT_EQ(flow.isReusableEmptyUntitled(), c.reusable) << c.name;
  }
}

TEST(WindowCloseFlowTest, TheQuestionSavesDropsTheJournalOrKeepsTheDocument) {
  struct Case {
    const char* name;
    std::optional<size_t> answer;  // none: no question
    bool saveSucceeds;
    bool proceeds;
    int saves;
    int journalsRemoved;
  };
  const Case cases[] = {
      {"Save", 0, true, true, 1, 0},
      {"Save that fails or is cancelled", 0, false, false, 1, 0},
      {"Don't Save", 1, true, true, 0, 1},
      {"Cancel", 2, true, false, 0, 0},
  };
  for (const Case& c : cases) {
    WindowHost host;
    host.show("text");
    host.undoDirty = true;
    host.session.fileURL = "/data/notes.md";
    host.saveSucceeds = c.saveSucceeds;
    host.prompts.modalAnswers.push_back(*c.answer);

    EXPECT_EQ(host.question.confirmProceedDiscardingChanges(), c.proceeds) << c.name;
    ASSERT_EQ(host.prompts.modalAlerts.size(), 1u) << c.name;
    EXPECT_EQ(host.prompts.modalAlerts.front(),
              (AlertRequest{AlertRequest::Style::warning,
                            "Save changes to \u201Cnotes.md\u201D before closing?",
                            "Your changes will be lost if you don't save them.",
                            {"Save", "Don't Save", "Cancel"}}))
        << c.name;
    EXPECT_EQ(host.saves, c.saves) << c.name;
    EXPECT_EQ(host.journalsRemoved, c.journalsRemoved) << c.name;
  }

  // A clean document is not asked about; the question names the document as the window's title
  // does, else by its file, else "Untitled".
  WindowHost clean;
  clean.show("text");
  clean.undoDirty = false;
  EXPECT_TRUE(clean.question.confirmProceedDiscardingChanges());
  EXPECT_TRUE(clean.prompts.modalAlerts.empty());

  // A decompressed copy is named as the title names it, not by its private file.
  WindowHost copy;
  copy.show("text");
  copy.undoDirty = true;
  copy.session.fileURL = "/tmp/quarn-1/quarn-gz-5F0C2A3E-1B7D-4C55-9E4A-2D8F3B6A7C10-notes.txt";
  copy.windowTitle = "notes.txt.gz";
  EXPECT_FALSE(copy.question.confirmProceedDiscardingChanges());
  ASSERT_EQ(copy.prompts.modalAlerts.size(), 1u);
  EXPECT_EQ(copy.prompts.modalAlerts.front().messageText, "Save changes to \u201Cnotes.txt.gz\u201D before closing?");

  for (const std::string& title : {std::string("Terminal"), std::string()}) {
    WindowHost untitled;
    untitled.show("", true);
    untitled.windowTitle = title;
    EXPECT_FALSE(untitled.question.confirmProceedDiscardingChanges());
    ASSERT_EQ(untitled.prompts.modalAlerts.size(), 1u);
    EXPECT_EQ(untitled.prompts.modalAlerts.front().messageText,
              "Save changes to \u201C" + (title.empty() ? "Untitled" : title) + "\u201D before closing?");
  }
}

// Ctrl+W while a save is being written: the document is edited only until the write ends, so the
// close waits for it and asks only about what it left unsaved; nothing is asked before it ends.
TEST(WindowCloseFlowTest, ClosingWhileASaveIsWrittenWaitsForItBeforeAskingAnything) {
  struct Case {
    const char* name;
    std::optional<bool> writeEndsClean;  // none: no save runs
    std::optional<size_t> answer;        // none: no question
    int closes;
    int saves;
    int journalsRemoved;
  };
  const Case cases[] = {
      {"the write ends with the document saved", true, std::nullopt, 1, 0, 0},
      {"the write fails, and the edits are dropped", false, 1, 1, 0, 1},
      {"the write fails, and the edits are saved", false, 0, 1, 1, 0},
      {"the write fails, and the edits are kept", false, 2, 0, 0, 0},
      {"no save runs", std::nullopt, 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    WindowHost host;
    host.show("text");
    host.session.fileURL = "/data/notes.md";
    host.undoDirty = true;
    host.writeEndsClean = c.writeEndsClean;
    if (c.answer) host.prompts.modalAnswers.push_back(*c.answer);
    WindowCloseFlow flow(host);

    EXPECT_EQ(flow.performClose(), c.closes == 1) << c.name;
    EXPECT_EQ(host.closes, c.closes) << c.name;
    EXPECT_EQ(host.saves, c.saves) << c.name;
    EXPECT_EQ(host.journalsRemoved, c.journalsRemoved) << c.name;
    EXPECT_EQ(host.prompts.modalAlerts.size(), c.answer ? 1u : 0u) << c.name;
    if (c.writeEndsClean) {
      EXPECT_EQ(host.alertsBeforeWrite, 0u) << c.name << ": asked before the write ended";
    }
  }
}

// Ctrl+W (or Ctrl+Q, which asks each window the same) right after keys typed while the file a save
// wrote is counted: the keys are edits, so the close waits for them and then asks about them. A
// count that does not end (its host stopped answering) does not hold the window for ever: after a
// while the user is told the keys are not applied yet, and may wait longer, close without them
// (asked then about the rest only), or keep the window.
TEST(WindowCloseFlowTest, ClosingWaitsForKeysTypedWhileTheFileWrittenIsCountedWithAWayOut) {
  using std::chrono::milliseconds;
  const milliseconds wait = UnsavedChangesQuestion::kPendingInputWait;
  struct Case {
    const char* name;
    std::optional<int> countEndsInWait;
    bool editedBefore;                // the document had unsaved changes besides the keys
    std::vector<size_t> answers;      // to the questions, in order
    std::vector<milliseconds> waits;  // the waits for the keys, in order
    size_t keysQuestions;             // "What you typed … is not applied yet"
    bool savedQuestion;               // "Save changes to … before closing?"
    int closes;
    int inputDrops;
  };
  const Case cases[] = {
      {"the count ends: the keys are asked about", 1, false, {1}, {wait}, 0, true, 1, 0},
      {"the count ends, the keys are kept by Cancel", 1, false, {2}, {wait}, 0, true, 0, 0},
      {"stalled, closed without the keys", std::nullopt, false, {1}, {wait}, 1, false, 1, 1},
      {"stalled, closed without the keys, the rest asked about", std::nullopt, true, {1, 2}, {wait}, 1, true, 0, 1},
      {"stalled, the window kept by Cancel", std::nullopt, false, {2}, {wait}, 1, false, 0, 0},
      {"waited longer, the count ends", 2, false, {0, 1}, {wait, 2 * wait}, 1, true, 1, 0},
      {"waited longer twice, then closed without them", std::nullopt, false, {0, 0, 1}, {wait, 2 * wait, 4 * wait},
       3, false, 1, 1},
  };
  for (const Case& c : cases) {
    WindowHost host;
    host.show("text");
    host.session.fileURL = "/data/notes.md";
    host.undoDirty = c.editedBefore;
    host.pendingInput = 3;
    host.countEndsInWait = c.countEndsInWait;
    host.prompts.modalAnswers.assign(c.answers.begin(), c.answers.end());
    WindowCloseFlow flow(host);

    EXPECT_EQ(flow.performClose(), c.closes == 1) << c.name;
    EXPECT_EQ(host.closes, c.closes) << c.name;
    EXPECT_EQ(host.inputWaits, c.waits) << c.name;
    EXPECT_EQ(host.inputDrops, c.inputDrops) << c.name;
    ASSERT_EQ(host.prompts.modalAlerts.size(), c.keysQuestions + (c.savedQuestion ? 1 : 0)) << c.name;
    for (size_t i = 0; i < c.keysQuestions; ++i) {
      EXPECT_EQ(host.prompts.modalAlerts[i],
                (AlertRequest{AlertRequest::Style::warning,
                              "What you typed in \u201Cnotes.md\u201D is not applied yet",
                              "It is applied once Quarn has counted the lines of the file it saved, which is "
                              "taking longer than expected. If you close anyway, what you typed since the save "
                              "is lost.",
                              {"Keep Waiting", "Close Anyway", "Cancel"}}))
          << c.name;
    }
    if (c.savedQuestion) {
      EXPECT_EQ(host.prompts.modalAlerts.back().messageText, "Save changes to \u201Cnotes.md\u201D before closing?")
          << c.name;
    }
  }
}

TEST(WindowCloseFlowTest, TheCloseButtonOfTheLastWindowQuitsAndNothingClosesWhileQuitting) {
  struct Case {
    const char* name;
    bool lastWindow;
    bool quitting;
    std::optional<size_t> answer;  // to the question about unsaved changes; none: a clean document
    int quitRequests;
    int closes;
  };
  const Case cases[] = {
      {"the last window of a live session", true, false, std::nullopt, 1, 0},
      {"one of several windows", false, false, std::nullopt, 0, 1},
      {"one of several, its changes kept by Cancel", false, false, 2, 0, 0},
      {"one of several, its changes dropped", false, false, 1, 0, 1},
      {"while the program quits", false, true, std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    WindowHost host;
    host.show("text");
    host.undoDirty = c.answer.has_value();
    if (c.answer) host.prompts.modalAnswers.push_back(*c.answer);
    host.lastWindow = c.lastWindow;
    host.quitting = c.quitting;
    WindowCloseFlow flow(host);

    flow.closeButtonClicked();
    EXPECT_EQ(host.quitRequests, c.quitRequests) << c.name;
    EXPECT_EQ(host.closes, c.closes) << c.name;
    // The quit flow asks about every window itself.
    EXPECT_EQ(host.prompts.modalAlerts.size(), c.answer && !c.lastWindow ? 1u : 0u) << c.name;
  }
}

TEST(WindowCloseFlowTest, ClosingATerminalThatRunsAProgramAsksFirst) {
  struct Case {
    const char* name;
    std::optional<std::string> job;  // none: the shell waits for a command
    bool lastWindow;
    std::optional<size_t> answer;  // none: no question
    int closes;
    int quitRequests;
  };
  const Case cases[] = {
      {"the idle shell", std::nullopt, false, std::nullopt, 1, 0},
      {"a program, closed", "cat", false, 0, 1, 0},
      {"a program, kept by Cancel", "cat", false, 1, 0, 0},
      {"a program that cannot be named", "", false, 0, 1, 0},
      {"the last window, quitting", "top", true, 0, 0, 1},
      {"the last window, kept by Cancel", "top", true, 1, 0, 0},
  };
  for (const Case& c : cases) {
    WindowHost host;
    host.show("");
    host.terminal = true;
    host.job = c.job;
    host.lastWindow = c.lastWindow;
    if (c.answer) host.prompts.modalAnswers.push_back(*c.answer);
    WindowCloseFlow flow(host);

    flow.closeButtonClicked();
    EXPECT_EQ(host.closes, c.closes) << c.name;
    EXPECT_EQ(host.quitRequests, c.quitRequests) << c.name;
    ASSERT_EQ(host.prompts.modalAlerts.size(), c.answer ? 1u : 0u) << c.name;
    if (!c.answer) continue;
    const std::string named = c.job->empty() ? "a program" : "\u201C" + *c.job + "\u201D";
    EXPECT_EQ(host.prompts.modalAlerts.front(),
              (AlertRequest{AlertRequest::Style::warning, "Close the terminal while " + named + " is running?",
                            "Closing the terminal ends " + named + " and everything it started.",
                            {"Close", "Cancel"}}))
        << c.name;
  }
}
