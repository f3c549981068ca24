// Encoded-row indexing of a large warm UTF-16 LE file (compare with BM_LineIndex of
// line_index_bench on the same machine), the same index over 8-bit text, decoding of a row, and
// the detection that runs when a document opens, on an 8 KiB sample.
// QUARN_BENCH_BYTES sets the file size (default 1 GiB); the files are generated once and reused.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "Detection/BinaryDetector.h"
#include "Detection/LensDetector.h"
#include "Detection/ViewModeDecision.h"
#include "Encoding/EncodingAwareLineIndex.h"
#include "Encoding/EncodingDecoder.h"
#include "Encoding/EncodingDetector.h"
#include "Language/LanguageDetector.h"
#include "Storage/LocalFileProvider.h"
#include "platform/Dispatch.h"
#include "support/BenchFiles.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

// The same log lines as the other benchmarks, stored as UTF-8 or as UTF-16 LE.
const std::filesystem::path& utf16File() {
  // The static runs this lambda on the first call only, so the file is generated and warmed once
  // per process, and only if a benchmark that uses it is run.
  static const std::filesystem::path path = [] {
    const uint64_t size = benchBytes();
    auto file = generatedFile("lines-" + std::to_string(size) + ".utf16le.log", size,
                              [narrow = logLines(), wide = std::string()]() mutable -> std::string_view {
                                // The returned view points into `wide`, which the closure owns, so
                                // it holds only until the next call clears and refills it.
                                wide.clear();
                                // Each byte gains a zero high byte: 'A' (0x41) becomes 41 00, its
                                // UTF-16 LE code unit. A file of a given size therefore holds half
                                // as many characters as the UTF-8 one.
                                for (char c : narrow()) {
                                  wide += c;
                                  wide += '\0';
                                }
                                return wide;
                              });
    return warmPageCache(file);
  }();
  return path;
}

const std::filesystem::path& utf8File() {
  static const std::filesystem::path path = warmPageCache(logFile(benchBytes()));
  return path;
}

class FileReader final : public DocumentByteReader {
 public:
  explicit FileReader(const std::filesystem::path& path) : provider_(std::make_shared<LocalFileProvider>(path)) {}
  int64_t byteCount() const override { return int64_t(provider_->byteCount()); }
  // `from` must not be negative: the cast to unsigned would turn it into a huge offset.
  int64_t read(int64_t from, std::span<uint8_t> into) override {
    return int64_t(provider_->read(uint64_t(from), into));
  }

 private:
  std::shared_ptr<LocalFileProvider> provider_;
};

// Runs reports on the scanning thread so the benchmark can wait for the last one.
struct InlineScheduler final : CallbackScheduler {
  void schedule(std::function<void()> callback) override { callback(); }
};

void indexFile(benchmark::State& state, const std::filesystem::path& file, DetectedEncoding encoding) {
  int64_t rows = 0;
  for (auto _ : state) {
    // Declared before the index because its callback holds references to all three: locals are
    // destroyed in reverse order, so this function's hold on the index goes first.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    auto index = std::make_shared<EncodingAwareLineIndex>(std::make_shared<FileReader>(file), encoding, 0,
                                                          std::make_shared<InlineScheduler>());
    index->setOnProgress([&](int64_t, bool complete) {
      // Reports of partial progress return before touching the lock, so they add little to the
      // measured scan.
      if (!complete) return;
      std::lock_guard lock(mutex);
      done = true;
      // Notified while the mutex is held: the waiter cannot leave `wait`, and so destroy the
      // condition variable, until this callback has released the lock.
      finished.notify_all();
    });
    // Started only after the callback is set, or a quick scan could finish unreported and leave
    // the wait below hanging.
    index->build(std::make_shared<SerialQueue>(queueLabel(".encline")));
    std::unique_lock lock(mutex);
    // The predicate covers a scan that completed before this wait began, as well as spurious
    // wake-ups.
    finished.wait(lock, [&] { return done; });
    rows = index->rowCount();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(benchBytes()));
  state.counters["rows"] = double(rows);
}

void BM_EncodedIndexUTF16LE(benchmark::State& state) { indexFile(state, utf16File(), DetectedEncoding::utf16(false)); }
// The scan runs on a queue while this thread sleeps, so the rate must come from wall time, not
// this thread's processor time.
BENCHMARK(BM_EncodedIndexUTF16LE)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodedIndexWindows1252(benchmark::State& state) {
  // Reads the UTF-8 log as a single-byte encoding, so each byte counts as one character.
  indexFile(state, utf8File(), DetectedEncoding::windows1252());
}
BENCHMARK(BM_EncodedIndexWindows1252)->Unit(benchmark::kMillisecond)->UseRealTime();

Bytes leadingBytes(const std::filesystem::path& file, uint64_t count) {
  LocalFileProvider provider(file);
  // A file shorter than `count` gives all its bytes, so callers must use the result's size.
  return provider.bytes(UByteRange{0, std::min<uint64_t>(count, provider.byteCount())});
}

void BM_DecodeRowUTF16LE(benchmark::State& state) {
  // An even length, so no two-byte code unit is split; the cut ignores line ends.
  Bytes row = leadingBytes(utf16File(), 65'536);
  EncodingDecoder decoder{DetectedEncoding::utf16(false)};
  for (auto _ : state) benchmark::DoNotOptimize(decoder.decode(row));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(row.size()));
}
BENCHMARK(BM_DecodeRowUTF16LE)->Unit(benchmark::kMicrosecond);

// The whole decision for a UTF-8 log named .txt: encoding, binary test and content sniffing.
void BM_DecideViewMode8KiB(benchmark::State& state) {
  Bytes sample = leadingBytes(utf8File(), kDetectionSampleBytes);
  std::filesystem::path path = "/var/tmp/requests.txt";
  MarkdownReadingRule markdown{LanguageDetector::isMarkdown};
  for (auto _ : state) benchmark::DoNotOptimize(decideViewMode(sample, benchBytes(), path, std::nullopt, markdown));
}
BENCHMARK(BM_DecideViewMode8KiB)->Unit(benchmark::kMicrosecond);

void BM_DetectEncoding8KiB(benchmark::State& state) {
  // Only the chosen branch is evaluated, so argument 0 never generates the UTF-16 file.
  Bytes sample = leadingBytes(state.range(0) ? utf16File() : utf8File(), kDetectionSampleBytes);
  for (auto _ : state) benchmark::DoNotOptimize(EncodingDetector::detect(sample));
}
BENCHMARK(BM_DetectEncoding8KiB)->Arg(0)->Arg(1)->ArgName("utf16")->Unit(benchmark::kMicrosecond);

void BM_LooksLikeLog8KiB(benchmark::State& state) {
  Bytes sample = leadingBytes(utf8File(), kDetectionSampleBytes);
  for (auto _ : state) benchmark::DoNotOptimize(LensDetector::looksLikeLog(sample));
}
BENCHMARK(BM_LooksLikeLog8KiB)->Unit(benchmark::kMicrosecond);

void BM_SniffCSV8KiB(benchmark::State& state) {
  std::string csv;
  for (int i = 0; csv.size() < kDetectionSampleBytes; ++i) {
    // For i = 2 the row is `2,name-14,"quoted, value",1.000000`: four fields, with a comma inside
    // the quoted one.
    csv +=
        std::to_string(i) + ",name-" + std::to_string(i * 7) + ",\"quoted, value\"," + std::to_string(i * 0.5) + "\n";
  }
  // The loop above guarantees at least this many bytes; the cut may fall inside the last row.
  Bytes sample(csv.begin(), csv.begin() + kDetectionSampleBytes);
  for (auto _ : state) benchmark::DoNotOptimize(LensDetector::sniff(sample));
}
BENCHMARK(BM_SniffCSV8KiB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
