// Find in a large warm log through the document search the find bar uses: a literal that is not
// in the file, on one thread and on all, timed against `rg --no-mmap -c -F` and `grep -c -F` on the
// same file in the same iterations (so both see the same machine load), and highlight-all of a literal on every line
// through the find session, with the memory it costs. QUARN_BENCH_BYTES sets the file size
// (default 1 GiB); the file is generated once and reused.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "Search/LocalDocumentSearch.h"
#include "Search/SearchSession.h"
#include "platform/Dispatch.h"
#include "support/BenchBuffers.h"
#include "support/BenchCommands.h"
#include "support/BenchFiles.h"
#include "support/BenchStats.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

using Clock = std::chrono::steady_clock;

const std::filesystem::path& benchFile() {
  static const std::filesystem::path path = warmPageCache(logFile(benchBytes()));
  return path;
}

const std::shared_ptr<PieceTableBuffer>& benchBuffer() {
  static const std::shared_ptr<PieceTableBuffer> buffer = openIndexed(benchFile());
  return buffer;
}

// threads 0: as many as a search gets.
std::shared_ptr<LocalDocumentSearch> newSearch(int threads = 0) {
  return std::make_shared<LocalDocumentSearch>(
      BoyerMooreSearcher(BoyerMooreSearcher::kChunkSize, threads > 0 ? threads : defaultScanThreads()),
      [buffer = benchBuffer()] { return buffer->searchSnapshotReader(); });
}

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// A literal that is not in the file: every byte is scanned and nothing is found.
constexpr const char* kAbsent = "zqxjv";

void BM_FindAbsent(benchmark::State& state) {
  const bool caseSensitive = state.range(0) != 0;
  auto search = newSearch(int(state.range(1)));
  const std::string file = "'" + benchFile().string() + "' > /dev/null";
  const std::string flags = caseSensitive ? " -c -F " : " -c -F -i ";
  double ours = 0, rg = 0, grep = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::optional<MatchResult> result;
    search->firstMatch({kAbsent, caseSensitive, false}, 0, [&](const MatchResult& found) { result = found; });
    MainQueue::runUntil([&] { return result.has_value(); }, std::chrono::minutes(5));
    const double elapsed = seconds(Clock::now() - start);
    if (!result || result->match || !result->status.isComplete()) {
      state.SkipWithError("the literal was found or the search failed");
      break;
    }
    state.SetIterationTime(elapsed);
    ours += elapsed;
    // The tools exit with 1 when nothing matched.
    const double rgTime = timeCommand("rg --no-mmap" + flags + kAbsent + " " + file, 1);
    const double grepTime = timeCommand("grep" + flags + kAbsent + " " + file, 1);
    if (rgTime < 0 || grepTime < 0) {
      state.SkipWithError("rg or grep failed or found the literal");
      break;
    }
    rg += rgTime;
    grep += grepTime;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(benchBytes()));
  const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["threads"] = search->searcher.threads();
  state.counters["grep_ms"] = grep / n * 1e3;
  state.counters["vs_grep"] = grep > 0 ? ours / grep : 0;
  reportAgainstPeer(state, "rg", {ours, rg});
}
// threads 0: as many as a search gets.
BENCHMARK(BM_FindAbsent)
    ->ArgNames({"caseSensitive", "threads"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Highlights every match of a literal on every line, as the find bar does, through a session whose
// view keeps nothing: at most a million matches are kept while all of them are counted.
class CountingTarget final : public SearchTarget {
 public:
  std::optional<ByteRange> searchCurrentMatch() const override { return std::nullopt; }
  std::shared_ptr<EditController> editController() const override { return nullptr; }
  void selectSearchMatch(ByteRange) override {}
  void setSearchHighlights(const std::vector<Match>& matches, std::optional<ByteRange>) override {
    shown = matches.size();
  }
  void clearSearchHighlights() override { shown = 0; }
  void setVisibleMatchProvider(VisibleMatchProvider) override {}
  std::shared_ptr<DocumentByteReader> searchReader() const override { return benchBuffer()->searchSnapshotReader(); }
  size_t shown = 0;
};

void BM_HighlightAll(benchmark::State& state) {
  auto target = std::make_shared<CountingTarget>();
  auto session = SearchSession::create();
  session->target = target;
  session->documentSearch = newSearch();
  const double rssBefore = peakRSSMiB();
  for (auto _ : state) {
    session->run({"request", true, false});
    MainQueue::runUntil([&] { return session->scanComplete() || session->failure(); }, std::chrono::minutes(5));
    if (!session->scanComplete()) {
      state.SkipWithError("highlight-all did not complete");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(benchBytes()));
  state.counters["matches_total"] = double(session->totalCount());
  state.counters["matches_kept"] = double(session->matches().size());
  state.counters["peak_rss_MiB"] = peakRSSMiB();
  state.counters["rss_growth_MiB"] = peakRSSMiB() - rssBefore;
}
BENCHMARK(BM_HighlightAll)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
