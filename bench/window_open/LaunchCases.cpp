// Launch to the first window: the program started with a file on a virtual X server of the run's
// own, from the fork to the map of its first top-level window, against the least a Qt Widgets
// editor does (bench/peers/MinimalTextWindow.cpp: a window with a text edit) started the same way
// with the same file. Each iteration launches both, one right after the other, so that both see
// the same machine; the ratio (vs_minimal_qt) is of the medians. For a 1 KB file and a large log
// (2 GiB unless QUARN_BENCH_BYTES says otherwise). Skipped with the reason where Xvfb cannot start.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/BenchFiles.h"
#include "support/BenchStats.h"

extern char** environ;

namespace quarn::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Starts the program with its own process group, ended with it when this process dies; its output
// is dropped. The arguments are prepared before the fork, which then calls only what is safe there.
pid_t startProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                   int keepDescriptor = -1) {
  std::vector<char*> argv, envp;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::setpgid(0, 0);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (keepDescriptor >= 0) ::fcntl(keepDescriptor, F_SETFD, 0);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(null);
  return pid;
}

// Ends the process group politely, then for sure; reaps the process.
void endProcess(pid_t pid) {
  ::kill(-pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (::waitpid(pid, nullptr, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(-pid, SIGKILL);
}

std::optional<std::string> onPath(const std::string& name) {
  const char* path = ::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= folders.size();) {
    size_t end = folders.find(':', at);
    if (end == std::string::npos) end = folders.size();
    std::filesystem::path candidate = std::filesystem::path(folders.substr(at, end - at)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    at = end + 1;
  }
  return std::nullopt;
}

// A virtual X server of the run's own, watched for windows mapped on its root.
class VirtualDisplay {
 public:
  // Nothing, with the reason, when the server cannot start here.
  static std::unique_ptr<VirtualDisplay> start(std::string& whyNot) {
    auto xvfb = onPath("Xvfb");
    if (!xvfb) {
      whyNot = "Xvfb is missing (scripts/setup installs it)";
      return nullptr;
    }
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
      whyNot = "no pipe";
      return nullptr;
    }
    // Xvfb picks a free display and writes its number once it accepts connections; it never resets,
    // which would refuse the next launch while it did.
    auto display = std::unique_ptr<VirtualDisplay>(new VirtualDisplay);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    display->server_ = startProcess(
        {*xvfb, "-displayfd", std::to_string(ready[1]), "-noreset", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
        environment, ready[1]);
    ::close(ready[1]);
    std::string number;
    char c;
    while (::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(ready[0]);
    if (number.empty()) {
      whyNot = "Xvfb did not start";
      return nullptr;
    }
    display->name_ = ":" + number;
    display->connection_ = xcb_connect(display->name_.c_str(), nullptr);
    if (xcb_connection_has_error(display->connection_)) {
      whyNot = "cannot connect to Xvfb";
      return nullptr;
    }
    display->root_ = xcb_setup_roots_iterator(xcb_get_setup(display->connection_)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(display->connection_, display->root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(display->connection_);
    return display;
  }

  ~VirtualDisplay() {
    if (connection_) xcb_disconnect(connection_);
    if (server_ > 0) endProcess(server_);
  }

  const std::string& name() const { return name_; }

  // Waits for a window the program maps on the root (pop-ups that bypass the window manager left
  // out); false when the process ended first or a minute passed.
  bool waitForWindow(pid_t pid) {
    const auto deadline = Clock::now() + std::chrono::minutes(1);
    pollfd connection{xcb_get_file_descriptor(connection_), POLLIN, 0};
    while (Clock::now() < deadline) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                            !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
        std::free(event);
        if (mapped) return true;
      }
      if (xcb_connection_has_error(connection_) || ::waitpid(pid, nullptr, WNOHANG) != 0) return false;
      ::poll(&connection, 1, 100);
    }
    return false;
  }

  // Drops what the last program's end left queued.
  void drain() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
  }

 private:
  VirtualDisplay() = default;
  pid_t server_ = -1;
  std::string name_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
};

// The environment both programs start with: this one's, on the virtual display, with a home,
// settings and runtime folder of the run's own (so the program joins no other instance and
// touches nothing of the user's), and an update feed on a closed local port.
std::vector<std::string> launchEnvironment(const std::string& display, const std::filesystem::path& folder) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("DISPLAY=") || text.starts_with("WAYLAND_DISPLAY=") || text.starts_with("QT_QPA_PLATFORM=") ||
        text.starts_with("HOME=") || text.starts_with("XDG_")) {
      continue;
    }
    environment.emplace_back(text);
  }
  for (const char* sub : {"home", "config/Quarn", "data", "run"}) std::filesystem::create_directories(folder / sub);
  ::chmod((folder / "run").c_str(), 0700);
  std::ofstream(folder / "config/Quarn/defaults.json") << "{\"update.feedURL\":\"https://127.0.0.1:9/appcast.json\"}\n";
  environment.push_back("DISPLAY=" + display);
  environment.push_back("HOME=" + (folder / "home").string());
  environment.push_back("XDG_CONFIG_HOME=" + (folder / "config").string());
  environment.push_back("XDG_DATA_HOME=" + (folder / "data").string());
  environment.push_back("XDG_RUNTIME_DIR=" + (folder / "run").string());
  return environment;
}

// Milliseconds from the fork to the first window; -1 when none came.
double launchToWindow(VirtualDisplay& display, const std::string& program, const std::filesystem::path& file,
                      const std::vector<std::string>& environment) {
  display.drain();
  const auto start = Clock::now();
  const pid_t pid = startProcess({program, file.string()}, environment);
  const bool shown = display.waitForWindow(pid);
  const double elapsed = milliseconds(Clock::now() - start);
  endProcess(pid);
  return shown ? elapsed : -1;
}

const std::filesystem::path& smallFile() {
  static const std::filesystem::path path = generatedFile("launch-1024.log", 1024, logLines());
  return path;
}

const std::filesystem::path& largeFile() {
  static const std::filesystem::path path = warmPageCache(logFile(benchBytes(uint64_t(2) << 30)));
  return path;
}

void BM_LaunchToFirstWindow(benchmark::State& state) {
  const std::filesystem::path& file = state.range(0) == 0 ? smallFile() : largeFile();
  std::string whyNot;
  auto display = VirtualDisplay::start(whyNot);
  if (!display) {
    state.SkipWithError(("skipped: " + whyNot).c_str());
    return;
  }
  const auto folder = benchFolder() / ("launch-" + std::to_string(::getpid()));
  const auto environment = launchEnvironment(display->name(), folder);
  // One untimed launch of each first: the libraries in the page cache, the settings written.
  for (const char* program : {QUARN_BINARY, QUARN_MINIMAL_QT_WINDOW}) {
    if (launchToWindow(*display, program, file, environment) < 0) {
      state.SkipWithError((std::string(program) + " showed no window").c_str());
      std::filesystem::remove_all(folder);
      return;
    }
  }
  std::vector<double> ours, peer;
  for (auto _ : state) {
    const double quarn = launchToWindow(*display, QUARN_BINARY, file, environment);
    const double minimal = launchToWindow(*display, QUARN_MINIMAL_QT_WINDOW, file, environment);
    if (quarn < 0 || minimal < 0) {
      state.SkipWithError("a program showed no window");
      break;
    }
    state.SetIterationTime(quarn / 1e3);
    ours.push_back(quarn);
    peer.push_back(minimal);
  }
  std::filesystem::remove_all(folder);
  state.counters["p50_ms"] = percentile(ours, 0.5);
  state.counters["minimal_qt_ms"] = percentile(peer, 0.5);
  state.counters["vs_minimal_qt"] = percentile(ours, 0.5) / std::max(percentile(peer, 0.5), 1e-3);
  state.counters["document_bytes"] = double(std::filesystem::file_size(file));
}
BENCHMARK(BM_LaunchToFirstWindow)
    ->ArgName("large")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace
}  // namespace quarn::bench
