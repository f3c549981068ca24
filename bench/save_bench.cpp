// Saving a large document with one small edit: the atomic save (stream the plan into a staging
// file, fsync, rename) against `cp` of the same file followed by `sync` of the copy, which is the
// least any complete durable rewrite costs; and the in-place save of a one-byte overwrite, whose
// cost must not depend on the size of the file.
// QUARN_BENCH_BYTES sets the file size (default 1 GiB); the file is generated once and reused.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "Model/SavePlanSource.h"
#include "Persistence/InPlaceSaver.h"
#include "Persistence/SavePlanStreamer.h"
#include "Storage/LocalFileProvider.h"
#include "support/BenchFiles.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

// Text-like content: one block of about 1 MiB of records, repeated.
const std::filesystem::path& sourceFile() {
  static const std::filesystem::path path = [] {
    const uint64_t size = benchBytes();
    std::string block;
    for (uint64_t n = 0; block.size() < (1 << 20); ++n) {
      block += "record " + std::to_string(n * 2654435761u) + " value=" + std::to_string(n % 9973) + '\n';
    }
    auto file =
        generatedFile("save-source-" + std::to_string(size) + ".txt", size, [&] { return std::string_view(block); });
    return warmPageCache(file);
  }();
  return path;
}

// A document over a provider with one range replaced by bytes of the same length.
class OneEditDocument final : public SavePlanSource {
 public:
  OneEditDocument(std::shared_ptr<ContentProvider> provider, int64_t at, Bytes replacement)
      : provider_(std::move(provider)), at_(at), added_(std::move(replacement)) {}
  std::vector<SaveSpan> saveSpans() const override {
    int64_t size = int64_t(provider_->byteCount());
    int64_t length = int64_t(added_.size());
    return {SaveSpan::original({0, at_}), SaveSpan::added({0, length}), SaveSpan::original({at_ + length, size})};
  }
  std::shared_ptr<ContentProvider> contentProvider() const override { return provider_; }
  int64_t copyAddedBytes(int64_t from, std::span<uint8_t> into) const override {
    size_t count = std::min(into.size(), added_.size() - size_t(from));
    std::copy_n(added_.begin() + from, count, into.begin());
    return int64_t(count);
  }

 private:
  std::shared_ptr<ContentProvider> provider_;
  int64_t at_;
  Bytes added_;
};

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_AtomicSaveOneEdit(benchmark::State& state) {
  const auto& source = sourceFile();
  const auto saved = benchFolder() / "save-atomic.txt";
  const auto copied = benchFolder() / "save-cp.txt";
  const std::string copyAndSync = "cp '" + source.string() + "' '" + copied.string() + "' && sync '" + copied.string() +
                                  "' && rm '" + copied.string() + "'";
  auto saveOnce = [&] {
    auto provider = std::make_shared<LocalFileProvider>(source);
    auto document = std::make_shared<OneEditDocument>(provider, int64_t(benchBytes() / 2), Bytes{'#', '!'});
    SavePlanStreamer{document, SavePlanStreamer::defaultChunkSize}.save(saved);
  };
  // Each writes a new file, makes it durable and releases 1 GiB of old content at its end: the save
  // the destination it renamed over, cp + sync the copy it then removes. So each also starts with
  // the memory the other just released; on a virtual machine the first touch of guest memory is
  // far slower than any reuse, and an order that favoured one would measure the machine, not the
  // save. One untimed round of each first, for the same reason.
  auto copyOnce = [&] {
    auto start = std::chrono::steady_clock::now();
    runShell(copyAndSync);
    return seconds(std::chrono::steady_clock::now() - start);
  };
  saveOnce();
  copyOnce();
  double saveTotal = 0;
  double copyTotal = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    try {
      saveOnce();
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      break;
    }
    double save = seconds(std::chrono::steady_clock::now() - start);
    state.SetIterationTime(save);
    saveTotal += save;
    copyTotal += copyOnce();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(benchBytes()));
  state.counters["cp_sync_ms"] = state.iterations() ? 1000 * copyTotal / double(state.iterations()) : 0;
  state.counters["ratio_to_cp_sync"] = copyTotal > 0 ? saveTotal / copyTotal : 0;
  std::filesystem::remove(saved);
}
BENCHMARK(BM_AtomicSaveOneEdit)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_InPlaceOneByteOverwrite(benchmark::State& state) {
  const auto file = benchFolder() / "save-inplace.txt";
  runShell("cp '" + sourceFile().string() + "' '" + file.string() + "' && sync '" + file.string() + "'");
  const int64_t size = int64_t(benchBytes());
  uint8_t value = 'A';
  auto saveOnce = [&] {
    std::optional<FileIdentity> baseline = FileIdentityReader::identity(file);
    std::vector<SaveSegment> plan = {SaveSegment::original({0, size / 2}), SaveSegment::added({value}),
                                     SaveSegment::original({size / 2 + 1, size})};
    value = value == 'Z' ? 'A' : uint8_t(value + 1);
    return InPlaceSaver::save(plan, file, size, baseline);
  };
  // The first synchronisation after the copy also commits the file system's pending work.
  saveOnce();
  for (auto _ : state) {
    try {
      if (!saveOnce()) state.SkipWithError("not an overwrite");
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      break;
    }
  }
  std::filesystem::remove(file);
}
BENCHMARK(BM_InPlaceOneByteOverwrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
