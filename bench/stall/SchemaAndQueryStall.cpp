// Schema validation and the SQL panel's sort, driven as the user drives them:
//   - 200 strings against a pattern that backtracks without end ("^(a+)+$" on "aaa…a!");
//   - 60,000 distinct strings under "uniqueItems";
//   - a click on the header of a 1,000,000-row query result.
// Each reports the longest dispatch of the interface thread and the peak resident set. The counts
// are full size at QUARN_BENCH_BYTES = 1 GiB (the default) and shrink with it, so CI's smoke run
// is small.
#include <benchmark/benchmark.h>

#include <QHeaderView>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <fstream>

#include "App/DocumentToolsHost.h"
#include "App/SchemaExportFlow.h"
#include "Editing/EditController.h"
#include "Editing/EditingPreferences.h"
#include "platform/Dispatch.h"
#include "stall/StallProbe.h"
#include "support/BenchBuffers.h"
#include "support/BenchFiles.h"
#include "ui/App/MainQueueQtBridge.h"
#include "ui/Query/QueryContentViewController.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

// The share is capped at 1, so a larger QUARN_BENCH_BYTES never grows a case past its full count,
// and `least` keeps a tiny run from ending up empty. At 256 MiB the share is 0.25, so 200 becomes
// 50; at 1 MiB the same 200 truncates to 0 and `least` gives 4.
int64_t scaled(int64_t full, int64_t least) {
  const double share = std::min(1.0, double(benchBytes()) / double(int64_t(1) << 30));
  return std::max(least, int64_t(double(full) * share));
}

// Answers every file panel with `answer` from the event loop, as the user's OK arrives, and keeps
// the alerts.
class PanelAnswering final : public WindowPrompter {
 public:
  void presentAlert(const AlertRequest& alert, std::function<void(size_t)>) override { alerts.push_back(alert); }
  size_t runAlert(const AlertRequest&) override { return 0; }
  bool confirmWholeDocumentRead(int64_t, const std::string&) override { return true; }
  void presentTextPrompt(const TextPromptRequest&, std::function<void(std::optional<std::string>)>) override {}
  void presentChoicePrompt(const ChoicePromptRequest&, std::function<void(std::optional<size_t>)>) override {}
  void presentOpenPanel(const FilePanelRequest&, PathCompletion completion) override { answerLater(completion); }
  void presentSavePanel(const FilePanelRequest&, PathCompletion completion) override { answerLater(completion); }
  std::optional<std::filesystem::path> runSavePanel(const FilePanelRequest&) override { return answer; }
  void beep() override {}

  std::filesystem::path answer;
  std::vector<AlertRequest> alerts;

 private:
  // The zero timer runs the completion on a later turn of the event loop, after the present call
  // has returned. `answer` is read when the timer fires, and `this` is captured bare, so the
  // prompter has to outlive the wait.
  void answerLater(PathCompletion completion) {
    QTimer::singleShot(0, [this, completion] { completion(answer); });
  }
};

class BenchToolsHost final : public DocumentToolsHost {
 public:
  explicit BenchToolsHost(const std::filesystem::path& file)
      : url(file),
        buffer(openIndexed(file)),
        editor(EditController::create(buffer, std::make_shared<StaticEditingPreferences>())) {}

  std::shared_ptr<PieceTableBuffer> documentBuffer() const override { return buffer; }
  std::shared_ptr<EditController> documentEditController() const override { return editor; }
  std::optional<std::filesystem::path> documentFileURL() const override { return url; }
  WindowPrompter& toolsPrompter() override { return prompter; }
  bool documentIsClosed() const override { return false; }
  bool showsTextLens() const override { return true; }
  bool proceedDiscardingChanges() override { return true; }
  void openWrittenFile(const std::filesystem::path&) override {}
  void showRunProgress(const std::string&, std::function<void()>) override {}
  void hideRunProgress() override {}
  void focusEditor() override {}

  // Members are initialized in this order, and `editor` is created from `buffer`, so `buffer` must
  // stay declared before it.
  const std::filesystem::path url;
  const std::shared_ptr<PieceTableBuffer> buffer;
  const std::shared_ptr<EditController> editor;
  PanelAnswering prompter;
};

// The text is built only when generatedFile calls the writer. Callers put what the content depends
// on, a count or a hash, into the name, so different contents do not share a file. The temporary
// stream closes at the end of its statement, so the text is flushed before the writer returns.
std::filesystem::path writtenOnce(const std::string& name, const std::function<std::string()>& text) {
  return generatedFile(name, [&](const std::filesystem::path& partial) { std::ofstream(partial) << text(); });
}

// The longest dispatch counts from the last resetLongest, while the peak resident set is a
// high-water mark of the whole process and also holds what earlier cases reached.
void report(benchmark::State& state) {
  state.counters["longest_ms"] = StallApplication::current().longestDispatchMilliseconds();
  state.counters["peak_rss_mb"] = double(peakRSSBytes()) / double(1 << 20);
}

// Runs the flow from the command to its alert: the prompter answers the file panel with the schema
// file, and the first alert to arrive ends the wait. `flow` is declared after the host it works
// on, so it is destroyed first.
void validateFromThePanel(benchmark::State& state, const std::filesystem::path& document, const std::string& schema) {
  MainQueueQtBridge::install();
  const auto schemaFile = writtenOnce("stall-schema-" + std::to_string(std::hash<std::string>()(schema)) + ".json",
                                      [&] { return schema; });
  BenchToolsHost host(document);
  host.prompter.answer = schemaFile;
  SchemaExportFlow flow(host);
  for (auto _ : state) {
    // An alert kept from an earlier run would end the wait below at once.
    host.prompter.alerts.clear();
    StallApplication::current().resetLongest();
    // The panel's answer comes by timer, so whatever the completion runs on the interface thread
    // falls inside a timed dispatch.
    flow.validateAgainstSchema();
    if (!spinUntil([&] { return !host.prompter.alerts.empty(); })) state.SkipWithError("no verdict");
  }
  // The label shows the alert's text beside the numbers, so a run that ended in some other message
  // can be told apart.
  if (!host.prompter.alerts.empty()) state.SetLabel(host.prompter.alerts.back().messageText);
  report(state);
}

void BM_CatastrophicPatternValues(benchmark::State& state) {
  const int64_t count = scaled(200, 4);
  const auto document = writtenOnce("stall-pattern-" + std::to_string(count) + ".json", [&] {
    std::string text = "[";
    // The closing "!" makes the match fail only after the letters have matched. A backtracking
    // matcher may then try each way to split 28 letters into groups, 2^27 or about 134 million per
    // string.
    for (int64_t i = 0; i < count; ++i) text += (i ? ",\"" : "\"") + std::string(28, 'a') + "!\"";
    return text + "]";
  });
  validateFromThePanel(state, document, R"({"items":{"pattern":"^(a+)+$"}})");
}
BENCHMARK(BM_CatastrophicPatternValues)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_UniqueItemsOfDistinctStrings(benchmark::State& state) {
  const int64_t count = scaled(60'000, 200);
  const auto document = writtenOnce("stall-unique-" + std::to_string(count) + ".json", [&] {
    std::string text = "[";
    // 7919 is prime, so unless the count is a multiple of it, each number below the count appears
    // exactly once, out of order. With 60,000 strings, i = 7 gives 55433 and i = 8 wraps to 3352.
    for (int64_t i = 0; i < count; ++i) text += (i ? ",\"item-" : "\"item-") + std::to_string(i * 7919 % count) + "\"";
    return text + "]";
  });
  validateFromThePanel(state, document, R"({"uniqueItems":true})");
}
BENCHMARK(BM_UniqueItemsOfDistinctStrings)->Unit(benchmark::kMillisecond)->Iterations(1);

// Hands the panel a finished result of the given rows.
class ReadyResult final : public QueryExecuting {
 public:
  void execute(std::shared_ptr<TabularSource>, std::string, std::shared_ptr<QueryControl>,
               std::function<void(QueryOutcome)> completion) override {
    // Completes from the main queue, after execute has returned. The source and the query text are
    // ignored, so `rows` must be filled before the panel runs, and the executor must still be
    // alive then.
    MainQueue::async([this, completion] { completion(QueryResult{{"name", "amount"}, rows, std::nullopt}); });
  }
  std::vector<std::vector<std::string>> rows;
};

// Gives the panel a source to prepare; the rows it shows come from ReadyResult.
class OneRowTable final : public TabularSource {
 public:
  const std::vector<std::string>& columnNames() const override { return names_; }
  int64_t rowCount() const override { return 1; }
  std::optional<std::string> preparationError() const override { return std::nullopt; }
  std::vector<std::string> row(int64_t) override { return {"x"}; }

 private:
  std::vector<std::string> names_{"name"};
};

void BM_SortAMillionRowResult(benchmark::State& state) {
  MainQueueQtBridge::install();
  const int64_t count = scaled(1'000'000, 2'000);
  auto executor = std::make_shared<ReadyResult>();
  executor->rows.reserve(size_t(count));
  for (int64_t i = 0; i < count; ++i) {
    // 1,000,003 is prime and larger than the count, so the names are distinct and unsorted: rows
    // 1, 2 and 3 get 427799, 855598 and 283394. The product needs 64 bits.
    const uint64_t mixed = uint64_t(i) * 2654435761u % 1'000'003;
    executor->rows.push_back({"Customer " + std::to_string(mixed), std::to_string(mixed % 10'000) + ".25"});
  }
  QueryContentViewController panel(executor);
  panel.resize(800, 600);
  panel.show();
  panel.prepareSource(std::make_shared<OneRowTable>());
  panel.runQuery();
  // Waits until the result is shown, so that loading it stays out of the sort's figure, which
  // starts at resetLongest.
  spinUntil([&] { return !panel.isRunning() && !panel.displayedRows().empty(); });
  bool ascending = false;
  for (auto _ : state) {
    // Follows the direction each sort is expected to show, ascending first. The header's indicator
    // is the only sign of completion, so a wrong expectation would wait out spinUntil's limit.
    ascending = !ascending;
    StallApplication::current().resetLongest();
    // Only work dispatched as an event is timed; a direct call to sortBy here would go unmeasured.
    QTimer::singleShot(0, &panel, [&panel] { panel.sortBy(0); });
    QHeaderView* header = panel.resultsTable()->horizontalHeader();
    const Qt::SortOrder wanted = ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
    if (!spinUntil([&] { return header->sortIndicatorSection() == 0 && header->sortIndicatorOrder() == wanted; })) {
      state.SkipWithError("the sort never showed");
    }
  }
  report(state);
}
BENCHMARK(BM_SortAMillionRowResult)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
