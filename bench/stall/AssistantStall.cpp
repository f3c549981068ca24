// The assistant and the inspector on inputs that used to hold up the window:
// - a streamed reply of 8,000 deltas arriving within a second (7.5 MB and 15 MB, or
//   QUARN_BENCH_BYTES when smaller) in a shown chat panel, until the whole reply is drawn;
// - two replies of 20 MB (or QUARN_BENCH_BYTES) one after the other, in deltas of 100 bytes that
//   a reader thread queues on the main queue in batches as fast as a local service streams them,
//   each until it is drawn: the longest dispatch while it comes ("streaming_ms") and from its end
//   until it shows whole ("completion_ms");
// - one agent round that reads 200 lines of 256 KiB, searches them (64 MiB of line text), reads a
//   workspace file and lists a workspace of 50,000 files;
// - Select All and Copy in a reply of 20 MB (or QUARN_BENCH_BYTES) of Markdown, and in one of a
//   single line of 20 MB, once it is drawn;
// - a question asked after a reply of 20 MB (or QUARN_BENCH_BYTES) through each real client, whose
//   history then holds the reply (the request's body made, the service not reached);
// - the key status and a send while the keyring takes 300 ms to answer (as an unlock prompt does);
// - the inspector asked after each of 20 keystrokes while the document's first bytes take 100 ms
//   to read (as a remote file's do).
// "longest_ms" is the longest the interface thread was away from its event loop (or, for work run
// directly, busy); the target is 50 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "AI/AIAgentSession.h"
#include "AI/AgentToolProvider.h"
#include "AI/AnthropicProvider.h"
#include "AI/OllamaProvider.h"
#include "AI/OpenAIProvider.h"
#include "AI/CachedAIKeyStatus.h"
#include "App/KeyValueSections.h"
#include "Editing/EditController.h"
#include "Editing/EditingPreferences.h"
#include "Storage/InMemoryContentProvider.h"
#include "platform/DefaultsStore.h"
#include "platform/Dispatch.h"
#include "stall/StallProbe.h"
#include "support/BenchBuffers.h"
#include "support/BenchFiles.h"
#include "support/BenchWorkspace.h"
#include "ui/AI/AIChatContentViewController.h"
#include "ui/AI/ChatReplyView.h"
#include "ui/App/MainQueueQtBridge.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowInspector.h"
#include "ui/App/WindowOpening.h"
#include "ui/Markdown/MarkdownTextView.h"
#include "ui/Markdown/MarkdownView.h"
#include "ui/Rendering/EditorView.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

void report(benchmark::State& state, double longest) {
  state.counters["longest_ms"] = longest;
  state.counters["peak_rss_mb"] = double(peakRSSBytes()) / double(1 << 20);
}

// A service that answers what the benchmark makes it say, when it says it.
class ScriptedProvider final : public AIProvider {
 public:
  struct Handle final : AICancellable {
    void cancel() override { cancelled = true; }
    bool cancelled = false;
  };
  AIProviderKind kind() const override { return AIProviderKind::ollama; }
  std::shared_ptr<AICancellable> send(const AIRequest& request, std::function<void(const AIEvent&)> onEvent) override {
    requests.push_back(request);
    sinks.push_back(std::move(onEvent));
    return std::make_shared<Handle>();
  }
  void deliver(const AIEvent& event) { sinks.back()(event); }

  std::vector<AIRequest> requests;
  std::vector<std::function<void(const AIEvent&)>> sinks;
};

struct NoKeys final : AIKeyStatusSource {
  AIKeyStatusReport currentKeyStatus() const override { return {"Ollama (local)", AIKeyStatus::notRequired}; }
};

// Markdown of about a kilobyte: a heading, a paragraph, a list, a code block and a quote.
std::string replyUnit(uint64_t n) {
  const std::string k = std::to_string(n);
  return "## Part " + k + "\n\nA paragraph with *emphasis*, `code` and a [link](https://example.com/" + k +
         ") about item " + k + ". It runs on for a while so that it wraps in the panel, as answers do.\n\n" +
         "- first point of " + k + "\n- second point with **bold** text\n  - nested under " + k + "\n\n```cpp\n" +
         "int value = " + k + ";\nfor (int i = 0; i < 10; ++i) value += i * " + k + ";\n\nreturn value;\n```\n\n" +
         "> A quote about " + k + ", with a little more text after it to fill the line.\n\n";
}

// The chat panel in a shown window, 480 by 900.
AIChatContentViewController* shownPanel(QWidget& window, const std::shared_ptr<AIProvider>& provider) {
  window.resize(480, 900);
  auto* panel = new AIChatContentViewController(provider, nullptr, std::make_shared<NoKeys>(),
                                                JSONFileDefaultsStore::memoryOnly("bench"), nullptr, nullptr, &window);
  panel->resize(480, 900);
  window.show();
  QApplication::processEvents();
  return panel;
}

void BM_AssistantLongReplyStall(benchmark::State& state) {
  const uint64_t fullReply = uint64_t(state.range(0));
  constexpr int kDeltas = 8000;
  const uint64_t replyBytes = std::min(benchBytes(fullReply), fullReply);
  std::string reply;
  for (uint64_t n = 0; reply.size() < replyBytes; ++n) reply += replyUnit(n);
  reply.resize(size_t(replyBytes));
  const size_t deltaBytes = std::max<size_t>(reply.size() / kDeltas, 1);
  MainQueueQtBridge::install();
  double longest = 0, catchUp = 0;
  MarkdownView::LayoutCounts laidOut;
  double handedOut = 0;
  for (auto _ : state) {
    auto provider = std::make_shared<ScriptedProvider>();
    QWidget window;
    AIChatContentViewController* panel = shownPanel(window, provider);
    StallApplication::current().resetLongest();
    const MarkdownView::LayoutCounts laidOutBefore = MarkdownView::layoutCounts();
    double direct = measure([&] {
      panel->input()->setText("Explain");
      panel->sendTapped();
    });
    // Eight deltas every millisecond: the whole reply within about a second.
    size_t next = 0;
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
      for (int k = 0; k < 8 && next < reply.size(); ++k, next += deltaBytes)
        provider->deliver(AIEvent::textDelta(reply.substr(next, deltaBytes)));
      if (next >= reply.size()) {
        feeder.stop();
        provider->deliver(AIEvent::done());
      }
    });
    feeder.start(1);
    spinUntil([&] { return !panel->session().isStreaming(); });
    const auto ended = std::chrono::steady_clock::now();
    auto* view = qobject_cast<ChatReplyView*>(panel->turnViews().back());
    spinUntil([&] { return view && !view->hasWaitingWork(); });
    catchUp = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - ended).count();
    longest = std::max(direct, StallApplication::current().longestDispatchMilliseconds());
    handedOut = double(view->drawnBytes()) / 1e6;
    laidOut = MarkdownView::layoutCounts();
    laidOut.interfaceThread -= laidOutBefore.interfaceThread;
    laidOut.workers -= laidOutBefore.workers;
  }
  report(state, longest);
  state.counters["reply_mb"] = double(reply.size()) / 1e6;
  state.counters["drawn_after_end_ms"] = catchUp;
  // Characters of text laid out, in millions: the reply's once is about reply_mb.
  state.counters["handed_out_mb"] = handedOut;
  state.counters["laid_out_here_m"] = double(laidOut.interfaceThread) / 1e6;
  state.counters["laid_out_workers_m"] = double(laidOut.workers) / 1e6;
}

// Streams `reply` into the panel's last turn in deltas of `deltaBytes`, `perRead` of them to a
// batch, from a thread that queues the batches on the main queue as fast as it can (as a reply read
// from a local service is), then ends it the same way and waits until the reply is drawn whole.
// The longest the interface thread was away from its event loop while the reply came, and from
// its end until it shows whole; for the latter also the most processor time one dispatch took
// there, which a loaded machine does not stretch.
struct Streamed {
  double streaming = 0;
  double completion = 0;
  double completionCpu = 0;
  double drawnAfterEnd = 0;
};
Streamed streamReply(AIChatContentViewController& panel, ScriptedProvider& provider, const std::string& reply,
                     size_t deltaBytes, size_t perRead) {
  StallApplication::current().resetLongest();
  std::atomic<bool> arrived = false;
  std::thread reader([&] {
    for (size_t next = 0; next < reply.size();) {
      std::vector<std::string> batch;
      for (; batch.size() < perRead && next < reply.size(); next += deltaBytes) batch.push_back(reply.substr(next, deltaBytes));
      MainQueue::async([&provider, batch = std::move(batch)] {
        for (const std::string& delta : batch) provider.deliver(AIEvent::textDelta(delta));
      });
    }
    MainQueue::async([&] { arrived = true; });
  });
  spinUntil([&] { return arrived.load(); }, 600'000);
  reader.join();
  Streamed streamed;
  streamed.streaming = StallApplication::current().longestDispatchMilliseconds();
  StallApplication::current().resetLongest();
  const auto ended = std::chrono::steady_clock::now();
  MainQueue::async([&provider] { provider.deliver(AIEvent::done()); });
  auto* view = qobject_cast<ChatReplyView*>(panel.turnViews().back());
  spinUntil([&] { return view && !panel.session().isStreaming() && !view->hasWaitingWork(); },
            600'000);
  streamed.drawnAfterEnd = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - ended).count();
  streamed.completion = StallApplication::current().longestDispatchMilliseconds();
  streamed.completionCpu = StallApplication::current().mostDispatchCpuMilliseconds();
  return streamed;
}

void BM_AssistantTwoLongRepliesCompletion(benchmark::State& state) {
  const uint64_t replyBytes = std::min<uint64_t>(benchBytes(20'000'000), 20'000'000);
  std::string reply;
  for (uint64_t n = 0; reply.size() < replyBytes; ++n) reply += replyUnit(n);
  reply.resize(size_t(replyBytes));
  MainQueueQtBridge::install();
  double streaming = 0, completion = 0, completionCpu = 0, drawnAfterEnd = 0, longest = 0, send = 0;
  for (auto _ : state) {
    auto provider = std::make_shared<ScriptedProvider>();
    QWidget window;
    AIChatContentViewController* panel = shownPanel(window, provider);
    for (int k = 0; k < 2; ++k) {
      send = std::max(send, measure([&] {
        panel->input()->setText("Write it all out");
        panel->sendTapped();
      }));
      // A local service sends deltas of 100 bytes, about 160 of them to a read of 16 KiB.
      const Streamed streamed = streamReply(*panel, *provider, reply, 100, 160);
      streaming = std::max(streaming, streamed.streaming);
      completion = std::max(completion, streamed.completion);
      completionCpu = std::max(completionCpu, streamed.completionCpu);
      drawnAfterEnd = std::max(drawnAfterEnd, streamed.drawnAfterEnd);
      longest = std::max({longest, send, streamed.streaming, streamed.completion});
    }
  }
  report(state, longest);
  state.counters["reply_mb"] = double(reply.size()) / 1e6;
  state.counters["streaming_ms"] = streaming;
  state.counters["completion_ms"] = completion;
  state.counters["completion_cpu_ms"] = completionCpu;
  state.counters["send_ms"] = send;
  state.counters["drawn_after_end_ms"] = drawnAfterEnd;
}

// Asks, is answered with the reply through `answer`, and waits until the reply is drawn.
ChatReplyView* drawnReply(AIChatContentViewController& panel, const std::function<void(const AIEvent&)>& answer,
                          const std::string& reply) {
  panel.input()->setText("Write it all out");
  panel.sendTapped();
  answer(AIEvent::textDelta(reply));
  answer(AIEvent::done());
  auto* view = qobject_cast<ChatReplyView*>(panel.turnViews().back());
  spinUntil([&] { return view && !view->hasWaitingWork(); }, 600'000);
  return view;
}

// A reply drawn whole, then Select All and Copy in its last piece: "copy_ms" is what the keys cost
// the interface thread, "longest_ms" the longest it was away from its event loop until the
// clipboard held the copy, "copied_mb" what the clipboard then holds.
void BM_AssistantCopyLongReply(benchmark::State& state) {
  const bool oneLine = state.range(0) == 1;
  const uint64_t replyBytes = std::min<uint64_t>(benchBytes(20'000'000), 20'000'000);
  std::string reply;
  for (uint64_t n = 0; reply.size() < replyBytes; ++n) reply += oneLine ? "word" + std::to_string(n) + " " : replyUnit(n);
  reply.resize(size_t(replyBytes));
  MainQueueQtBridge::install();
  double copy = 0, copied = 0, longest = 0;
  for (auto _ : state) {
    auto provider = std::make_shared<ScriptedProvider>();
    QWidget window;
    AIChatContentViewController* panel = shownPanel(window, provider);
    ChatReplyView* view = drawnReply(*panel, [&](const AIEvent& event) { provider->deliver(event); }, reply);
    MarkdownTextView* last = view->pieceViews().back()->textView();
    QApplication::clipboard()->clear();
    StallApplication::current().resetLongest();
    copy = measure([&] {
      last->selectAll();
      last->copy();
    });
    // A long copy is put together on a worker and reaches the clipboard later.
    spinUntil([&] { return !QApplication::clipboard()->text().isEmpty(); });
    longest = std::max(copy, StallApplication::current().longestDispatchMilliseconds());
    copied = double(QApplication::clipboard()->text().size()) / 1e6;
    QApplication::clipboard()->clear();
  }
  report(state, longest);
  state.counters["copy_ms"] = copy;
  state.SetLabel(oneLine ? "one line" : "Markdown");
  state.counters["reply_mb"] = double(reply.size()) / 1e6;
  state.counters["copied_mb"] = copied;
}

// Answers the first request itself, with what the benchmark makes it say, and hands every later one
// to a real client.
class FirstAnswerThenClient final : public AIProvider {
 public:
  explicit FirstAnswerThenClient(std::shared_ptr<AIProvider> client) : client_(std::move(client)) {}
  AIProviderKind kind() const override { return client_->kind(); }
  std::shared_ptr<AICancellable> send(const AIRequest& request, std::function<void(const AIEvent&)> onEvent) override {
    if (firstAnswer) return client_->send(request, std::move(onEvent));
    firstAnswer = std::move(onEvent);
    return std::make_shared<ScriptedProvider::Handle>();
  }

  std::function<void(const AIEvent&)> firstAnswer;

 private:
  std::shared_ptr<AIProvider> client_;
};

struct FixedKey final : SecretStore {
  std::optional<std::string> read() const override { return std::string("sk-bench"); }
  std::optional<std::string> save(const std::string&) override { return std::nullopt; }
};

// A client of the kind whose endpoint is a closed port of this computer: the request is made, its
// transfer fails at once.
std::shared_ptr<AIProvider> closedPortClient(AIProviderKind kind) {
  AIConfig config;
  config.model = "bench";
  config.apiVersion = std::string(AIConfig::kDefaultAPIVersion);
  switch (kind) {
    case AIProviderKind::ollama:
      config.endpoint = "http://127.0.0.1:9/api/chat";
      return std::make_shared<OllamaProvider>(config);
    case AIProviderKind::openai:
      config.endpoint = "http://127.0.0.1:9/v1/chat/completions";
      return std::make_shared<OpenAIProvider>(config, std::make_shared<FixedKey>());
    case AIProviderKind::anthropic:
      config.endpoint = "http://127.0.0.1:9/v1/messages";
      return std::make_shared<AnthropicProvider>(config, std::make_shared<FixedKey>());
  }
  return nullptr;
}

// A question after a long reply: Return in the message field sends the transcript, the reply in
// it, to the client. "send_ms" is what the press costs the interface thread, "longest_ms" the
// longest it was away from its event loop until the request failed at the closed port.
void BM_AssistantQuestionAfterLongReply(benchmark::State& state) {
  const auto kind = AIProviderKind(state.range(0));
  const uint64_t replyBytes = std::min<uint64_t>(benchBytes(20'000'000), 20'000'000);
  std::string reply;
  for (uint64_t n = 0; reply.size() < replyBytes; ++n) reply += replyUnit(n);
  reply.resize(size_t(replyBytes));
  MainQueueQtBridge::install();
  double send = 0, longest = 0;
  for (auto _ : state) {
    auto provider = std::make_shared<FirstAnswerThenClient>(closedPortClient(kind));
    QWidget window;
    AIChatContentViewController* panel = shownPanel(window, provider);
    drawnReply(*panel, [&](const AIEvent& event) { provider->firstAnswer(event); }, reply);
    StallApplication::current().resetLongest();
    send = measure([&] {
      panel->input()->setText("And what does it mean?");
      panel->sendTapped();
    });
    spinUntil([&] { return !panel->session().isStreaming(); });
    longest = std::max(send, StallApplication::current().longestDispatchMilliseconds());
  }
  report(state, longest);
  state.SetLabel(std::string(displayName(kind)));
  state.counters["reply_mb"] = double(reply.size()) / 1e6;
  state.counters["send_ms"] = send;
}

// A document of lines of 256 KiB (the search looks at that much of each), "needle" near the end
// of each, 64 MiB or QUARN_BENCH_BYTES when smaller.
std::filesystem::path longLinesFile() {
  const uint64_t bytes = std::min<uint64_t>(benchBytes(uint64_t(64) << 20), uint64_t(64) << 20);
  std::string line(256 * 1024 - 8, 'x');
  line += " needle\n";
  return generatedFile("assistant-long-lines-" + std::to_string(bytes), bytes,
                       [&] { return std::string_view(line); });
}

// The window side of the tools over one document, in the text lens.
struct ToolWindow final : AgentToolWindow {
  explicit ToolWindow(std::shared_ptr<PieceTableBuffer> document)
      : buffer(std::move(document)), controller(EditController::create(buffer, std::make_shared<StaticEditingPreferences>())) {}
  bool isDocumentClosed() const override { return false; }
  std::shared_ptr<PieceTableBuffer> documentBuffer() const override { return buffer; }
  std::shared_ptr<EditController> documentEditController() const override { return controller; }
  bool showsTextLens() const override { return true; }
  std::vector<FlatSymbol> toolOutline() const override { return {}; }
  std::optional<ByteRange> toolEnclosingNode(int64_t) const override { return std::nullopt; }
  void presentProposal(const EditProposal&) override {}

  std::shared_ptr<PieceTableBuffer> buffer;
  std::shared_ptr<EditController> controller;
};

void BM_AssistantToolRoundStall(benchmark::State& state) {
  const std::filesystem::path root = workspaceTree();
  auto window = std::make_shared<ToolWindow>(openIndexed(longLinesFile()));
  MainQueueQtBridge::install();
  double longest = 0;
  size_t listed = 0;
  for (auto _ : state) {
    AgentToolProvider tools;
    tools.activeDocument = [window] { return std::static_pointer_cast<AgentToolWindow>(window); };
    tools.workspaceRoot = [root] { return std::optional(root); };
    auto provider = std::make_shared<ScriptedProvider>();
    AIRequest request;
    request.instruction = "Look around";
    request.appendsUserTurn = true;
    auto agent = AIAgentSession::make(provider, request, ToolDispatcher{tools.makeToolContext()},
                                      AIAgentSession::Limits{}, [](const AIAgentEvent&) {});
    QApplication::processEvents();
    StallApplication::current().resetLongest();
    const double direct = measure([&] {
      agent->start();
      provider->deliver(AIEvent::toolUse("1", "read_file_range", R"({"start_line":1,"line_count":200})"));
      provider->deliver(AIEvent::toolUse("2", "search", R"({"query":"needle"})"));
      provider->deliver(AIEvent::toolUse("3", "read_file_range", R"({"path":"module0/source_0.cpp"})"));
      provider->deliver(AIEvent::toolUse("4", "list_project_files", "{}"));
      provider->deliver(AIEvent::done());
    });
    spinUntil([&] { return provider->requests.size() == 2; });
    longest = std::max(direct, StallApplication::current().longestDispatchMilliseconds());
    const std::vector<ToolResultMsg>& results = provider->requests.back().history.back().toolResults;
    listed = results.size() == 4 ? size_t(std::count(results[3].content.begin(), results[3].content.end(), '\n') + 1) : 0;
  }
  report(state, longest);
  state.counters["listed"] = double(listed);
}

// A keyring that takes as long to answer as a user takes to unlock it, quickly.
class SlowKeyring final : public SecretStore, public SecretStoreResolving {
 public:
  std::optional<std::string> read() const override {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return std::string("sk-bench");
  }
  std::optional<std::string> save(const std::string&) override { return std::nullopt; }
  std::shared_ptr<SecretStore> store(AIProviderKind) const override { return std::make_shared<SlowKeyring>(); }
};

void BM_AssistantLockedKeyringStall(benchmark::State& state) {
  MainQueueQtBridge::install();
  double longest = 0;
  for (auto _ : state) {
    auto keyring = std::make_shared<SlowKeyring>();
    auto defaults = JSONFileDefaultsStore::memoryOnly("bench");
    CachedAIKeyStatus status(std::make_shared<AIKeyStatusReader>(keyring, defaults));
    AIConfig config;
    config.endpoint = "http://127.0.0.1:9/v1/messages";
    AnthropicProvider provider(config, keyring);
    bool ended = false;
    longest = measure([&] { status.currentKeyStatus(); });
    longest = std::max(longest, measure([&] {
      provider.send(AIRequest{}, [&](const AIEvent& event) { ended = ended || event.isTerminal(); });
    }));
    spinUntil([&] { return ended && !status.currentKeyStatus().checking; });
  }
  report(state, longest);
}

// The first 64 KiB arrive 100 ms after they are asked for; the rest at once.
class SlowStartProvider final : public ContentProvider {
 public:
  explicit SlowStartProvider(Bytes bytes) : memory_(std::move(bytes)) {}
  uint64_t byteCount() const override { return memory_.byteCount(); }
  Bytes bytes(UByteRange in) override {
    if (in.lower == 0 && in.upper >= 65'536) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return memory_.bytes(in);
  }
  std::string storageDescription() override { return "Remote (bench)"; }

 private:
  InMemoryContentProvider memory_;
};

void BM_InspectorSlowSampleStall(benchmark::State& state) {
  std::string text;
  while (text.size() < 1'000'000) text += "a line of a remote document\n";
  MainQueueQtBridge::install();
  double longest = 0;
  for (auto _ : state) {
    MainWindowController window(MainWindowController::Services{});
    window.opening().setUpDocument(std::make_shared<SlowStartProvider>(Bytes(text.begin(), text.end())), std::nullopt);
    spinUntil([&] { return window.editorView()->editController() != nullptr; });
    longest = 0;
    for (int i = 0; i < 20; ++i) {
      longest = std::max(longest, measure([&] {
        window.editorView()->editController()->insertText("x", true, "Typing");
        window.inspector().inspectorState();
      }));
    }
  }
  report(state, longest);
}

}  // namespace

BENCHMARK(BM_AssistantLongReplyStall)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Arg(7'500'000)
    ->Arg(15'000'000);
BENCHMARK(BM_AssistantTwoLongRepliesCompletion)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_AssistantCopyLongReply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Arg(0)->Arg(1);
BENCHMARK(BM_AssistantQuestionAfterLongReply)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Arg(int(AIProviderKind::ollama))
    ->Arg(int(AIProviderKind::openai))
    ->Arg(int(AIProviderKind::anthropic));
BENCHMARK(BM_AssistantToolRoundStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_AssistantLockedKeyringStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_InspectorSlowSampleStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
