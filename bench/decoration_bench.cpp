// Decorations of one screen: the bracket colours, the value recogniser and three highlight rules
// together, asked for the query windows of 60 rows of a 1 GiB log and for the 12 KiB window in the
// middle of a 100 MB single-line JSON document, as the renderer asks for them. Target: under 2 ms
// per screen. Also what a rule with catastrophic backtracking costs before its limit stops it, on
// a short row and on a full 256 KiB window.
// QUARN_BENCH_BYTES caps both documents' sizes (default: 1 GiB and 100 MB).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Decorations/CompositeDecorationProvider.h"
#include "Decorations/DecorationWindow.h"
#include "Decorations/RainbowDecorationProvider.h"
#include "Decorations/RuleDecorationProvider.h"
#include "Decorations/RuleModel.h"
#include "Decorations/ValueRecognizer.h"
#include "Model/PieceTableBuffer.h"
#include "Rendering/ColumnMetrics.h"
#include "support/BenchBuffers.h"
#include "support/BenchFiles.h"

using namespace quarn;

namespace {

constexpr int64_t kScreenRows = 60;
constexpr int64_t kScreenColumns = 200;
constexpr int64_t kJSONWindow = 12 * 1024;

// A structure that answers one depth at once: documents this large have no syntax tree, so the
// provider's own scan is what is measured.
class FixedDepth final : public StructureProvider {
 public:
  std::vector<StructureNode> foldableRegions() override { return {}; }
  std::vector<StructureNode> ancestors(int64_t) override { return {}; }
  std::vector<BreadcrumbSegment> breadcrumb(int64_t) override { return {}; }
  OutlineForest outline() override { return {}; }
  int64_t containerDepth(int64_t) override { return 2; }
};

std::shared_ptr<PieceTableBuffer> logBuffer() {
  static const std::shared_ptr<PieceTableBuffer> buffer =
      bench::openIndexed(bench::warmPageCache(bench::logFile(bench::benchBytes(uint64_t(1) << 30))));
  return buffer;
}

// Records with values of every recognised kind, all on one line.
std::shared_ptr<PieceTableBuffer> jsonBuffer() {
  static const std::shared_ptr<PieceTableBuffer> buffer = [] {
    const uint64_t size = std::min<uint64_t>(bench::benchBytes(100'000'000), 100'000'000);
    auto block = std::make_shared<std::string>();
    auto n = std::make_shared<uint64_t>(0);
    bench::ChunkSource next = [block, n]() -> std::string_view {
      block->clear();
      if (*n == 0) *block += "[";
      while (block->size() < (1 << 20)) {
        const std::string id = std::to_string(*n);
        *block += "{\"id\":" + id + ",\"at\":" + std::to_string(1'700'000'000 + *n % 100'000) +
                  ",\"color\":\"#ffcc00\",\"host\":\"10.0." + std::to_string(*n % 256) +
                  ".7\",\"link\":\"https://example.com/items/" + id +
                  "\",\"key\":\"123e4567-e89b-12d3-a456-426614174000\",\"tags\":[\"a\",[\"b\"]],\"note\":\"x{y}\"},";
        ++*n;
      }
      return *block;
    };
    return bench::openIndexed(
        bench::warmPageCache(bench::generatedFile("decorations-" + std::to_string(size) + ".json", size, next)));
  }();
  return buffer;
}

std::shared_ptr<RuleModel> rules() {
  static const std::shared_ptr<RuleModel> model = std::make_shared<RuleModel>(
      "/nonexistent/decoration-rules.json", std::vector<DecorationRule>{{"ERROR|WARN", "#ff3b30", false, true},
                                                                        {"worker-[0-9]+", "#34c759", true, false},
                                                                        {"(?<=id=)[0-9]+", "#007aff", false, false}});
  return model;
}

// The three providers of one document, in the window's order.
std::vector<std::shared_ptr<DecorationProvider>> providersFor(std::shared_ptr<PieceTableBuffer> buffer,
                                                              const std::shared_ptr<StructureProvider>& structure) {
  return {std::make_shared<RainbowDecorationProvider>(buffer, structure),
          std::make_shared<ValueRecognizer>(buffer, std::set<ValueRecognizer::Kind>(ValueRecognizer::kAllKinds.begin(),
                                                                                    ValueRecognizer::kAllKinds.end())),
          std::make_shared<RuleDecorationProvider>(rules(), buffer)};
}

// The query windows of one screen: 60 rows in the middle of the log, and the 12 KiB window in the
// middle of the JSON document's one line.
struct Screen {
  std::vector<ByteRange> logRows;
  ByteRange jsonWindow;

  static Screen make() {
    auto log = logBuffer();
    Screen screen;
    const int64_t windowSize = ColumnMetrics::queryWindowSize(kScreenColumns);
    const int64_t firstRow = log->lineCount() / 2;
    for (int64_t line = firstRow; line < std::min(firstRow + kScreenRows, log->lineCount()); ++line) {
      screen.logRows.push_back(ColumnMetrics::queryWindow(log->displayByteRange(line), 0, windowSize));
    }
    const ByteRange line = jsonBuffer()->displayByteRange(0);
    screen.jsonWindow = ColumnMetrics::queryWindow(line, line.lower + line.count() / 2, kJSONWindow);
    return screen;
  }

  size_t decorate(DecorationProvider& log, DecorationProvider& json) const {
    size_t found = 0;
    for (const ByteRange& row : logRows) found += log.decorations(row).size();
    return found + json.decorations(jsonWindow).size();
  }
};

void BM_OneScreen(benchmark::State& state) {
  const Screen screen = Screen::make();
  auto structure = std::make_shared<FixedDepth>();
  CompositeDecorationProvider log(providersFor(logBuffer(), structure));
  CompositeDecorationProvider json(providersFor(jsonBuffer(), structure));
  size_t found = 0;
  for (auto _ : state) {
    found = screen.decorate(log, json);
    benchmark::DoNotOptimize(found);
  }
  state.counters["decorations"] = double(found);
  state.counters["jsonWindowBytes"] = double(screen.jsonWindow.count());
}
BENCHMARK(BM_OneScreen)->Unit(benchmark::kMicrosecond);

// The same screen with one provider at a time: 0 bracket colours, 1 values, 2 highlight rules.
void BM_OneProvider(benchmark::State& state) {
  const Screen screen = Screen::make();
  auto structure = std::make_shared<FixedDepth>();
  const size_t which = size_t(state.range(0));
  auto log = providersFor(logBuffer(), structure)[which];
  auto json = providersFor(jsonBuffer(), structure)[which];
  size_t found = 0;
  for (auto _ : state) {
    found = screen.decorate(*log, *json);
    benchmark::DoNotOptimize(found);
  }
  state.counters["decorations"] = double(found);
}
BENCHMARK(BM_OneProvider)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// One request of a rule that backtracks exponentially on every row, until the limit stops it.
void BM_CatastrophicRule(benchmark::State& state) {
  RuleModel model("/nonexistent/decoration-rules.json", {{"(a+)+$", "#ff0000", true, false}});
  const std::string text = std::string(size_t(state.range(0)) - 1, 'a') + "!";
  size_t found = 0;
  for (auto _ : state) {
    found = model.decorations(text, 0).size();
    benchmark::DoNotOptimize(found);
  }
  if (found != 0) state.SkipWithError("the rule was not stopped");
}
BENCHMARK(BM_CatastrophicRule)->Arg(100)->Arg(DecorationWindow::kMaxBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
