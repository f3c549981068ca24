// Go to Line against a real document whose line index is held back part-way: the request waits for
// the line, shows it once known and puts the caret there once the document takes edits; what the
// user does meanwhile can give it up.
#include "App/GoToLineFlow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Model/LineIndex.h"
#include "Model/PieceTableBuffer.h"
#include "support/Gate.h"
#include "support/TestProviders.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// The window as the flow sees it: the document it shows, where its view stands, whether the
// caret can be placed, and what the flow asked of it.
struct WindowHost final : GoToLineHost {
  std::shared_ptr<PieceTableBuffer> shownDocument() const override { return document; }
  int64_t viewTop() const override { return top; }
  void showLine(int64_t line) override {
    // The move shows up in viewTop() afterwards, as it would in a window that scrolled. A test
    // that writes top directly plays the user's own scroll instead.
    shown.push_back(line);
    top = line;
  }
  bool canPlaceCaret() const override { return editable; }
  void placeCaret(int64_t line) override { carets.push_back(line); }
  void showGoingToLine(std::optional<int64_t> line) override { going = line; }

  std::shared_ptr<PieceTableBuffer> document;
  int64_t top = 0;
  bool editable = false;
  // Both vectors keep each call in order, so comparing them whole also catches a line shown or a
  // caret placed twice.
  std::vector<int64_t> shown;
  std::vector<int64_t> carets;
  std::optional<int64_t> going;
};

std::string numberedLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

// 3,000 lines whose index stops at byte 8,192 until the gate opens.
struct HeldDocument {
  HeldDocument() {
    const std::string content = numberedLines(3000);
    // The callback keeps this pointer, so a HeldDocument must stay where it was built.
    auto provider = std::make_shared<ScriptedProvider>(Bytes(content.begin(), content.end()), [this](UByteRange r, Bytes b) {
      if (r.lower >= 8192) gate.pass();
      return b;
    });
    buffer = std::make_shared<PieceTableBuffer>(provider, 1024, scheduler);
    // Waiting until a read has reached the gate gives the tests the same partial index each time.
    // Only then is the work queued on the scheduler run.
    gate.waitUntilEntered();
    scheduler->runAll();
  }
  // The gate opens before the cancel, so that a read still held there can return. After
  // finishIndex() this opens it a second time.
  ~HeldDocument() {
    gate.open();
    buffer->index()->cancel();
  }
  // Indexing goes on in the background, so this polls for at least a minute before failing.
  // Running the scheduler last delivers what the finished index queued there.
  void finishIndex() {
    gate.open();
    for (int i = 0; i < 60'000 && !buffer->isFullyIndexed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(buffer->isFullyIndexed());
    scheduler->runAll();
  }

  // Declared first and so destroyed last, after the buffer whose reads pass through it.
  Gate gate;
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
  std::shared_ptr<PieceTableBuffer> buffer;
};

}  // namespace

TEST(GoToLineFlowTest, ALineTheIndexHasNotReachedIsWaitedForThenTheViewAndTheCaretGoThere) {
  HeldDocument held;
  WindowHost host;
  host.document = held.buffer;
  GoToLineFlow flow(host);
  ASSERT_LT(held.buffer->lineCount(), 2000);

  flow.goToLine(2500);
  EXPECT_EQ(flow.waitingLine(), 2500);
  EXPECT_EQ(host.going, 2500);
  EXPECT_TRUE(host.shown.empty()) << "the view stays until the line is known";
  flow.indexDidProgress();
  EXPECT_TRUE(host.shown.empty());

  // The index is complete; the editor takes edits only once it has been told.
  held.finishIndex();
  // The view moves as soon as the line is known, while the request stays open for the caret. This
  // moves top from 0 to 2500, which the next call must not take for a scroll by the user.
  flow.indexDidProgress();
  EXPECT_EQ(host.shown, (std::vector<int64_t>{2500}));
  EXPECT_TRUE(host.carets.empty());
  EXPECT_EQ(host.going, 2500);
  // Setting the flag tells the flow nothing. It takes another indexDidProgress() for the caret to
  // be placed.
  host.editable = true;
  flow.indexDidProgress();
  EXPECT_EQ(host.shown, (std::vector<int64_t>{2500})) << "shown once";
  EXPECT_EQ(host.carets, (std::vector<int64_t>{2500}));
  EXPECT_EQ(host.going, std::nullopt);
  EXPECT_EQ(flow.waitingLine(), std::nullopt);
}

TEST(GoToLineFlowTest, AKnownLineGoesAtOnceAndALinePastTheEndGoesToTheLastLine) {
  struct Case {
    int64_t asked;
    int64_t line;
  };
  HeldDocument held;
  held.finishIndex();
  // Lines count from 0 here, so 2999 is the last of 3,000, and the empty text after the final
  // newline is no line to go to.
  for (const Case& c : {Case{0, 0}, Case{1234, 1234}, Case{2999, 2999}, Case{95'000'000, 2999}}) {
    WindowHost host;
    host.document = held.buffer;
    host.editable = true;
    GoToLineFlow flow(host);
    flow.goToLine(c.asked);
    EXPECT_EQ(host.shown, (std::vector<int64_t>{c.line})) << c.asked;
    EXPECT_EQ(host.carets, (std::vector<int64_t>{c.line})) << c.asked;
    EXPECT_EQ(host.going, std::nullopt) << c.asked;
    EXPECT_EQ(flow.waitingLine(), std::nullopt) << c.asked;
  }
}

TEST(GoToLineFlowTest, AWaitingRequestIsGivenUpByTheUsersMovesAnotherDocumentOrALaterRequest) {
  struct Case {
    const char* what;
    std::function<void(WindowHost&, GoToLineFlow&)> meanwhile;
    std::vector<int64_t> shown;
    std::vector<int64_t> carets;
  };
  // The scroll moves the view from 0, where it stood at the request, to 40. A null document is
  // enough to stand for another one, since it is no longer the buffer the request was made for.
  const Case cases[] = {
      {"the user scrolled", [](WindowHost& host, GoToLineFlow&) { host.top = 40; }, {}, {}},
      {"another document", [](WindowHost& host, GoToLineFlow&) { host.document = nullptr; }, {}, {}},
      {"another lens", [](WindowHost&, GoToLineFlow& flow) { flow.giveUp(); }, {}, {}},
      {"a later request", [](WindowHost&, GoToLineFlow& flow) { flow.goToLine(2900); }, {2900}, {2900}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeldDocument held;
    WindowHost host;
    host.document = held.buffer;
    GoToLineFlow flow(host);
    flow.goToLine(2500);
    c.meanwhile(host, flow);
    held.finishIndex();
    host.editable = true;
    flow.indexDidProgress();
    EXPECT_EQ(host.shown, c.shown);
    EXPECT_EQ(host.carets, c.carets);
    EXPECT_EQ(host.going, std::nullopt);
    EXPECT_EQ(flow.waitingLine(), std::nullopt);
  }
}

TEST(GoToLineFlowTest, AFailedIndexEndsTheWait) {
  const std::string content = numberedLines(3000);
  // Every read past byte 8,192 fails: the index stops there with an error.
  auto provider = std::make_shared<ScriptedProvider>(Bytes(content.begin(), content.end()),
                                                     [](UByteRange r, Bytes b) { return r.lower >= 8192 ? Bytes{} : b; });
  auto scheduler = std::make_shared<ManualScheduler>();
  auto buffer = std::make_shared<PieceTableBuffer>(provider, 1024, scheduler);
  for (int i = 0; i < 60'000 && !buffer->index()->isFailed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(buffer->index()->isFailed());
  scheduler->runAll();

  WindowHost host;
  host.document = buffer;
  GoToLineFlow flow(host);
  // The index has already failed, so the request must end within this call, with no progress
  // report to help. The view does not fall back to the last line that was indexed.
  flow.goToLine(2500);
  EXPECT_EQ(flow.waitingLine(), std::nullopt);
  EXPECT_EQ(host.going, std::nullopt);
  EXPECT_TRUE(host.shown.empty());
}
