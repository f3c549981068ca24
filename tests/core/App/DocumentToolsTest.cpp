#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>

#include "App/DocumentToolsHost.h"
#include "App/FilterFlow.h"
#include "App/FormattingFlow.h"
#include "App/SchemaExportFlow.h"
#include "App/SelectionCopyFlow.h"
#include "Clipboard/SelectionClipboard.h"
#include "Editing/EditController.h"
#include "Format/JSONStreamingFormatter.h"
#include "Storage/LocalFileProvider.h"
#include "platform/Dispatch.h"
#include "support/EditingFixtures.h"
#include "support/Gate.h"
#include "support/InMemoryPasteboard.h"
#include "support/ScopedEnvironment.h"
#include "support/ScriptedPrompter.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The window as the document tools see it: a real document over a real file (or bytes), its edit
// controller, and a prompter the test answers.
class FakeToolsHost final : public DocumentToolsHost {
 public:
  // Replaces the document together with its controller, so the undo history and the selection
  // start afresh for each file that a test opens in a loop.
  void open(const fs::path& file) {
    url = file;
    install(openIndexed(std::make_shared<LocalFileProvider>(file)));
  }
  // Leaves `url` as it is. A test that installs bytes directly sets or resets the URL itself,
  // otherwise the new document would go under the name of the one before.
  void install(std::shared_ptr<PieceTableBuffer> opened) {
    buffer = std::move(opened);
    controller = EditController::create(buffer, std::make_shared<StaticEditingPreferences>());
  }

  std::shared_ptr<PieceTableBuffer> documentBuffer() const override { return buffer; }
  std::shared_ptr<EditController> documentEditController() const override { return controller; }
  std::optional<fs::path> documentFileURL() const override { return url; }
  WindowPrompter& toolsPrompter() override { return prompts; }
  bool documentIsClosed() const override { return closed; }
  bool showsTextLens() const override { return textLens; }
  bool proceedDiscardingChanges() override { return mayDiscard; }
  void openWrittenFile(const fs::path& file) override { opened.push_back(file); }
  // Stores the cancel callback instead of calling it. Tests take a non-null `cancelRun` as the
  // sign that the banner is up, and call it to play the Cancel button.
  void showRunProgress(const std::string& message, std::function<void()> cancel) override {
    progress.push_back(message);
    cancelRun = std::move(cancel);
  }
  // Does not clear `cancelRun`. A test that runs several cases on one host has to null it before
  // each run, or the wait for the next banner would pass at once on the old callback.
  void hideRunProgress() override { ++progressHidden; }
  void focusEditor() override { ++focused; }

  // Reads through the buffer and so through its provider. A scripted provider that still fails or
  // holds reads can affect this call too, so tests lift that first.
  std::string text() const { return contentOf(*buffer); }
  std::string undoName() const { return controller->undo->undoManager->undoActionName(); }
  void select(int64_t from, int64_t to) { controller->select(ByteRange{from, to}); }

  std::optional<fs::path> url;
  std::shared_ptr<PieceTableBuffer> buffer;
  std::shared_ptr<EditController> controller;
  ScriptedPrompter prompts;
  bool closed = false;
  bool textLens = true;
  bool mayDiscard = true;
  std::vector<fs::path> opened;
  std::vector<std::string> progress;
  std::function<void()> cancelRun;
  int progressHidden = 0;
  // The filter tests wait on this count as their sign that a command's output was applied;
  // outcomes that are refused show up as an alert or a beep instead.
  int focused = 0;
};

// GoogleTest builds a new fixture for each test, so the host's lists and counters start empty
// there. Within one test they add up, which is why loops over cases clear them, take a count
// beforehand or look at the last entry.
class DocumentToolsTest : public ::testing::Test {
 protected:
  // Adopting the thread makes the test body the main queue's thread, which the tests then pump by
  // hand. Setting SHELL keeps the filter commands from depending on the shell of whoever runs the
  // tests.
  void SetUp() override {
    MainQueue::adoptCurrentThread();
    environment.set("SHELL", "/bin/sh");
  }
  void openFile(const std::string& name, std::string_view contents) {
    writeFile(dir / name, contents);
    host.open(dir / name);
  }
  // A document whose reads past its first 64 KiB wait at the gate once `holding` is set.
  struct HeldDocument {
    // Both members are shared pointers because the provider's callback keeps its own copy of this
    // struct. The copy and the one returned to the test must refer to the same gate and the same
    // flag.
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::shared_ptr<std::atomic<bool>> holding = std::make_shared<std::atomic<bool>>(false);
  };
  // Sets up an in-memory document under a file name that is never written to disk. `holding` is
  // still false while the index is built, so opening does not block; the test sets it once this
  // returns.
  HeldDocument installHeld(const std::string& name, const std::string& text) {
    HeldDocument held;
    auto provider = std::make_shared<ScriptedProvider>(toBytes(text), [held](UByteRange in, Bytes honest) {
      // Goes by where a read starts: one from 60,000 to 70,000 passes, one from 65,536 on waits.
      // The wait blocks the reading thread, so the test thread must not make such a read before it
      // opens the gate.
      if (held.holding->load() && in.lower >= 65'536) held.gate->pass();
      return honest;
    });
    host.url = dir / name;
    host.install(openIndexed(provider));
    return held;
  }
  // Watches the formatting flow alone; tests of the other flows pump with conditions of their own.
  // The ASSERT here leaves just this helper, so after a time-out the calling test is marked as
  // failed but carries on.
  void waitUntilIdle() {
    ASSERT_TRUE(MainQueue::runUntil([&] { return !formatting.isRunning(); }, 120s));
  }

  // The order of these members matters. The flows are built from `host` and so come after it, and
  // destruction runs in reverse, which ends the flows before the host and removes the folder last.
  TempDir dir;
  ScopedEnvironment environment;
  FakeToolsHost host;
  FormattingFlow formatting{host};
  FilterFlow filter{host};
  SchemaExportFlow schema{host};
  InMemoryPasteboard pasteboard;
  SelectionCopyFlow copies{host, pasteboard};
};

// ---- Formatting ----

TEST_F(DocumentToolsTest, FormatsByTheFileLanguageOnly) {
  struct Case {
    std::optional<fs::path> url;
    bool formats;
    bool minifies;
  };
  // TOML is the row that separates the two questions: it can be formatted but has no minifier. An
  // unknown extension and a missing URL give neither.
  const std::vector<Case> cases = {
      {fs::path("/d/a.json"), true, true},  {fs::path("/d/a.xml"), true, true}, {fs::path("/d/a.toml"), true, false},
      {fs::path("/d/a.txt"), false, false}, {std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url ? c.url->string() : "untitled");
    EXPECT_EQ(FormattingFlow::canFormat(c.url), c.formats);
    EXPECT_EQ(FormattingFlow::minifier(c.url) != nullptr, c.minifies);
  }
  // Untitled JSON text has no language.
  host.install(openIndexed("{\"a\": 1}"));
  // The refusal is immediate, so nothing has to be pumped before the checks. The content looks
  // like JSON, but without a URL it is not examined for a language.
  formatting.formatDocument();
  EXPECT_FALSE(formatting.isRunning());
  EXPECT_EQ(host.text(), "{\"a\": 1}");
}

// Format Document keeps the last line end of a document that had one, and adds none to one that
// had none; the undo step gives the input back byte for byte.
TEST_F(DocumentToolsTest, FormattingKeepsTheDocumentsFinalLineFeed) {
  struct Case {
    const char* name;
    std::string input;
    std::string formatted;
  };
  // An empty `formatted` means that the exact text is not pinned, so the XML rows check the
  // line-end rules and the undo alone. Of the two line feeds in blank.json one survives, and the
  // CRLF in crlf.json comes out as a single line feed.
  const Case cases[] = {
      {"ends.json", "{\"a\":[1,2]}\n", "{\n  \"a\": [\n    1,\n    2\n  ]\n}\n"},
      {"open.json", "{\"a\":[1,2]}", "{\n  \"a\": [\n    1,\n    2\n  ]\n}"},
      {"blank.json", "[1]\n\n", "[\n  1\n]\n"},
      {"crlf.json", "[1]\r\n", "[\n  1\n]\n"},
      {"ends.xml", "<a><b>x</b></a>\n", ""},
      {"open.xml", "<a><b>x</b></a>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openFile(c.name, c.input);
    formatting.formatDocument();
    waitUntilIdle();
    // The streamed part is evaluated only when the assertion fails, that is, when there is an
    // alert, so indexing the first element never touches an empty list.
    ASSERT_TRUE(host.prompts.alerts.empty()) << host.prompts.alerts[0].informativeText;
    const std::string text = host.text();
    if (!c.formatted.empty()) {
      EXPECT_EQ(text, c.formatted);
    }
    EXPECT_NE(text, c.input);
    // Calling back() needs a non-empty string, which each input in the table is. A CRLF ending
    // counts as a final line feed as well, since its last byte is one.
    const bool endsInput = c.input.back() == '\n';
    EXPECT_EQ(text.ends_with("\n"), endsInput) << text;
    EXPECT_FALSE(text.ends_with("\n\n")) << text;
    // One undo has to bring back the whole input, including the second line feed or the carriage
    // return that formatting dropped. A run recorded as several steps would fail here.
    host.controller->undo->undoManager->undo();
    EXPECT_EQ(host.text(), c.input);
  }
}

// Pins the upper edge of the in-memory path: a document of exactly the limit is still rewritten in
// place, without a save panel.
TEST_F(DocumentToolsTest, MinifiesAtTheInMemoryLimitAsOneUndoStep) {
  const std::string head = "{ \"a\" :  \"", tail = "\" \n}\n";
  const std::string original =
      head + std::string(size_t(FormattingFlow::kInMemoryLimit) - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(int64_t(original.size()), FormattingFlow::kInMemoryLimit);
  openFile("big.json", original);
  formatting.minifyDocument();
  waitUntilIdle();
  EXPECT_TRUE(host.prompts.savePanels.empty());
  // The final line feed goes too, unlike in Format Document. What remains around the filler is 8
  // bytes, so the result is 7 bytes shorter than the input.
  EXPECT_EQ(host.text(), "{\"a\":\"" + std::string(original.size() - head.size() - tail.size(), 'x') + "\"}");
  EXPECT_EQ(host.undoName(), "Minified");
  host.controller->undo->undoManager->undo();
  EXPECT_EQ(host.text(), original);
}

// One byte above the limit is the first size that takes the other path: the result goes to a file
// chosen in a save panel, and the open document stays as it was.
TEST_F(DocumentToolsTest, LargerDocumentsAreFormattedIntoANewFile) {
  const std::string head = "[\"", tail = "\"]";
  const std::string original =
      head + std::string(size_t(FormattingFlow::kInMemoryLimit) + 1 - head.size() - tail.size(), 'y') + tail;
  openFile("huge.json", original);
  formatting.formatDocument();
  // The panel is asked for before any work starts, so it is there without pumping the queue.
  ASSERT_EQ(host.prompts.savePanels.size(), 1u);
  EXPECT_EQ(host.prompts.savePanels[0].proposedName, "huge.json");

  const fs::path target = dir / "pretty.json";
  host.prompts.answerSavePanel(target);
  waitUntilIdle();
  ASSERT_EQ(host.prompts.alerts.size(), 1u);
  EXPECT_EQ(host.prompts.alerts[0].messageText, "Formatted to “pretty.json”");
  // The output ends without a line feed because the input had none; the rule for formatting in
  // place holds for files as well.
  EXPECT_EQ(readFile(target), "[\n  \"" + std::string(original.size() - head.size() - tail.size(), 'y') + "\"\n]");
  EXPECT_EQ(host.text(), original);
  EXPECT_TRUE(host.opened.empty());
  // Button 0 opens the written file. Until it is pressed the host is not asked to open anything,
  // which the check before this line establishes.
  host.prompts.answer(0);
  EXPECT_EQ(host.opened, std::vector<fs::path>{target});

  // A cancelled panel writes nothing.
  formatting.formatDocument();
  host.prompts.answerSavePanel(std::nullopt);
  EXPECT_FALSE(formatting.isRunning());
  // The list of alerts is a log from which answering removes nothing. A count that is still 1
  // therefore means that cancelling the panel raised no new alert.
  EXPECT_EQ(host.prompts.alerts.size(), 1u);
}

TEST_F(DocumentToolsTest, SyntaxErrorNamesItsLineAndByte) {
  std::string text = "{\n\"a\": 1,\n";
  text += std::string(120 - text.size(), ' ') + "]\n";
  openFile("broken.json", text);
  // The formatter's own message, so the test does not restate it.
  std::string message;
  // If the formatter did not throw, `message` would stay empty and the assertion after the block
  // would stop the test, so the comparison with the alert cannot pass by accident.
  try {
    ArrayByteReader reader(toBytes(text));
    InMemoryByteWriter output;
    JSONStreamingFormatter().format(reader, output, FormatOptions{});
  } catch (const FormatError& error) {
    ASSERT_EQ(error.byteOffset, 120);
    message = error.message;
  }
  ASSERT_FALSE(message.empty());
  formatting.formatDocument();
  waitUntilIdle();
  ASSERT_EQ(host.prompts.alerts.size(), 1u);
  EXPECT_EQ(host.prompts.alerts[0].messageText, "Couldn’t format this document");
  EXPECT_EQ(host.prompts.alerts[0].informativeText, message + " at line 3 (byte 120).");
  EXPECT_EQ(host.text(), text);
  // A failed run must not leave an empty step in the undo history either.
  EXPECT_FALSE(host.controller->undo->undoManager->canUndo());
}

TEST_F(DocumentToolsTest, TransformsSelectedLinesOrTheWholeDocumentAfterAsking) {
  const std::string text = "l1  \nl2  \nl3  \nl4  \nl5  \nl6  \n";
  openFile("notes.txt", text);
  // Lines 3 to 5 (from inside line 3 to inside line 5).
  host.select(11, 24);
  formatting.applyTextTransform(TextTransform::trimTrailingWhitespace);
  waitUntilIdle();
  EXPECT_TRUE(host.prompts.alerts.empty());
  EXPECT_EQ(host.text(), "l1  \nl2  \nl3\nl4\nl5\nl6  \n");
  EXPECT_EQ(host.undoName(), "Trim Trailing Whitespace");
  host.controller->undo->undoManager->undo();
  EXPECT_EQ(host.text(), text);

  // A caret selects no lines, so the transform would cover the whole document and asks first. With
  // a selection, as above, it ran without a question.
  host.select(3, 3);
  formatting.applyTextTransform(TextTransform::joinLines);
  ASSERT_EQ(host.prompts.alerts.size(), 1u);
  EXPECT_EQ(host.prompts.alerts[0], FormattingFlow::confirmation(TextTransform::joinLines));
  EXPECT_EQ(host.prompts.alerts[0].buttons, (std::vector<std::string>{"Join Lines", "Cancel"}));
  // Buttons are numbered in the order of the list, so 1 is Cancel. Nothing has been started at
  // this point, and the flow is idle without any pumping.
  host.prompts.answer(1);
  EXPECT_FALSE(formatting.isRunning());
  EXPECT_EQ(host.text(), text);

  formatting.applyTextTransform(TextTransform::collapseWhitespace);
  host.prompts.answer(0);
  waitUntilIdle();
  // Collapsing shortens a run of spaces to a single one and does not trim: the two spaces at the
  // end of each line become one, and the line feeds stay.
  EXPECT_EQ(host.text(), "l1 \nl2 \nl3 \nl4 \nl5 \nl6 \n");
  EXPECT_EQ(host.undoName(), "Collapse Whitespace");
}

TEST_F(DocumentToolsTest, TransformsKeepBytesOfOtherEncodings) {
  // Neither 0xE9 before a space nor 0xEF before a letter is valid UTF-8. A transform that decoded
  // and re-encoded the text would replace these bytes, so the expected result shows that it works
  // on bytes.
  const std::string latin1 = "caf\xE9  \nna\xEFve\t\n";
  openFile("latin1.txt", latin1);
  // The newly opened document has just a caret, so this asks before it runs and needs the answer
  // that follows.
  formatting.applyTextTransform(TextTransform::trimTrailingWhitespace);
  host.prompts.answer(0);
  waitUntilIdle();
  EXPECT_EQ(host.text(), "caf\xE9\nna\xEFve\n");
}

TEST_F(DocumentToolsTest, CancelAndEditsDuringARunChangeNothing) {
  // Reads past the first chunk wait for the gate once the document is open.
  const std::string text = "[" + std::string(200'000, ' ') + "1]";
  // Each of the two runs has a gate of its own, because the first gate has already been opened by
  // the time the second run must be held.
  auto gates = std::make_shared<std::array<Gate, 2>>();
  // -1 while opening, then the gate that holds the current run.
  auto holding = std::make_shared<std::atomic<int>>(-1);
  auto provider = std::make_shared<ScriptedProvider>(toBytes(text), [gates, holding](UByteRange in, Bytes honest) {
    if (const int at = holding->load(); at >= 0 && in.lower >= 65'536) (*gates)[size_t(at)].pass();
    return honest;
  });
  Gate* gate = &(*gates)[0];
  host.url = dir / "held.json";
  host.install(openIndexed(provider));
  // Without a delay the banner comes up while the read is held. The wait for `cancelRun` below
  // depends on that, as the held run cannot move on until this thread opens the gate.
  formatting.progressDelay = 0ms;

  holding->store(0);
  formatting.formatDocument();
  // Waiting until a read has entered the gate puts the run in the middle of its work. Cancelling
  // earlier could stop it before it read anything held, and that would test another path.
  gate->waitUntilEntered();
  ASSERT_TRUE(MainQueue::runUntil([&] { return host.cancelRun != nullptr; }, 60s));
  EXPECT_EQ(host.progress[0], "Formatting “held.json”…");
  // Cancel comes before the gate opens, so the run cannot finish first and apply its result.
  host.cancelRun();
  gate->open();
  waitUntilIdle();
  EXPECT_GE(host.progressHidden, 1);
  EXPECT_EQ(host.text(), text);
  EXPECT_TRUE(host.prompts.alerts.empty());
  EXPECT_FALSE(host.controller->undo->undoManager->canUndo());

  // Typing while a run reads the document drops its result with a beep.
  gate = &(*gates)[1];
  holding->store(1);
  formatting.minifyDocument();
  gate->waitUntilEntered();
  // The edit falls between the start of the run and its end, so the result no longer matches the
  // document. Dropping it must leave both the typed space and the original text in place.
  host.controller->replace(ByteRange{0, 0}, " ", "Typing");
  gate->open();
  waitUntilIdle();
  // The count covers both runs. One beep for the edited document thus also shows that the
  // cancelled run was silent.
  EXPECT_EQ(host.prompts.beeps, 1);
  EXPECT_EQ(host.text(), " " + text);
}

TEST_F(DocumentToolsTest, LineSortingShowsWhyItRefused) {
  openFile("lines.txt", "c\nb\na\n");
  host.select(0, 6);
  formatting.sortSelectedLines();
  waitUntilIdle();
  EXPECT_EQ(host.text(), "a\nb\nc\n");
  EXPECT_EQ(host.undoName(), "Sort Lines");

  // The limit is compared with the size of the selection in bytes: the three lines take 6 bytes,
  // and the message is built from 6 and 2. The refusal comes before any reading, so the alert is
  // there without pumping.
  host.controller->lineTransformLimit = 2;
  host.select(0, 6);
  formatting.removeDuplicateSelectedLines();
  ASSERT_EQ(host.prompts.alerts.size(), 1u);
  EXPECT_EQ(host.prompts.alerts[0].messageText, "Couldn’t remove duplicate lines");
  EXPECT_EQ(host.prompts.alerts[0].informativeText, EditController::tooManyLinesMessage(6, 2));

  // Without a selection nothing happens.
  host.select(2, 2);
  formatting.sortSelectedLines();
  EXPECT_EQ(host.prompts.alerts.size(), 1u);
}

// Sort Lines and Remove Duplicate Lines read the selected lines on the pool with the progress
// banner, never on the window's thread: Cancel leaves them alone, lines typed into meanwhile keep
// the typing with a beep, and a run left alone rewrites them as one step, selected.
TEST_F(DocumentToolsTest, LineTransformsReadTheLinesOnThePool) {
  // Every value twice, descending: 280,000 bytes, most of them past where the reads wait.
  constexpr int kLines = 40'000;
  // Every line is 7 bytes, six digits padded with zeros and a line feed, so byte order equals
  // numeric order. `text` runs 019999, 019999, 019998 and so on, `sorted` runs 000000, 000000,
  // 000001, and `unique` keeps the first line of each pair in the order of `text`, 140,000 bytes
  // in all.
  std::string text, sorted, unique;
  for (int i = 0; i < kLines; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "%06d\n", (kLines - 1 - i) / 2);
    text += line;
    std::snprintf(line, sizeof line, "%06d\n", i / 2);
    sorted += line;
    if (i % 2 == 0) {
      std::snprintf(line, sizeof line, "%06d\n", (kLines - 1 - i) / 2);
      unique += line;
    }
  }
  formatting.progressDelay = 0ms;

  // What the test does while the run is held at the gate: press Cancel, type at the start of the
  // document, or leave the run alone.
  enum class Then { cancel, type, wait };
  struct Case {
    const char* name;
    bool sort;
    Then then;
    std::string expected;
    const char* activity;
    const char* undoName;
  };
  const std::string typed = "typed\n";
  for (const Case& c : {Case{"sort cancelled", true, Then::cancel, text, "Sorting lines of", ""},
                        Case{"dedup typed into", false, Then::type, typed + text, "Removing duplicate lines of", "Typing"},
                        Case{"sort", true, Then::wait, sorted, "Sorting lines of", "Sort Lines"},
                        Case{"dedup", false, Then::wait, unique, "Removing duplicate lines of", "Remove Duplicate Lines"}}) {
    SCOPED_TRACE(c.name);
    // A read reaching past the first 64 KiB waits at the gate while `holding` is set, or is
    // counted when this thread makes it.
    auto gate = std::make_shared<Gate>();
    auto holding = std::make_shared<std::atomic<bool>>(false);
    auto onThisThread = std::make_shared<std::atomic<int>>(0);
    auto provider = std::make_shared<ScriptedProvider>(toBytes(text), [=](UByteRange in, Bytes honest) {
      // Goes by the end of a read, so one that merely reaches past 65,536 is caught too. On the
      // window's thread it is counted instead of held: this thread opens the gate, and waiting
      // there would hang the test instead of failing it.
      if (!holding->load() || in.upper <= 65'536) return honest;
      if (MainQueue::isMainThread()) {
        ++*onThisThread;
      } else {
        gate->pass();
      }
      return honest;
    });
    host.url = dir / "held.log";
    host.install(openIndexed(provider));
    // The host is shared by the four cases. Beeps, progress messages and above all the old cancel
    // callback are reset, so that the waits and checks below speak of this run.
    host.prompts.beeps = 0;
    host.progress.clear();
    host.cancelRun = nullptr;
    host.select(0, int64_t(text.size()));
    holding->store(true);
    if (c.sort) {
      formatting.sortSelectedLines();
    } else {
      formatting.removeDuplicateSelectedLines();
    }
    // Must come before the wait on the gate. If the lines had been read on this thread, no pool
    // read might ever enter the gate, and the test would block there instead of reporting the
    // cause.
    ASSERT_EQ(onThisThread->load(), 0) << "the lines were read on the window's thread";
    gate->waitUntilEntered();
    ASSERT_TRUE(MainQueue::runUntil([&] { return host.cancelRun != nullptr; }, 60s));
    EXPECT_EQ(host.progress[0], std::string(c.activity) + " “held.log”…");
    if (c.then == Then::cancel) host.cancelRun();
    if (c.then == Then::type) host.controller->replace(ByteRange{0, 0}, typed, "Typing");
    // Cleared before the gate opens, so the remaining reads, including those of host.text() below,
    // are neither held nor counted.
    holding->store(false);
    gate->open();
    waitUntilIdle();
    EXPECT_TRUE(host.prompts.alerts.empty());
    EXPECT_EQ(host.prompts.beeps, c.then == Then::type ? 1 : 0);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of up to some 280,000
    // bytes.
    EXPECT_TRUE(host.text() == c.expected);
    EXPECT_EQ(host.undoName(), c.undoName);
    if (c.then == Then::wait) {
      // The rewritten lines are selected at their new length: 0 to 280,000 after sorting, and 0 to
      // 140,000 after removing duplicates.
      EXPECT_EQ(host.controller->carets().primary, (Selection{0, int64_t(c.expected.size())}));
    }
  }
}

// Lines that cannot all be read are left alone, and the user is told.
TEST_F(DocumentToolsTest, LineSortingLeavesLinesItCannotReadAlone) {
  // The text is 100,002 bytes in two lines, and sorting would move the short line to the front. An
  // unchanged document therefore shows that nothing was applied.
  const std::string text = std::string(99'999, 'x') + "\na\n";
  auto failing = std::make_shared<std::atomic<bool>>(false);
  host.url = dir / "data.txt";
  host.install(openIndexed(std::make_shared<ScriptedProvider>(toBytes(text), [failing](UByteRange in, Bytes honest) {
    // An unreadable stretch is played by returning no bytes for a read that ends past 70,000.
    // Reads below that stay honest, so the flow gets a part of the first line and must not use it.
    return failing->load() && in.upper > 70'000 ? Bytes() : honest;
  })));
  host.select(0, int64_t(text.size()));
  failing->store(true);
  formatting.sortSelectedLines();
  waitUntilIdle();
  ASSERT_EQ(host.prompts.alerts.size(), 1u);
  EXPECT_EQ(host.prompts.alerts[0].messageText, "Couldn’t sort the lines");
  EXPECT_EQ(host.prompts.alerts[0].informativeText, EditController::kUnreadableLinesMessage);
  // The comparison below reads through the same provider, so the failure is lifted first.
  failing->store(false);
  EXPECT_EQ(host.text(), text);
  EXPECT_FALSE(host.controller->undo->undoManager->canUndo());
}

// ---- Filtering through a command ----

TEST_F(DocumentToolsTest, FiltersTheDocumentAsOneStepAndRemembersTheCommand) {
  openFile("list.txt", "c\nb\na\n");
  filter.filterThroughCommand();
  ASSERT_EQ(host.prompts.textPrompts.size(), 1u);
  // This reference is used before the next prompt is recorded. Adding to the list may move its
  // elements, so the later checks index it again.
  const TextPromptRequest& prompt = host.prompts.textPrompts[0];
  EXPECT_EQ(prompt.alert.messageText, "Filter Document Through Command");
  EXPECT_EQ(prompt.alert.buttons, (std::vector<std::string>{"Run", "Cancel"}));
  EXPECT_EQ(prompt.text, "");
  EXPECT_EQ(prompt.fieldWidth, 320);
  EXPECT_EQ(prompt.fieldHeight, 24);
  // The command is trimmed before it is used: the undo name and the remembered command are both
  // plain "sort".
  host.prompts.answerText("  sort \n");
  ASSERT_TRUE(MainQueue::runUntil([&] { return host.focused == 1; }, 60s));
  EXPECT_EQ(host.text(), "a\nb\nc\n");
  EXPECT_EQ(host.undoName(), "Filter: sort");
  EXPECT_EQ(filter.lastFilterCommand, "sort");
  host.controller->undo->undoManager->undo();
  EXPECT_EQ(host.text(), "c\nb\na\n");

  // The selection's exact bytes, not whole lines; the prompt holds the last command.
  host.select(2, 5);
  filter.filterThroughCommand();
  EXPECT_EQ(host.prompts.textPrompts[1].alert.messageText, "Filter Selection Through Command");
  EXPECT_EQ(host.prompts.textPrompts[1].text, "sort");
  host.prompts.answerText("sort");
  ASSERT_TRUE(MainQueue::runUntil([&] { return host.focused == 2; }, 60s));
  EXPECT_EQ(host.text(), "c\na\nb\n\n");

  // Blank commands do nothing and are not remembered.
  filter.filterThroughCommand();
  host.prompts.answerText(" \t ");
  EXPECT_EQ(filter.lastFilterCommand, "sort");
  // Lets work that is already queued run before the check, so that an unwanted completion would
  // show up in the focus count.
  MainQueue::drain();
  EXPECT_EQ(host.focused, 2);
}

TEST_F(DocumentToolsTest, CommandOutcomesThatAreNotApplied) {
  // One command and what must come of it. With a `message` the document keeps its text and the
  // alert shows `detail`; without one the output is applied.
  struct Case {
    std::string command;
    std::optional<std::string> message;  // nothing: the output replaces the document
    std::string detail;
    std::string text;
    // Only the command that never ends gets a short time-out.
    double timeoutSeconds = ShellRunner::kTimeoutSeconds;
  };
  const std::string original = "keep\n";
  // A non-zero exit counts as a failure when the command wrote nothing to standard output; "echo
  // partial; exit 2" is applied in spite of its status. The detail is the error output, or "No
  // output." without any. An empty result with exit 0 is a valid one and empties the document.
  const std::vector<Case> cases = {
      {"echo boom >&2; exit 1", "Command failed (exit 1)", "boom\n", original},
      {"exit 3", "Command failed (exit 3)", "No output.", original},
      {"head -c 6000000 /dev/zero | tr '\\0' a", "Command output too large",
       "Command output was truncated (over 5 MB); not applied to avoid data loss.", original},
      {"sleep 30", "Command timed out", "The command did not finish; its output was not applied.", original, 0.5},
      {"echo partial; exit 2", std::nullopt, "", "partial\n"},
      {"true", std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    filter.timeoutSeconds = c.timeoutSeconds;
    openFile("outcome.txt", original);
    host.prompts.alerts.clear();
    // The focus count grows over the cases, so completion is recognised by a rise above this value
    // and not by a fixed number.
    const int focused = host.focused;
    // Calls the step behind the prompt directly. The range covers all 5 bytes of the document, and
    // the stamp is taken from the controller in its present state, so it still holds.
    filter.runFilterCommand(c.command, ByteRange{0, 5}, DocumentEditStamp::of(host.controller));
    ASSERT_TRUE(MainQueue::runUntil([&] { return !host.prompts.alerts.empty() || host.focused > focused; }, 60s));
    if (c.message) {
      ASSERT_EQ(host.prompts.alerts.size(), 1u);
      EXPECT_EQ(host.prompts.alerts[0].messageText, *c.message);
      EXPECT_EQ(host.prompts.alerts[0].informativeText, c.detail);
    }
    EXPECT_EQ(host.text(), c.text);
  }
}

TEST_F(DocumentToolsTest, FilterKeepsBytesRunsInTheDocumentFolderAndDropsStaleResults) {
  openFile("latin1.txt", "caf\xE9\n");
  filter.runFilterCommand("cat; pwd", ByteRange{0, 5}, DocumentEditStamp::of(host.controller));
  ASSERT_TRUE(MainQueue::runUntil([&] { return host.focused == 1; }, 60s));
  // The output of cat returns the byte 0xE9 as it was, and pwd shows the folder of the file. The
  // path is made canonical because a temporary folder may be reached through a symbolic link.
  EXPECT_EQ(host.text(), "caf\xE9\n" + fs::canonical(dir.path()).string() + "\n");

  // Typing while the command runs: its completion beeps and changes nothing.
  const std::string before = host.text();
  filter.runFilterCommand("sort", ByteRange{0, 5}, DocumentEditStamp::of(host.controller));
  // Typed before the queue is pumped again, so the command's completion cannot be handled first,
  // however quickly the command ends.
  host.controller->replace(ByteRange{0, 0}, "x", "Typing");
  ASSERT_TRUE(MainQueue::runUntil([&] { return host.prompts.beeps == 1; }, 60s));
  EXPECT_EQ(host.text(), "x" + before);

  // A stamp that no longer holds runs nothing.
  const auto stale = DocumentEditStamp::of(host.controller);
  host.controller->replace(ByteRange{0, 1}, "", "Delete");
  filter.runFilterCommand("sort", ByteRange{0, 5}, stale);
  // Checked without pumping: a stale stamp is refused within the call, before a command is
  // started.
  EXPECT_EQ(host.prompts.beeps, 2);
}

TEST_F(DocumentToolsTest, FilterRefusesWhatItCannotPipe) {
  // Only the text lens filters.
  openFile("a.txt", "abc\n");
  host.textLens = false;
  filter.filterThroughCommand();
  EXPECT_TRUE(host.prompts.textPrompts.empty());
  host.textLens = true;

  // Over 50 MB, whole or selected.
  const fs::path big = dir / "big.txt";
  writeFile(big, "");
  // Grows the empty file to one byte over the limit without writing its content from here.
  fs::resize_file(big, uintmax_t(FilterFlow::kInputLimit) + 1);
  host.open(big);
  // The document was just opened and has no selection, so this is the refusal for the whole
  // document; the next call is the one for a selection. Both come before a command is asked for.
  filter.filterThroughCommand();
  host.select(0, FilterFlow::kInputLimit + 1);
  filter.filterThroughCommand();
  ASSERT_EQ(host.prompts.alerts.size(), 2u);
  EXPECT_EQ(host.prompts.alerts[0].messageText, "Document too large to filter whole");
  EXPECT_EQ(host.prompts.alerts[1].messageText, "Selection too large to filter");
  EXPECT_TRUE(host.prompts.textPrompts.empty());

  // Bytes that cannot be read: nothing runs.
  auto probe = std::make_shared<ReadProbe>();
  host.url.reset();
  host.install(openProbed(toBytes("0123456789\n"), probe));
  // Set after the document is open, since building the index needs the bytes. From offset 4 on
  // reads then fail, so the 11 bytes that the command should get cannot be complete.
  probe->failFrom = 4;
  filter.runFilterCommand("sort", ByteRange{0, 11}, DocumentEditStamp::of(host.controller));
  ASSERT_TRUE(MainQueue::runUntil([&] { return host.prompts.alerts.size() == 3; }, 60s));
  EXPECT_EQ(host.prompts.alerts[2].messageText, "Couldn’t read the complete selection");
}

// The bytes for the command are read on the pool, with the progress banner: a second filter while
// they are read is refused with a beep, and Cancel runs no command.
TEST_F(DocumentToolsTest, AFiltersBytesAreReadOnThePoolAndCancelRunsNoCommand) {
  const HeldDocument held = installHeld("held.log", std::string(300'000, 'x'));
  filter.progressDelay = 0ms;
  held.holding->store(true);
  // From past the first 64 KiB, where the document's reads wait at the gate.
  filter.runFilterCommand("touch ran", ByteRange{100'000, 300'000}, DocumentEditStamp::of(host.controller));
  held.gate->waitUntilEntered();
  ASSERT_TRUE(MainQueue::runUntil([&] { return host.cancelRun != nullptr; }, 60s));
  EXPECT_EQ(host.progress[0], "Filtering “held.log”…");
  // The first filter is still held at the gate, so this one meets a run that is reading. The
  // refusal is immediate, although its own range lies before the held part.
  filter.runFilterCommand("touch ran", ByteRange{0, 10}, DocumentEditStamp::of(host.controller));
  EXPECT_EQ(host.prompts.beeps, 1);
  host.cancelRun();
  held.holding->store(false);
  held.gate->open();
  ASSERT_TRUE(MainQueue::runUntil([&] { return !filter.isReading(); }, 60s));
  EXPECT_GE(host.progressHidden, 1);
  EXPECT_TRUE(host.prompts.alerts.empty());
  // Commands run in the folder of the document, which is `dir` here, so a command that had been
  // started would have left its file in this place.
  EXPECT_FALSE(fs::exists(dir / "ran"));
  EXPECT_EQ(host.text(), std::string(300'000, 'x'));
}

TEST_F(DocumentToolsTest, SelectedLinesAndDocumentFolder) {
  openFile("lines.txt", "aa\nbb\ncc");
  struct Case {
    int64_t from, to;
    std::optional<ByteRange> lines;
  };
  // The lines start at 0, 3 and 6, and the text is 8 bytes long. A start moves back to the
  // beginning of its line; an end moves past the next line feed unless it already follows one, or
  // stops at 8 where there is none.
  const std::vector<Case> cases = {
      {1, 1, std::nullopt},     // a caret
      {1, 4, ByteRange{0, 6}},  // from inside line 1 to inside line 2
      {0, 3, ByteRange{0, 3}},  // ends at the start of line 2: line 2 left out
      {4, 8, ByteRange{3, 8}},  // the last line without a final line break
  };
  for (const auto& c : cases) {
    host.select(c.from, c.to);
    EXPECT_EQ(DocumentTools::selectedLineByteRange(*host.buffer, *host.controller), c.lines) << c.from << "-" << c.to;
  }
  EXPECT_EQ(DocumentTools::documentDirectory(dir / "lines.txt"), dir.path());
  // A document without a file has no folder, so HOME takes its place. Changing the variable here
  // shows that it is read at the time of the call.
  environment.set("HOME", "/home/someone");
  EXPECT_EQ(DocumentTools::documentDirectory(std::nullopt), fs::path("/home/someone"));
}

// ---- Schema validation and export ----

TEST_F(DocumentToolsTest, SchemaViolationMessages) {
  // Builds a result with `count` violations at /0, /1 and so on, so the last entry listed in an
  // alert tells where the list was cut.
  auto violations = [](size_t count) {
    SchemaValidation result;
    for (size_t i = 0; i < count; ++i) result.diagnostics.push_back({"/" + std::to_string(i), "bad"});
    return result;
  };
  const AlertRequest one = SchemaExportFlow::validationAlert(violations(1), "s.json");
  EXPECT_EQ(one.messageText, "1 schema violation");
  EXPECT_EQ(one.informativeText, "• /0: bad");
  EXPECT_EQ(SchemaExportFlow::validationAlert(violations(2), "s.json").messageText, "2 schema violations");
  // Twelve is the longest list shown in full. With thirteen the first twelve stay, up to /11, and
  // the rest is given as a number.
  const AlertRequest twelve = SchemaExportFlow::validationAlert(violations(12), "s.json");
  EXPECT_EQ(twelve.messageText, "12 schema violations");
  EXPECT_TRUE(twelve.informativeText.ends_with("• /11: bad"));
  const AlertRequest thirteen = SchemaExportFlow::validationAlert(violations(13), "s.json");
  EXPECT_EQ(thirteen.messageText, "13 schema violations");
  EXPECT_TRUE(thirteen.informativeText.ends_with("• /11: bad\n… and 1 more.")) << thirteen.informativeText;
  // Twelve violations and the closing line make 13 lines, which are separated by 12 line feeds.
  EXPECT_EQ(std::count(thirteen.informativeText.begin(), thirteen.informativeText.end(), '\n'), 12);

  // A check a limit stopped is never shown as valid; what was found before it is listed.
  SchemaValidation stopped;
  stopped.stoppedEarly = SchemaDiagnostic{"/items/3", "pattern /^(a+)+$/ ran out of time"};
  const AlertRequest cut = SchemaExportFlow::validationAlert(stopped, "s.json");
  EXPECT_EQ(cut.style, AlertRequest::Style::warning);
  EXPECT_EQ(cut.messageText, "Validation stopped early");
  EXPECT_EQ(cut.informativeText,
            "Stopped at /items/3: pattern /^(a+)+$/ ran out of time. The rest of the document was not checked.");
  // Now both parts are present. The heading gives the full count of 13, although the list below it
  // is cut at twelve as usual.
  stopped.diagnostics = violations(13).diagnostics;
  const AlertRequest cutAfterViolations = SchemaExportFlow::validationAlert(stopped, "s.json");
  EXPECT_EQ(cutAfterViolations.messageText, "Validation stopped early");
  EXPECT_TRUE(cutAfterViolations.informativeText.find("\n\n13 schema violations found before that:\n• /0: bad\n") !=
              std::string::npos)
      << cutAfterViolations.informativeText;
  EXPECT_TRUE(cutAfterViolations.informativeText.ends_with("… and 1 more."));
}

TEST_F(DocumentToolsTest, ValidatesTheDocumentAgainstAChosenSchema) {
  writeFile(dir / "empty.json", "{}");
  writeFile(dir / "object.json", R"({"type": "object", "required": ["a"]})");
  writeFile(dir / "broken.json", "{");
  writeFile(dir / "pattern.json", R"({"items": {"pattern": "^(a+)+$"}})");
  struct Case {
    std::string document;
    fs::path schema;
    std::string message;
    std::string detail;
  };
  // An empty `detail` means that the text is not checked. In the last row 28 letters followed by
  // "!" make the nested repetition try an exponential number of splits before it can fail. The
  // second item, "b", does not match the pattern either but is not reported, because the check
  // ends at the first time-out.
  const std::vector<Case> cases = {
      {"42", dir / "empty.json", "Valid ✓", "The document satisfies “empty.json”."},
      {"{\"b\": 1}", dir / "object.json", "1 schema violation", ""},
      {"{\"a\": ", dir / "empty.json", "Couldn’t validate", "The document or schema isn’t valid JSON."},
      {"", dir / "empty.json", "Couldn’t validate", "The document or schema isn’t valid JSON."},
      {"1", dir / "broken.json", "Couldn’t validate", "The document or schema isn’t valid JSON."},
      {"1", dir / "missing.json", "Couldn’t validate",
       "The schema “missing.json” could not be read (No such file or directory)."},
      {"[\"" + std::string(28, 'a') + "!\", \"b\"]", dir / "pattern.json", "Validation stopped early",
       "Stopped at /0: pattern /^(a+)+$/ ran out of time. The rest of the document was not checked."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document + " against " + c.schema.filename().string());
    openFile("doc.json", c.document);
    host.prompts.alerts.clear();
    schema.validateAgainstSchema();
    // The panels add up over the cases, so the one for this case is the last.
    ASSERT_EQ(host.prompts.openPanels.back().message, "Choose a JSON Schema to validate this document against.");
    host.prompts.answerOpenPanel(c.schema);
    ASSERT_TRUE(MainQueue::runUntil([&] { return !schema.isRunning(); }, 60s));
    ASSERT_EQ(host.prompts.alerts.size(), 1u);
    EXPECT_EQ(host.prompts.alerts[0].messageText, c.message);
    if (!c.detail.empty()) {
      EXPECT_EQ(host.prompts.alerts[0].informativeText, c.detail);
    }
  }
  EXPECT_TRUE(host.prompts.readQuestions.empty()) << "the bound replaces the question";
}

TEST_F(DocumentToolsTest, ValidationRefusesWhatItCannotHoldAndStopsWhenCancelled) {
  // A document over the bound is refused before anything is read or a schema is asked for.
  const fs::path sparse = dir / "huge.json";
  writeFile(sparse, "");
  fs::resize_file(sparse, uint64_t(SchemaExportFlow::kMaxValidationBytes) + 1);
  host.open(sparse);
  schema.validateAgainstSchema();
  EXPECT_TRUE(host.prompts.openPanels.empty());
  ASSERT_EQ(host.prompts.alerts.size(), 1u);
  EXPECT_EQ(host.prompts.alerts[0].messageText, "Couldn’t validate");
  // Sizes are decimal megabytes with one digit after the point, dropped when it is zero, as in
  // "300 MB" below. One byte over the limit rounds to the same figure as the limit, so both
  // numbers in this message read alike.
  EXPECT_EQ(host.prompts.alerts[0].informativeText,
            "The document is 268.4 MB. Quarn validates at most 268.4 MB of JSON against a schema.");
  EXPECT_EQ(SchemaExportFlow::tooLargeMessage(300'000'000),
            "The document is 300 MB. Quarn validates at most 268.4 MB of JSON against a schema.");

  writeFile(dir / "empty.json", "{}");
  const FormatRun plain;
  // The limit also holds inside validate(), which is called here without the flow and its panel.
  // The same reader, shrunk to 4096, is then accepted, so the size alone causes the refusal.
  StretchableReader stretched("[]", SchemaExportFlow::kMaxValidationBytes + 1);
  EXPECT_EQ(SchemaExportFlow::validate(stretched, dir / "empty.json", plain)->informativeText,
            SchemaExportFlow::tooLargeMessage(SchemaExportFlow::kMaxValidationBytes + 1));
  stretched.count = 4096;
  EXPECT_EQ(SchemaExportFlow::validate(stretched, dir / "empty.json", plain)->messageText, "Valid ✓");

  // Allocation failure ends in an alert, not in the end of the program.
  ScriptedReader starved(toBytes("[1, 2]"), INT64_MAX, [](int64_t) -> std::optional<int64_t> {
    throw std::bad_alloc();
  });
  const auto outOfMemory = SchemaExportFlow::validate(starved, dir / "empty.json", plain);
  ASSERT_TRUE(outOfMemory);
  EXPECT_EQ(outOfMemory->messageText, "Couldn’t validate");
  EXPECT_EQ(outOfMemory->informativeText, "There was not enough memory to validate this document.");

  // Cancel while the document is read: the banner goes and nothing is shown.
  const HeldDocument held = installHeld("held.json", "[" + std::string(200'000, ' ') + "1]");
  host.prompts.alerts.clear();
  schema.progressDelay = 0ms;
  held.holding->store(true);
  schema.validateAgainstSchema();
  host.prompts.answerOpenPanel(dir / "empty.json");
  held.gate->waitUntilEntered();
  ASSERT_TRUE(MainQueue::runUntil([&] { return host.cancelRun != nullptr; }, 60s));
  EXPECT_EQ(host.progress[0], "Validating “held.json”…");
  // Cancelled while the read is still held, so the validation cannot end first and show its
  // verdict.
  host.cancelRun();
  held.gate->open();
  ASSERT_TRUE(MainQueue::runUntil([&] { return !schema.isRunning(); }, 60s));
  EXPECT_GE(host.progressHidden, 1);
  EXPECT_TRUE(host.prompts.alerts.empty());
}

TEST_F(DocumentToolsTest, ExportsTheSelectedBytes) {
  // Only the last extension is dropped, so archive.tar.gz keeps its ".tar", and the proposed name
  // has no extension of its own.
  EXPECT_EQ(SchemaExportFlow::exportName(fs::path("/d/server.log")), "server-excerpt");
  EXPECT_EQ(SchemaExportFlow::exportName(fs::path("/d/archive.tar.gz")), "archive.tar-excerpt");
  EXPECT_EQ(SchemaExportFlow::exportName(std::nullopt), "selection-excerpt");
  const auto waitForExport = [&] { ASSERT_TRUE(MainQueue::runUntil([&] { return !schema.isRunning(); }, 60s)); };

  openFile("server.log", "one\ntw\xE9\nthree\n");
  // With a caret there is nothing to export, and the user is not asked for a target.
  host.select(2, 2);
  schema.exportSelectionToFile();
  EXPECT_TRUE(host.prompts.savePanels.empty());

  // The first line takes bytes 0 to 4, so 4 to 8 is the second line with its line feed. Its byte
  // 0xE9 must reach the file as it is.
  host.select(4, 8);
  schema.exportSelectionToFile();
  ASSERT_EQ(host.prompts.savePanels.size(), 1u);
  EXPECT_EQ(host.prompts.savePanels[0].proposedName, "server-excerpt");
  host.prompts.answerSavePanel(dir / "part.log");
  waitForExport();
  EXPECT_EQ(readFile(dir / "part.log"), "tw\xE9\n");
  EXPECT_TRUE(host.prompts.alerts.empty());

  schema.exportSelectionToFile();
  // The selection is still the one from above. The folder does not exist, so writing fails, and
  // the alert names the chosen file. The reason is not pinned, just required to be there.
  host.prompts.answerSavePanel(dir / "no-such-folder" / "part.log");
  waitForExport();
  ASSERT_EQ(host.prompts.alerts.size(), 1u);
  EXPECT_EQ(host.prompts.alerts[0].messageText, "Could not export “part.log”");
  EXPECT_FALSE(host.prompts.alerts[0].informativeText.empty());
}

TEST_F(DocumentToolsTest, AnExportRunsOnThePoolAndACancelledOneLeavesTheTargetAlone) {
  const HeldDocument held = installHeld("held.log", std::string(300'000, 'x'));
  // The target already exists with other content, so the check at the end can tell an untouched
  // file from one that was emptied or partly written.
  writeFile(dir / "kept.log", "old");
  schema.progressDelay = 0ms;
  host.select(0, 300'000);
  held.holding->store(true);
  schema.exportSelectionToFile();
  host.prompts.answerSavePanel(dir / "kept.log");
  held.gate->waitUntilEntered();
  ASSERT_TRUE(MainQueue::runUntil([&] { return host.cancelRun != nullptr; }, 60s));
  EXPECT_EQ(host.progress[0], "Exporting “held.log”…");
  // A second export while one runs is refused with a beep.
  schema.exportSelectionToFile();
  host.prompts.answerSavePanel(dir / "other.log");
  EXPECT_EQ(host.prompts.beeps, 1);
  host.cancelRun();
  held.gate->open();
  ASSERT_TRUE(MainQueue::runUntil([&] { return !schema.isRunning(); }, 60s));
  EXPECT_TRUE(host.prompts.alerts.empty());
  EXPECT_EQ(readFile(dir / "kept.log"), "old");
  EXPECT_FALSE(fs::exists(dir / "other.log"));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  // The document itself was never written to disk, so kept.log is the single entry expected.
  // Anything more would be left over from the cancelled export or come from the refused one.
  EXPECT_EQ(entries, 1u) << "no staging file is left beside the target";
}

// ---- Copies ----

// Copy and Cut read the selections on the pool, the window free meanwhile, with the progress banner:
// the clipboard gets every selection, joined by line feeds, once all is read; a Cut then deletes
// them as one step. Cancel settles at once and copies nothing, even once the read ends.
TEST_F(DocumentToolsTest, ACopyIsReadOnThePoolAndLandsWholeOrNotAtAll) {
  const std::string text = std::string(150'000, 'a') + "\n" + std::string(150'000, 'b') + "\n";
  copies.progressDelay = 0ms;
  // Two selections, the second across the held reads.
  const int64_t secondStart = 140'000;
  const int64_t secondEnd = int64_t(text.size()) - 1;
  // The second selection is 10,000 letters "a", a line feed and 150,000 letters "b", so the
  // clipboard should receive 10 + 1 + 160,001 = 160,012 bytes.
  const std::string expected =
      text.substr(10, 10) + "\n" + text.substr(size_t(secondStart), size_t(secondEnd - secondStart));

  struct Case {
    const char* name;
    bool cut;
    bool cancelled;
  };
  for (const Case& c : {Case{"copy", false, false}, Case{"cancelled", false, true}, Case{"cut", true, false}}) {
    SCOPED_TRACE(c.name);
    const HeldDocument held = installHeld("held.log", text);
    // The selections are handed over in reverse. The expected text has them in document order, so
    // the order in which they were made does not matter.
    host.controller->setSelections({Selection{secondStart, secondEnd}, Selection{10, 20}});
    pasteboard.contents.reset();
    host.progress.clear();
    host.cancelRun = nullptr;
    bool settled = false;
    held.holding->store(true);
    copies.copy(c.cut, [&] { settled = true; });
    held.gate->waitUntilEntered();
    ASSERT_TRUE(MainQueue::runUntil([&] { return host.cancelRun != nullptr; }, 60s));
    EXPECT_EQ(host.progress[0], "Copying “held.log”…");
    EXPECT_FALSE(settled);
    // While a read is held, nothing may be on the clipboard yet, not even the first selection,
    // which lies before the held part.
    EXPECT_FALSE(pasteboard.contents);
    if (c.cancelled) {
      host.cancelRun();
      // Checked before the gate opens: the callback runs within the cancel call and does not wait
      // for the blocked read to return.
      EXPECT_TRUE(settled);
    }
    held.holding->store(false);
    held.gate->open();
    ASSERT_TRUE(MainQueue::runUntil([&] { return !copies.isRunning(); }, 60s));
    EXPECT_TRUE(settled);
    EXPECT_TRUE(host.prompts.alerts.empty());
    if (c.cancelled) {
      // Looked at once the flow is idle, after the read has ended, so bytes that arrive late are
      // covered too.
      EXPECT_FALSE(pasteboard.contents);
      continue;
    }
    ASSERT_TRUE(pasteboard.contents);
    EXPECT_TRUE(*pasteboard.contents == expected) << pasteboard.contents->size();
    if (c.cut) {
      // Both ranges are gone: bytes 0 to 10, 20 to 140,000 and the last line feed remain, 139,991
      // of 300,002 bytes.
      EXPECT_EQ(host.text(), text.substr(0, 10) + text.substr(20, size_t(secondStart) - 20) + "\n");
      EXPECT_EQ(host.undoName(), "Cut");
    } else {
      EXPECT_EQ(host.text(), text);
    }
  }
}

// What a copy refuses, says, or leaves alone: a selection beyond the limit is refused before
// anything is read; one that cannot be read whole copies nothing and says so; a Cut whose document
// was edited while it read copies and deletes nothing of the document, with the beep.
TEST_F(DocumentToolsTest, ACopyRefusesWhatItCannotCopyWhole) {
  const std::string text = std::string(100'000, 'x') + "\n";
  auto failing = std::make_shared<std::atomic<bool>>(false);
  auto provider = std::make_shared<ScriptedProvider>(toBytes(text), [failing](UByteRange in, Bytes honest) {
    return failing->load() && in.upper > 70'000 ? Bytes() : honest;
  });
  host.url = dir / "data.txt";
  host.install(openIndexed(provider));
  int settles = 0;
  // Runs a copy or a cut to its end. `settles` counts the callbacks, which must come exactly once
  // for each call, whether it succeeds or not.
  const auto copy = [&](bool cut) {
    copies.copy(cut, [&] { ++settles; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return !copies.isRunning(); }, 60s));
  };

  host.select(0, 100'000);
  // One byte less than the selection. The count of reads taken next shows that the size is checked
  // before any byte is fetched.
  copies.limit = 99'999;
  const int readsBefore = provider->reads();
  copy(false);
  EXPECT_EQ(settles, 1);
  ASSERT_EQ(host.prompts.alerts.size(), 1u);
  EXPECT_EQ(host.prompts.alerts[0].messageText, SelectionClipboard::kTooLargeMessage);
  EXPECT_EQ(provider->reads(), readsBefore);

  copies.limit = SelectionClipboard::kMaxCopyBytes;
  failing->store(true);
  // A cut, so the failed read must keep the clipboard empty and also keep the selected text from
  // being deleted.
  copy(true);
  EXPECT_EQ(settles, 2);
  ASSERT_EQ(host.prompts.alerts.size(), 2u);
  EXPECT_EQ(host.prompts.alerts[1].messageText, SelectionClipboard::kUnreadableMessage);
  EXPECT_FALSE(pasteboard.contents);
  failing->store(false);
  EXPECT_EQ(host.text(), text);

  Gate gate;
  auto holding = std::make_shared<std::atomic<bool>>(true);
  // The gate is a local variable held by reference, while the host keeps the provider until the
  // fixture is destroyed. Reads made after this test body must therefore find `holding` false, so
  // that they do not touch the gate.
  auto heldProvider = std::make_shared<ScriptedProvider>(toBytes(text), [&gate, holding](UByteRange, Bytes honest) {
    if (holding->load()) gate.pass();
    return honest;
  });
  // Here every read is held, not just those past 64 KiB. Opening the document with the flag set
  // would wait for a gate that this thread has not opened yet.
  holding->store(false);
  host.install(openIndexed(heldProvider));
  host.select(0, 50'000);
  holding->store(true);
  copies.copy(true, [&] { ++settles; });
  gate.waitUntilEntered();
  // Cleared before the edit, because a read made by this thread would otherwise wait at a gate
  // that this same thread has to open.
  holding->store(false);
  // The edit changes the last letter, far outside the selection of 0 to 50,000. Any change to the
  // document since the start makes the cut stale, not just one within the selected range.
  host.controller->replace(ByteRange{99'999, 100'000}, "y", "Typing");
  gate.open();
  ASSERT_TRUE(MainQueue::runUntil([&] { return !copies.isRunning(); }, 60s));
  EXPECT_EQ(settles, 3);
  EXPECT_EQ(host.prompts.beeps, 1);
  EXPECT_EQ(host.text(), std::string(99'999, 'x') + "y\n");
}

}  // namespace
