// The table lens's work on a large warm CSV (six columns, about 55 bytes a record, every tenth
// record with a quoted field): the record index timed against `wc -l` of the same file, with its
// memory per record; a query on the finished index, in MB/s of the file; index plus query against
// the sqlite3 program importing the file into memory and running the same query; and the file
// opened as the application opens it and queried at once, against DuckDB on 8 threads (run by
// node, the npm package installed into the build folder by table/duckdb_peer.sh; skipped with the
// reason as the label where that cannot run, and in the smoke run). The row filter is timed on the
// lines of a large warm log against `grep -c -F` of a rare literal. Each prints its ratio to its
// peer (vs_*) and the peak memory.
// QUARN_BENCH_BYTES sets the size of both files (default 1 GiB); they are generated once and reused.
#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>
#include <string>

#include "Lenses/BufferLineRowSource.h"
#include "Lenses/FilteredRowSource.h"
#include "Lenses/OffsetRowSource.h"
#include "Query/QueryEngine.h"
#include "Storage/LocalFileProvider.h"
#include "Tabular/CSVParser.h"
#include "Tabular/CSVRecordIndex.h"
#include "Tabular/TableLensQuerySource.h"
#include "platform/Dispatch.h"
#include "platform/OrderedParallel.h"
#include "support/BenchBuffers.h"
#include "support/BenchCommands.h"
#include "support/BenchFiles.h"
#include "support/BenchStats.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kQuery = "SELECT count(*), sum(amount) FROM data WHERE city = 'city5'";
// In a handful of lines of the generated log.
constexpr const char* kRareLiteral = "id=2654435761";

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

const std::filesystem::path& csvFile() {
  static const std::filesystem::path path = warmPageCache(tableFile(benchBytes()));
  return path;
}

uint64_t fileBytes(const std::filesystem::path& file) { return std::filesystem::file_size(file); }

const std::shared_ptr<PieceTableBuffer>& csvBuffer() {
  static const std::shared_ptr<PieceTableBuffer> buffer = openIndexed(csvFile());
  return buffer;
}

// A snapshot of the document, as the table lens reads it.
std::shared_ptr<PieceTableBuffer> snapshotOf(const PieceTableBuffer& buffer) {
  return std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{buffer});
}

std::shared_ptr<CSVRecordIndex> finishedIndex(std::shared_ptr<DocumentByteReader> reader) {
  auto index = std::make_shared<CSVRecordIndex>(reader, ',', CSVRecordIndex::kDefaultChunkSize,
                                                std::make_shared<MainQueueScheduler>(), defaultScanThreads());
  auto queue = std::make_shared<SerialQueue>(queueLabel(".csv.index"));
  index->build(queue);
  queue->sync([] {});
  return index;
}

// The query over the index's records below the header, with a control that cannot run out.
QueryResult queryTable(const std::shared_ptr<CSVRecordIndex>& index, std::shared_ptr<DocumentByteReader> reader) {
  auto rows = index->snapshot(reader);
  const ByteRange header = rows->byteRange(0);
  Bytes headerBytes(size_t(header.count()));
  reader->read(header.lower, headerBytes);
  auto table =
      std::make_shared<TableLensQuerySource>(std::make_shared<OffsetRowSource>(rows), reader,
                                             TableRecordFormat::delimited(','), CSVParser::fields(headerBytes, ','));
  QueryEngine engine;
  engine.attach(table);
  QueryControl control(INT64_MAX, QueryControl::uptimeSeconds() + 1e9);
  return engine.run(kQuery, 1'000'000, 16'777'216, control);
}

void BM_RecordIndex(benchmark::State& state) {
  auto reader = snapshotOf(*csvBuffer());
  const std::string wc = "wc -l < '" + csvFile().string() + "' > /dev/null";
  double ours = 0, wcTotal = 0;
  int64_t records = 0;
  size_t storage = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto index = finishedIndex(reader);
    const double elapsed = seconds(Clock::now() - start);
    if (!index->isComplete()) {
      state.SkipWithError("the index did not complete");
      break;
    }
    state.SetIterationTime(elapsed);
    ours += elapsed;
    records = index->rowCount();
    storage = index->storageBytes();
    const double wcTime = timeCommand(wc);
    if (wcTime < 0) {
      state.SkipWithError("wc failed");
      break;
    }
    wcTotal += wcTime;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes(csvFile())));
  const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["records"] = double(records);
  state.counters["bytes_per_record"] = records ? double(storage) / double(records) : 0;
  state.counters["wc_ms"] = wcTotal / n * 1e3;
  state.counters["vs_wc"] = wcTotal > 0 ? ours / wcTotal : 0;
  state.counters["peak_rss_MiB"] = peakRSSMiB();
}
BENCHMARK(BM_RecordIndex)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_QueryFinishedIndex(benchmark::State& state) {
  auto reader = snapshotOf(*csvBuffer());
  auto index = finishedIndex(reader);
  QueryResult result;
  for (auto _ : state) result = queryTable(index, reader);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes(csvFile())));
  if (result.rows.size() == 1) state.counters["matching_records"] = std::stod(result.rows[0][0]);
}
BENCHMARK(BM_QueryFinishedIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IndexPlusQueryVsSQLite(benchmark::State& state) {
  auto reader = snapshotOf(*csvBuffer());
  const std::string sqlite =
      "sqlite3 :memory: -cmd '.mode csv' '.import " + csvFile().string() + " data' \"" + kQuery + "\" 2>/dev/null";
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    QueryResult result = queryTable(finishedIndex(reader), reader);
    const double elapsed = seconds(Clock::now() - start);
    state.SetIterationTime(elapsed);
    ours += elapsed;
    const auto sqliteStart = Clock::now();
    const std::string output = commandOutput(sqlite);
    theirs += seconds(Clock::now() - sqliteStart);
    // The same answer: the program prints the two cells of the one row as CSV.
    if (result.rows.size() != 1 || output != result.rows[0][0] + "," + result.rows[0][1] + "\n") {
      state.SkipWithError(("sqlite3 answered differently: " + output).c_str());
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes(csvFile())));
  const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["sqlite3_ms"] = theirs / n * 1e3;
  state.counters["vs_sqlite3"] = theirs > 0 ? ours / theirs : 0;
  state.counters["peak_rss_MiB"] = peakRSSMiB();
}
BENCHMARK(BM_IndexPlusQueryVsSQLite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The table as the application opens it: the document (its line index starts), the table lens's
// record index over a copy of it, and the query on the records as that index finds them, until the
// answer. The index scans on the given threads (the application's: defaultScanThreads()); with more
// than one, its helpers parse the query's records where they read them.
QueryResult openAndQuery(const std::filesystem::path& file, int indexThreads) {
  auto document = std::make_shared<PieceTableBuffer>(std::make_shared<LocalFileProvider>(file), 4 << 20,
                                                     std::make_shared<MainQueueScheduler>());
  auto copy = snapshotOf(*document);
  auto index = std::make_shared<CSVRecordIndex>(copy, ',', CSVRecordIndex::kDefaultChunkSize,
                                                std::make_shared<MainQueueScheduler>(), indexThreads);
  index->build(std::make_shared<SerialQueue>(queueLabel(".csv.index")));
  Bytes first(4096);
  first.resize(size_t(copy->read(0, first)));
  first.resize(size_t(std::find(first.begin(), first.end(), uint8_t('\n')) - first.begin()));
  auto table = std::make_shared<TableLensQuerySource>(std::make_shared<OffsetRowSource>(index)->growingSnapshot(),
                                                      snapshotOf(*copy), TableRecordFormat::delimited(','),
                                                      CSVParser::fields(first, ','));
  QueryEngine engine;
  engine.attach(table);
  auto control = QueryControl::forTable(table->rowCount(), table->byteCount());
  QueryResult result = engine.run(kQuery, 1'000'000, 16'777'216, *control);
  index->cancel();
  return result;
}

// DuckDB's seconds for the query over the file and its first row's cells, or why it did not run.
struct PeerRun {
  double seconds = -1;
  std::string cells;
  std::string skipped;
};

PeerRun duckDB(const std::filesystem::path& file, int threads) {
  if (offline()) return {-1, "", "DuckDB skipped: offline run"};
  const std::string output = commandOutput(std::string("'") + QUARN_DUCKDB_PEER + "' '" + QUARN_DUCKDB_DIR + "' '" +
                                           file.string() + "' " + std::to_string(threads) + " \"" + kQuery +
                                           "\" 2>&1; true");
  if (output.empty() || output.starts_with("skip: ")) {
    std::string why = output.empty() ? "no output" : output.substr(6);
    while (!why.empty() && why.back() == '\n') why.pop_back();
    return {-1, "", "DuckDB skipped: " + why};
  }
  std::istringstream words(output);
  PeerRun run;
  if (!(words >> run.seconds >> run.cells)) return {-1, "", "DuckDB skipped: it answered " + output};
  return run;
}

void BM_OpenToAnswerVsDuckDB(benchmark::State& state) {
  const auto& file = csvFile();
  double ours = 0, theirs = 0, processor = 0;
  std::string skipped;
  QueryResult result;
  for (auto _ : state) {
    const auto start = Clock::now();
    const double cpuStart = processCPUSeconds();
    result = openAndQuery(file, state.range(0) > 0 ? int(state.range(0)) : defaultScanThreads());
    const double elapsed = seconds(Clock::now() - start);
    processor += processCPUSeconds() - cpuStart;
    state.SetIterationTime(elapsed);
    ours += elapsed;
    MainQueue::drain();
    if (!skipped.empty()) continue;
    const PeerRun peer = duckDB(file, 8);
    if (peer.seconds < 0) {
      skipped = peer.skipped;
      continue;
    }
    theirs += peer.seconds;
    // The same count; the sums agree to the precision of DuckDB's doubles.
    const std::string count = peer.cells.substr(0, peer.cells.find(','));
    if (result.rows.size() != 1 || count != result.rows[0][0]) {
      state.SkipWithError(("DuckDB answered differently: " + peer.cells).c_str());
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes(file)));
  if (result.rows.size() == 1) state.counters["matching_records"] = std::stod(result.rows[0][0]);
  state.counters["peak_rss_MiB"] = peakRSSMiB();
  const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  // The processor time of all the process's threads until the answer.
  state.counters["cpu_ms"] = processor / n * 1e3;
  if (!skipped.empty()) {
    state.SetLabel(skipped);
    return;
  }
  state.counters["duckdb_ms"] = theirs / n * 1e3;
  state.counters["vs_duckdb"] = theirs > 0 ? ours / theirs : 0;
}
// The record index on one thread, as it was, and on the application's scan threads (0).
BENCHMARK(BM_OpenToAnswerVsDuckDB)
    ->ArgName("index_threads")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_FilterRareLiteral(benchmark::State& state) {
  static const std::filesystem::path log = warmPageCache(logFile(benchBytes()));
  static const std::shared_ptr<PieceTableBuffer> buffer = openIndexed(log);
  auto document = snapshotOf(*buffer);
  auto lines = std::make_shared<BufferLineRowSource>(document);
  const std::string grep = std::string("grep -c -F '") + kRareLiteral + "' '" + log.string() + "'";
  auto queue = std::make_shared<SerialQueue>(queueLabel(".filter"));
  double ours = 0, grepTotal = 0;
  int64_t matches = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto filter = FilteredRowSource::substring(kRareLiteral, lines, document);
    filter->build(queue);
    queue->sync([] {});
    const double elapsed = seconds(Clock::now() - start);
    state.SetIterationTime(elapsed);
    ours += elapsed;
    matches = filter->rowCount();
    const auto grepStart = Clock::now();
    const std::string counted = commandOutput(grep);
    grepTotal += seconds(Clock::now() - grepStart);
    if (!filter->isComplete() || counted != std::to_string(matches) + "\n") {
      state.SkipWithError(("grep counted differently: " + counted).c_str());
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes(log)));
  const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["matches"] = double(matches);
  state.counters["grep_ms"] = grepTotal / n * 1e3;
  state.counters["vs_grep"] = grepTotal > 0 ? ours / grepTotal : 0;
  state.counters["peak_rss_MiB"] = peakRSSMiB();
}
BENCHMARK(BM_FilterRareLiteral)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
