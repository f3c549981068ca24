#pragma once
// Inputs for the benchmark programs: the size asked for, large files generated once under the
// temporary folder and kept between runs, and warming them into the page cache so that every
// program measures the same warm file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace quarn::bench {

// QUARN_BENCH_BYTES, or `fallback` when it is not set.
uint64_t benchBytes(uint64_t fallback = uint64_t(1) << 30);

// <temp>/quarn-bench, created when missing; generated inputs are kept there between runs.
std::filesystem::path benchFolder();

// The next piece of a generated file's content (never empty); the view stays valid until the
// next call.
using ChunkSource = std::function<std::string_view()>;

// benchFolder()/name holding exactly `size` bytes taken from `next` (the last piece cut short),
// generated unless a file of that size is already there.
std::filesystem::path generatedFile(const std::string& name, uint64_t size, const ChunkSource& next);
// benchFolder()/name, made by `write` into the path it is given unless the file is already there.
std::filesystem::path generatedFile(const std::string& name,
                                    const std::function<void(const std::filesystem::path&)>& write);
// Both write under a name of their own and rename into place only once the file is complete, so
// programs generating the same file at the same time never see a partial one.

// Appends log line number `n`: a timestamp, a level and a request, about 100 bytes on average.
void appendLogLine(std::string& out, uint64_t n);
// Log lines from number 0 on, about 1 MiB at a time.
ChunkSource logLines();
// lines-<size>.log: `size` bytes of log lines, the text most benchmarks read.
std::filesystem::path logFile(uint64_t size);

// table-<size>.csv: a header, then whole records (six columns, about 55 bytes each, every tenth
// with a quoted field) until the file holds at least `size` bytes.
std::filesystem::path tableFile(uint64_t size);

// pretty-<size>.json: one object holding an array of small records, pretty-printed with an indent of
// two (the records' fields at six), at most `size` bytes.
std::filesystem::path prettyJSONFile(uint64_t size);

// Reads the whole file once so that timed runs find it in the page cache; returns `file`.
std::filesystem::path warmPageCache(const std::filesystem::path& file);

// Runs a shell command; a failure ends the program, since nothing after it would mean anything.
void runShell(const std::string& command);

}  // namespace quarn::bench
