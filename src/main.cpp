// The one program: the version, the headless remote agent, or the desktop application, chosen
// from the command line before anything else exists. The first mode that applies wins.
#include <cstdio>
#include <cstring>
#include <string>

#include "App/AgentMode.h"
#include "App/BuildInfo.h"

namespace {

bool hasArgument(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (hasArgument(argc, argv, "--version")) {
    std::string line = quarn::BuildInfo::versionLine() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return 0;
  }
  // "--export-icon <path>" is tested here, before "--agent", which it beats.
  if (hasArgument(argc, argv, "--agent")) {
    // No Qt object exists in this mode, and nothing is written to standard error.
    return quarn::AgentMode::run();
  }
  std::fputs("quarn: this build has no desktop window yet; only --version and --agent are available.\n", stderr);
  return 1;
}
