// The one program: the version, the icon export, the headless remote agent, the guard of a shell
// command, or the desktop application, chosen from the command line before anything else exists. The program itself links
// no Qt, so `quarn --agent` runs on hosts without it; the icon export and the application live in
// libquarn_app.so beside the program, opened by its absolute path only in those modes. A start of
// the application in a session that already runs one hands its files over and ends here.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "App/AgentMode.h"
#include "App/BuildInfo.h"
#include "App/ProgramMode.h"
#include "App/SingleInstance.h"
#include "Shell/CommandGuard.h"

namespace {

void printLine(std::FILE* stream, const std::string& text) {
  std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

// Never a search of the library path: only the file beside this very program is loaded.
int runApplicationModule(int argc, char** argv) {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    printLine(stderr, "quarn: cannot find the program's own folder: " + error.message());
    return 1;
  }
  std::string module = (program.parent_path() / "libquarn_app.so").string();
  // Bound lazily, as a linked program is: binding every function of the library and of Qt before
  // the first window costs the launch milliseconds for calls most sessions never make.
  void* handle = ::dlopen(module.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    printLine(stderr, ::dlerror());
    return 1;
  }
  using Entry = int (*)(int, char**);
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, "quarn_app_main"));
  if (!entry) {
    const char* message = ::dlerror();
    printLine(stderr, message ? message : "quarn_app_main: undefined symbol");
    return 1;
  }
  return entry(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quarn;
  ProgramMode::Mode mode = ProgramMode::choose(argc, argv);
  if (std::holds_alternative<ProgramMode::CommandGuard>(mode)) return CommandGuard::run(argc, argv);
  if (std::holds_alternative<ProgramMode::PrintVersion>(mode)) {
    printLine(stdout, BuildInfo::versionLine());
    return 0;
  }
  if (std::holds_alternative<ProgramMode::ExportIconUsage>(mode)) {
    printLine(stderr, ProgramMode::kExportIconUsage);
    return 1;
  }
  if (std::holds_alternative<ProgramMode::Agent>(mode)) {
    // No Qt object exists in this mode, and nothing is written to standard error.
    return AgentMode::run();
  }
  if (std::holds_alternative<ProgramMode::Application>(mode)) {
    // A later start in the same session and display hands its files over, before any library loads.
    SingleInstance::Outcome instance =
        SingleInstance::start(ProgramMode::filesToOpen(std::vector<std::string>(argv, argv + argc)));
    if (instance.kind == SingleInstance::Outcome::Kind::handedOver) return 0;
    if (instance.listener) SingleInstance::keepListener(std::move(*instance.listener));
    if (std::optional<std::string> message = SingleInstance::separateProcessMessage(instance))
      SingleInstance::keepSeparateProcessMessage(std::move(*message));
  }
  return runApplicationModule(argc, argv);
}
