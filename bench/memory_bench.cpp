// The resident memory of the running program with one large document open, each document in a
// program of its own (offscreen, with settings of its own): at its peak, and once the program has
// settled (the line index built, the parse done or given up). Documents, at their full sizes:
//   - a 48 MB pretty-printed JSON document (one array of small records), a 50 MB YAML file
//     (4.4 million lines), the same YAML file while every processor is busy beside the program (a
//     thread on each that takes fresh memory, writes it and lets it go, as builds do), and 50 MB
//     of YAML manifests nested eleven levels deep: each gets its syntax tree (the benchmark fails
//     when one does not, with the program's reason), without errors ("tree_errors" 0);
//   - a 200 MB C file, past the size the highlighter takes, and a 2 GiB log: no tree, and under
//     200 MB for the log.
// The file's own size is the peer: "peak_to_file" and "settled_to_file" are the ratios (bytes of
// the process per byte of the document). "tree" is 1 when the document got its syntax tree,
// "tree_errors" 1 when that tree holds syntax errors, and "tree_to_file" what tree-sitter held for
// that parse at its most, per byte of the document, as the program reports it
// (QUARN_TEST_PARSE_REPORT).
// QUARN_BENCH_BYTES sizes every document instead (the smoke run's small inputs); QUARN_BENCH_PROGRAM
// names another build of the program to measure (an earlier one, for its figures).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/BenchFiles.h"

extern char** environ;

using namespace quarn::bench;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A document at its full size unless QUARN_BENCH_BYTES says otherwise.
uint64_t documentBytes(uint64_t full) { return std::getenv("QUARN_BENCH_BYTES") ? benchBytes() : full; }

// Text made of one piece said again and again.
ChunkSource repeating(std::string piece) {
  auto block = std::make_shared<std::string>();
  while (block->size() < (size_t(1) << 20)) *block += piece;
  return [block] { return std::string_view(*block); };
}

fs::path cFile(uint64_t size) {
  return generatedFile("memory-" + std::to_string(size) + ".c", size,
                       repeating("static int add(int a, int b) {\n  if (a > b) return a - b;\n  return a + b;\n}\n\n"));
}

fs::path yamlFile(uint64_t size) {
  return generatedFile("memory-" + std::to_string(size) + ".yaml", size,
                       repeating("- name: web\n  image: example/web:1.2\n  ports:\n    - 80\n    - 443\n"
                                 "  env:\n    MODE: production\n    LEVEL: info\n"));
}

// Manifests as a cluster's are written: each a mapping nested eleven levels deep at its deepest.
constexpr const char* kManifest = R"(- apiVersion: apps/v1
  kind: Deployment
  metadata:
    name: web
    labels:
      app: web
  spec:
    replicas: 3
    template:
      spec:
        containers:
          - name: web
            image: example/web:1.2
            env:
              - name: MODE
                valueFrom:
                  configMapKeyRef:
                    name: settings
                    key: mode
            resources:
              limits:
                cpu: 500m
)";

fs::path yamlManifestsFile(uint64_t size) {
  return generatedFile("memory-manifests-" + std::to_string(size) + ".yaml", size, repeating(kManifest));
}

// Work on every processor beside the program, as builds beside it make: each thread takes 256 MiB
// of fresh memory, writes it, computes over it and lets it go, until the load ends. Besides the
// processors it takes what the machine gives fresh memory with, which the parse needs most.
class MachineLoad {
 public:
  MachineLoad() {
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
      workers_.emplace_back([this] { work(); });
  }
  ~MachineLoad() {
    stop_ = true;
    for (std::thread& worker : workers_) worker.join();
  }
  MachineLoad(const MachineLoad&) = delete;
  MachineLoad& operator=(const MachineLoad&) = delete;

 private:
  void work() {
    constexpr size_t kBytes = size_t(256) << 20;
    unsigned mix = 1;
    while (!stop_.load(std::memory_order_relaxed)) {
      const std::unique_ptr<char[]> block(new char[kBytes]);
      for (size_t at = 0; at < kBytes; at += 4096) block[at] = char(mix++);
      for (size_t at = 0; at < kBytes; at += 64) mix = mix * 1664525u + unsigned(block[at]);
    }
    sink_ += mix;
  }

  std::atomic<bool> stop_{false};
  std::atomic<unsigned> sink_{0};
  std::vector<std::thread> workers_;
};

// The last parse of the document, as the program wrote it: "tree <size> <tree bytes> <peak bytes>"
// or "none <size> <reason>".
struct Parse {
  bool tree = false;
  double peakBytes = 0;
  bool syntaxErrors = false;
  std::string reason;
};

struct Resident {
  double peakMiB = 0;
  double settledMiB = 0;
  double seconds = 0;
  std::optional<Parse> parse;
};

std::optional<Parse> lastParse(const fs::path& report) {
  std::ifstream in(report);
  std::string last;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) last = line;
  std::istringstream fields(last);
  std::string verdict;
  long long size = 0;
  if (!(fields >> verdict >> size)) return std::nullopt;
  Parse parse;
  parse.tree = verdict == "tree";
  if (parse.tree) {
    long long treeBytes = 0;
    long long peakBytes = 0;
    std::string errors;
    fields >> treeBytes >> peakBytes >> errors;
    parse.peakBytes = double(peakBytes);
    parse.syntaxErrors = errors == "errors";
  } else {
    std::getline(fields >> std::ws, parse.reason);
  }
  return parse;
}

// The value of a "Name:  N kB" line of /proc/<pid>/status, in MiB.
std::optional<double> statusMiB(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + ":", 0) == 0) return std::atof(line.c_str() + name.size() + 1) / 1024.0;
  return std::nullopt;
}

// The process's CPU time so far, in clock ticks.
std::optional<long long> cpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long long user = 0;
  long long system = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) user = std::atoll(field.c_str());
    if (index == 15) system = std::atoll(field.c_str());
  }
  return user + system;
}

// Runs the program on the file until it has settled: its CPU time grew by less than a twentieth of
// a core over the last three seconds, after the first five.
std::optional<Resident> measureProgram(const fs::path& file, std::string& error) {
  const fs::path home = benchFolder() / ("memory-home-" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home / "config" / "Quarn");
  fs::create_directories(home / "data");
  // The update check's feed is a closed port, never the built-in address.
  std::ofstream(home / "config" / "Quarn" / "defaults.json") << "{\"update.feedURL\":\"https://127.0.0.1:9/appcast.json\"}\n";
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view variable(*entry);
    if (variable.starts_with("HOME=") || variable.starts_with("XDG_") || variable.starts_with("QT_QPA_PLATFORM=") ||
        variable.starts_with("DISPLAY=") || variable.starts_with("WAYLAND_DISPLAY="))
      continue;
    environment.emplace_back(variable);
  }
  environment.push_back("HOME=" + home.string());
  environment.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
  environment.push_back("XDG_DATA_HOME=" + (home / "data").string());
  environment.push_back("XDG_RUNTIME_DIR=" + home.string());
  environment.push_back("QT_QPA_PLATFORM=offscreen");
  const fs::path parses = home / "parses.txt";
  environment.push_back("QUARN_TEST_PARSE_REPORT=" + parses.string());
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  const char* other = std::getenv("QUARN_BENCH_PROGRAM");
  std::string program = other && *other ? other : QUARN_BINARY;
  std::string path = file.string();
  std::vector<char*> argv{program.data(), path.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (home / "quarn.log").c_str(), O_WRONLY | O_CREAT, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    error = "could not start " + program;
    return std::nullopt;
  }

  const auto start = Clock::now();
  std::vector<long long> ticks;
  const long long ticksPerSecond = sysconf(_SC_CLK_TCK);
  std::optional<Resident> measured;
  while (Clock::now() - start < std::chrono::minutes(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      error = "the program ended before it settled";
      return std::nullopt;
    }
    const std::optional<long long> now = cpuTicks(pid);
    if (!now) continue;
    ticks.push_back(*now);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // Six samples: three seconds.
    if (elapsed < 5 || ticks.size() < 7) continue;
    const long long grown = ticks.back() - ticks[ticks.size() - 7];
    if (double(grown) < 0.05 * 3 * double(ticksPerSecond)) {
      measured = Resident{statusMiB(pid, "VmHWM").value_or(0), statusMiB(pid, "VmRSS").value_or(0), elapsed,
                          lastParse(parses)};
      break;
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  fs::remove_all(home);
  if (!measured) error = "the program did not settle within 20 minutes";
  return measured;
}

// Whether the benchmark fails when the document gets no tree.
enum class Tree { expected, either };

void report(benchmark::State& state, const fs::path& file, Tree tree) {
  const double fileBytes = double(fs::file_size(file));
  const double fileMiB = fileBytes / double(1 << 20);
  std::optional<Resident> resident;
  std::string error;
  for (auto _ : state) {
    resident = measureProgram(file, error);
    if (!resident) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.counters["file_MiB"] = fileMiB;
  state.counters["peak_MiB"] = resident->peakMiB;
  state.counters["settled_MiB"] = resident->settledMiB;
  state.counters["peak_to_file"] = resident->peakMiB / fileMiB;
  state.counters["settled_to_file"] = resident->settledMiB / fileMiB;
  state.counters["settled_after_s"] = resident->seconds;
  const bool parsed = resident->parse && resident->parse->tree;
  state.counters["tree"] = parsed ? 1 : 0;
  state.counters["tree_to_file"] = parsed ? resident->parse->peakBytes / fileBytes : 0;
  state.counters["tree_errors"] = parsed && resident->parse->syntaxErrors ? 1 : 0;
  if (tree == Tree::expected && !parsed) {
    const std::string why = resident->parse ? resident->parse->reason : "no parse was reported";
    state.SkipWithError(("the document got no syntax tree: " + why).c_str());
  }
}

void BM_PrettyJSON(benchmark::State& state) { report(state, warmPageCache(prettyJSONFile(documentBytes(48'000'000))), Tree::expected); }
BENCHMARK(BM_PrettyJSON)->Iterations(1)->Unit(benchmark::kSecond);

void BM_CFile(benchmark::State& state) { report(state, warmPageCache(cFile(documentBytes(200'000'000))), Tree::either); }
BENCHMARK(BM_CFile)->Iterations(1)->Unit(benchmark::kSecond);

void BM_YAMLFile(benchmark::State& state) { report(state, warmPageCache(yamlFile(documentBytes(50'000'000))), Tree::expected); }
BENCHMARK(BM_YAMLFile)->Iterations(1)->Unit(benchmark::kSecond);

void BM_YAMLFileUnderLoad(benchmark::State& state) {
  const fs::path file = warmPageCache(yamlFile(documentBytes(50'000'000)));
  const MachineLoad load;
  report(state, file, Tree::expected);
}
BENCHMARK(BM_YAMLFileUnderLoad)->Iterations(1)->Unit(benchmark::kSecond);

void BM_YAMLManifests(benchmark::State& state) {
  report(state, warmPageCache(yamlManifestsFile(documentBytes(50'000'000))), Tree::expected);
}
BENCHMARK(BM_YAMLManifests)->Iterations(1)->Unit(benchmark::kSecond);

void BM_Log(benchmark::State& state) { report(state, warmPageCache(logFile(documentBytes(uint64_t(2) << 30))), Tree::either); }
BENCHMARK(BM_Log)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
