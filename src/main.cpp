// The one program: the version, the headless remote agent, or the desktop application, chosen
// from the command line before anything else exists.
#include <cstdio>
#include <cstring>
#include <string>

#include "App/BuildInfo.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::string line = quarn::BuildInfo::versionLine() + "\n";
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
      return 0;
    }
  }
  std::fputs("quarn: this build has no desktop window yet; only --version is available.\n", stderr);
  return 1;
}
