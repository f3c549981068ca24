// The assistant's context of a window's real document, and the panel's refresh once the caret
// rests, against a host that records what the flow asked of it.
#include "App/AssistantContextFlow.h"

#include <gtest/gtest.h>

#include <thread>

#include "Editing/EditController.h"
#include "Editing/EditingPreferences.h"
#include "platform/Dispatch.h"
#include "support/TestBuffers.h"

using namespace quarn;
using namespace std::chrono_literals;

namespace {

// Answers from plain fields that a test changes between calls, so one host can stand for a window
// with or without a document, node, file or project.
struct WindowHost final : AssistantContextHost {
  std::shared_ptr<PieceTableBuffer> document() const override { return buffer; }
  std::shared_ptr<EditController> documentEditController() const override { return controller; }
  int64_t viewTopLine() const override { return top; }
  std::optional<ByteRange> enclosingNode(int64_t offset) const override {
    nodeAskedAt.push_back(offset);
    return node;
  }
  std::optional<std::filesystem::path> documentFile() const override { return file; }
  std::optional<std::vector<std::filesystem::path>> openFiles() const override { return open; }
  uint64_t windowNumber() const override { return 7; }
  bool isDocumentClosed() const override { return closed; }
  bool isAssistantPanelVisible() const override { return panelVisible; }
  void refreshAssistantPanel() override { ++refreshes; }

  std::shared_ptr<PieceTableBuffer> buffer;
  std::shared_ptr<EditController> controller;
  int64_t top = 0;
  std::optional<ByteRange> node;
  // Mutable because enclosingNode is const; it holds each offset asked for, in order, which also
  // shows when no question was asked.
  mutable std::vector<int64_t> nodeAskedAt;
  std::optional<std::filesystem::path> file;
  std::optional<std::vector<std::filesystem::path>> open;
  bool closed = false;
  bool panelVisible = true;
  int refreshes = 0;
};

std::string textOf(const ContextChunk& chunk) { return std::string(chunk.bytes.begin(), chunk.bytes.end()); }

// An empty string stands for a context without a project chunk, so a test can expect its absence
// with a plain comparison.
std::string projectOf(const ChatContext& context) {
  for (const ContextChunk& chunk : context.chunks)
    if (chunk.label == "Project") return textOf(chunk);
  return "";
}

// Runs the queue for the whole duration instead of stopping at the first event, because the tests
// must also see that no further refresh comes. The short sleep keeps the loop from spinning.
void runMainQueueFor(std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < until) {
    MainQueue::drain();
    std::this_thread::sleep_for(5ms);
  }
}

}  // namespace

TEST(AssistantContextFlowTest, TheSelectionOrTheNodeAroundTheCaretThenTheFileAndTheOpenFiles) {
  WindowHost host;
  AssistantContextFlow flow(host);
  EXPECT_EQ(flow.assemble(12288), ChatContext{}) << "no document";

  host.buffer = test::openIndexed("alpha beta gamma\nsecond line\n");
  host.controller = EditController::create(host.buffer, std::make_shared<StaticEditingPreferences>());
  host.file = "/work/notes.txt";
  host.open = std::vector<std::filesystem::path>{"/work/a.json", "/work/notes.txt"};
  // The first line takes 17 bytes with its newline, and "second line" is 11 long, so the node runs
  // from 17 to 28 and leaves the last newline out.
  host.node = ByteRange{17, 28};

  host.controller->select({6, 10});
  ChatContext context = flow.assemble(12288);
  ASSERT_FALSE(context.chunks.empty());
  EXPECT_EQ(context.chunks[0].label, "Selection");
  EXPECT_EQ(textOf(context.chunks[0]), "beta");
  EXPECT_TRUE(host.nodeAskedAt.empty()) << "a selection asks for no node";
  EXPECT_EQ(context.documentLabel, "/work/notes.txt");
  EXPECT_EQ(projectOf(context), "Active file: /work/notes.txt (Text)\nOpen files:\n- /work/a.json\n- /work/notes.txt");

  // An empty selection is a caret, here three bytes into the second line; the single entry
  // expected below shows that the node is asked for once, at that offset.
  host.controller->select({20, 20});
  context = flow.assemble(12288);
  EXPECT_EQ(host.nodeAskedAt, std::vector<int64_t>{20});
  EXPECT_EQ(context.chunks[0].label, "Enclosing node");
  EXPECT_EQ(textOf(context.chunks[0]), "second line");

  // Without a node the lines from the view's top are the context.
  host.node.reset();
  // Lines count from zero, so this is the second one. Its text comes with the newline that the
  // node's range left out.
  host.top = 1;
  EXPECT_EQ(textOf(flow.assemble(12288).chunks[0]), "second line\n");

  // A window on its own lists its own file; an untitled one is labelled by the window's number.
  host.open.reset();
  EXPECT_EQ(projectOf(flow.assemble(12288)), "Active file: /work/notes.txt (Text)\nOpen files:\n- /work/notes.txt");
  // With neither a file nor a list of open files there is nothing to tell about a project, so that
  // chunk is missing altogether.
  host.file.reset();
  context = flow.assemble(12288);
  EXPECT_EQ(context.documentLabel, "an untitled document (#7)");
  EXPECT_EQ(projectOf(context), "");
}

TEST(AssistantContextFlowTest, ThePanelIsRefreshedOnceRequestsRestAndOnlyWhileItShowsAndTheWindowLives) {
  // The main queue is shared by the whole process; blocks left by earlier tests run now, before
  // anything is counted.
  MainQueue::drain();
  WindowHost host;
  host.panelVisible = false;
  {
    AssistantContextFlow flow(host);
    flow.scheduleRefresh();
    runMainQueueFor(AssistantContextFlow::kRefreshDelay + 100ms);
    EXPECT_EQ(host.refreshes, 0) << "a hidden panel";

    host.panelVisible = true;
    for (int i = 0; i < 5; ++i) flow.scheduleRefresh();
    runMainQueueFor(AssistantContextFlow::kRefreshDelay + 100ms);
    EXPECT_EQ(host.refreshes, 1) << "requests within the delay refresh once";

    flow.scheduleRefresh();
    // The window closes after the request was made, so its state has to be looked at when the
    // refresh is due, not only when it is asked for.
    host.closed = true;
    runMainQueueFor(AssistantContextFlow::kRefreshDelay + 100ms);
    EXPECT_EQ(host.refreshes, 1) << "the window closed before the refresh was due";

    // Open and visible again, so only the end of the flow can stop this last refresh.
    host.closed = false;
    flow.scheduleRefresh();
  }
  // The host outlives the flow, so a refresh that still came would be counted here.
  runMainQueueFor(AssistantContextFlow::kRefreshDelay + 100ms);
  EXPECT_EQ(host.refreshes, 1) << "the flow was gone before the refresh was due";
}
