// The streaming formatters and transforms on warm generated files, each into a writer that
// discards, timed in the same run as the tools they are compared with:
// - JSON pretty and minify against `jq .` and `jq -c .` on the same 64 MiB file (jq holds the
//   whole document in memory);
// - XML pretty and minify against `xmllint --stream --noout` (a streaming parse that writes
//   nothing) on the large file;
// - trim, collapse, join and TOML against `tr -s ' \t' ' '` and `tr -d '\r\n'` on the large file.
// Every run also reports how much its resident memory grew (peak minus start): a run on the large
// file must stay within 8 MiB of the same run on 64 MiB. The file path (staging file, fsync,
// rename) is reported on its own.
// QUARN_BENCH_BYTES sets the large size (default 1 GiB); the small size is 64 MiB or less.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "Format/FormatController.h"
#include "Format/JSONStreamingFormatter.h"
#include "Format/TOMLStreamingFormatter.h"
#include "Format/TextTransform.h"
#include "Format/XMLStreamingFormatter.h"
#include "Storage/LocalFileProvider.h"
#include "support/BenchFiles.h"
#include "support/BenchStats.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

constexpr uint64_t kSmall = uint64_t(64) << 20;

uint64_t largeSize() { return benchBytes(); }
uint64_t smallSize() { return std::min(kSmall, benchBytes()); }

// A document read straight from the file, as an unedited document reads.
class FileReader final : public DocumentByteReader {
 public:
  explicit FileReader(const std::filesystem::path& file) : provider_(file) {}
  int64_t byteCount() const override { return int64_t(provider_.byteCount()); }
  int64_t read(int64_t from, std::span<uint8_t> into) override { return int64_t(provider_.read(uint64_t(from), into)); }

 private:
  LocalFileProvider provider_;
};

class DiscardingWriter final : public ByteWriter {
 public:
  using ByteWriter::write;
  std::exception_ptr firstError() const override { return nullptr; }
  void write(std::span<const uint8_t> bytes) override { written += int64_t(bytes.size()); }
  void finish() override {}
  int64_t written = 0;
};

// Writes a complete document of about `size` bytes: head, records until the size is reached, tail.
std::filesystem::path document(const std::string& name, uint64_t size, const std::string& head,
                               const std::function<void(std::string&, uint64_t)>& record, const std::string& tail) {
  return generatedFile(name + "-" + std::to_string(size), [&](const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string block = head;
    uint64_t written = 0;
    for (uint64_t n = 0; written + block.size() < size; ++n) {
      record(block, n);
      if (block.size() >= (1 << 20)) {
        out << block;
        written += block.size();
        block.clear();
      }
    }
    out << block << tail;
  });
}

std::filesystem::path jsonFile(uint64_t size) {
  return document(
      "format.json", size, "[\n",
      [](std::string& out, uint64_t n) {
        if (n) out += ",\n";
        const std::string id = std::to_string(n * 2654435761u % 1000003);
        out += "  {\"id\": " + id + ", \"name\": \"user " + id + "\", \"score\": " + std::to_string(n % 997) +
               ".25, \"active\": " + (n % 3 ? "true" : "false") +
               ", \"tags\": [\"a\", \"b\\\"c\"], \"where\": {\"x\": " + std::to_string(n % 101) +
               ", \"y\": [1, 2, 3], \"note\": null}}";
      },
      "\n]\n");
}

std::filesystem::path xmlFile(uint64_t size) {
  return document(
      "format.xml", size, "<?xml version=\"1.0\"?>\n<root>\n",
      [](std::string& out, uint64_t n) {
        const std::string id = std::to_string(n * 2654435761u % 1000003);
        out += "  <item id=\"" + id + "\" kind=\"a &amp; b\">\n    <name>user " + id + "</name>\n    <value>" +
               std::to_string(n % 997) +
               ".25</value>\n    <!-- checked -->\n    <tags><tag>a</tag><tag>b</tag></tags>\n"
               "    <empty></empty>\n  </item>\n";
      },
      "</root>\n");
}

std::filesystem::path tomlFile(uint64_t size) {
  return document(
      "format.toml", size, "title = \"bench\"\n",
      [](std::string& out, uint64_t n) {
        const std::string id = std::to_string(n);
        out += "\n  [server." + id + "]\nhost=\"10.0.0." + std::to_string(n % 255) +
               "\"  # primary\n  port =   " + std::to_string(8000 + n % 1000) +
               "\nratio\t= 0.75\ntags = [ \"a\", \"b\" ]\n";
      },
      "");
}

std::filesystem::path textFile(uint64_t size) { return logFile(size); }

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

using Run = std::function<void(DocumentByteReader&, ByteWriter&)>;

// Times `run` over the warm file into a discarding writer and returns its mean seconds; reports
// bytes per second and how far the resident set grew during a run.
double measure(benchmark::State& state, const std::filesystem::path& file, const Run& run) {
  warmPageCache(file);
  int64_t growthKiB = 0;
  double total = 0;
  for (auto _ : state) {
    FileReader reader(file);
    DiscardingWriter writer;
    resetPeakResident();
    const int64_t before = statusKiB("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    try {
      run(reader, writer);
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      return 0;
    }
    const double elapsed = seconds(std::chrono::steady_clock::now() - start);
    state.SetIterationTime(elapsed);
    total += elapsed;
    growthKiB = std::max(growthKiB, statusKiB("VmHWM") - before);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(file)));
  state.counters["rss_growth_MiB"] = double(growthKiB) / 1024;
  state.counters["file_MiB"] = double(std::filesystem::file_size(file)) / (1 << 20);
  return state.iterations() ? total / double(state.iterations()) : 0;
}

// Runs a tool (as often as the formatter ran, at most three times: jq takes seconds); reports its
// mean time and the formatter's speed-up over it (above 1: the formatter is faster).
void versus(benchmark::State& state, const std::string& label, const std::string& command, double ours) {
  if (ours <= 0) return;
  const int64_t runs = std::min<int64_t>(int64_t(state.iterations()), 3);
  double total = 0;
  for (int64_t i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    runShell(command);
    total += seconds(std::chrono::steady_clock::now() - start);
  }
  const double mean = total / double(runs);
  state.counters[label + "_ms"] = 1000 * mean;
  state.counters[label + "_speedup"] = mean / ours;
}

std::string quoted(const std::filesystem::path& file) { return "'" + file.string() + "'"; }
std::string trSqueeze(const std::filesystem::path& file) {
  return "tr -s ' \\t' ' ' < " + quoted(file) + " > /dev/null";
}
std::string trDelete(const std::filesystem::path& file) { return "tr -d '\\r\\n' < " + quoted(file) + " > /dev/null"; }

const FormatOptions twoSpaces{"  "};

// Argument 0: the small file; 1: the large one.
bool isLarge(const benchmark::State& state) { return state.range(0) != 0; }

void BM_JSONPretty(benchmark::State& state) {
  const auto file = jsonFile(isLarge(state) ? largeSize() : smallSize());
  const double ours = measure(
      state, file, [](DocumentByteReader& r, ByteWriter& w) { JSONStreamingFormatter().format(r, w, twoSpaces); });
  // jq holds the whole document (about 18 bytes of memory per byte of input): small file only.
  if (!isLarge(state)) versus(state, "jq", "jq . " + quoted(file) + " > /dev/null", ours);
}

void BM_JSONMinify(benchmark::State& state) {
  const auto file = jsonFile(isLarge(state) ? largeSize() : smallSize());
  const double ours =
      measure(state, file, [](DocumentByteReader& r, ByteWriter& w) { JSONStreamingFormatter().minify(r, w); });
  if (!isLarge(state)) versus(state, "jq_c", "jq -c . " + quoted(file) + " > /dev/null", ours);
}

void BM_XMLPretty(benchmark::State& state) {
  const auto file = xmlFile(isLarge(state) ? largeSize() : smallSize());
  const double ours = measure(
      state, file, [](DocumentByteReader& r, ByteWriter& w) { XMLStreamingFormatter().format(r, w, twoSpaces); });
  if (isLarge(state)) versus(state, "xmllint", "xmllint --stream --noout " + quoted(file), ours);
}

void BM_XMLMinify(benchmark::State& state) {
  const auto file = xmlFile(isLarge(state) ? largeSize() : smallSize());
  const double ours =
      measure(state, file, [](DocumentByteReader& r, ByteWriter& w) { XMLStreamingFormatter().minify(r, w); });
  if (isLarge(state)) versus(state, "xmllint", "xmllint --stream --noout " + quoted(file), ours);
}

void BM_TOML(benchmark::State& state) {
  const auto file = tomlFile(isLarge(state) ? largeSize() : smallSize());
  const double ours = measure(
      state, file, [](DocumentByteReader& r, ByteWriter& w) { TOMLStreamingFormatter().format(r, w, twoSpaces); });
  if (isLarge(state)) {
    versus(state, "tr_s", trSqueeze(file), ours);
    versus(state, "tr_d", trDelete(file), ours);
  }
}

void transform(benchmark::State& state, TextTransform transform) {
  const auto file = textFile(isLarge(state) ? largeSize() : smallSize());
  const double ours =
      measure(state, file, [&](DocumentByteReader& r, ByteWriter& w) { TextTransforms::apply(transform, r, w); });
  if (isLarge(state)) {
    versus(state, "tr_s", trSqueeze(file), ours);
    versus(state, "tr_d", trDelete(file), ours);
  }
}
void BM_Trim(benchmark::State& state) { transform(state, TextTransform::trimTrailingWhitespace); }
void BM_Collapse(benchmark::State& state) { transform(state, TextTransform::collapseWhitespace); }
void BM_Join(benchmark::State& state) { transform(state, TextTransform::joinLines); }

// The file path: staging file, buffered writes, fsync and rename.
void toFile(benchmark::State& state, const std::filesystem::path& file,
            const std::function<void(DocumentByteReader&, const std::filesystem::path&)>& run) {
  warmPageCache(file);
  const auto target = benchFolder() / "format-out";
  const FormatController controller(16'777'216);
  for (auto _ : state) {
    FileReader reader(file);
    const auto start = std::chrono::steady_clock::now();
    try {
      run(reader, target);
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      break;
    }
    state.SetIterationTime(seconds(std::chrono::steady_clock::now() - start));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(file)));
  std::filesystem::remove(target);
}

void BM_JSONPrettyToFile(benchmark::State& state) {
  toFile(state, jsonFile(smallSize()), [](DocumentByteReader& reader, const std::filesystem::path& target) {
    FormatController(16'777'216).prettyToFile(JSONStreamingFormatter(), reader, target, twoSpaces);
  });
}

void BM_TrimToFile(benchmark::State& state) {
  toFile(state, textFile(largeSize()), [](DocumentByteReader& reader, const std::filesystem::path& target) {
    FormatController(16'777'216).transformToFile(TextTransform::trimTrailingWhitespace, reader, target);
  });
}

}  // namespace

BENCHMARK(BM_JSONPretty)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JSONMinify)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XMLPretty)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XMLMinify)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TOML)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Trim)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Collapse)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Join)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JSONPrettyToFile)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrimToFile)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
