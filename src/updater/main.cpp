// QuarnUpdater: started by Quarn as it quits with a verified update pending, as
// "QuarnUpdater --dmg <package> --target <Quarn.app> --wait-pid <pid> [--launch]".
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "UpdateDriver.h"

int main(int argc, char** argv) {
  // Reports to a closed pipe are ignored, not fatal; children get the signal back at its default.
  ::signal(SIGPIPE, SIG_IGN);
  // A closed standard stream would otherwise be reused by the first file opened, and a tool's
  // output pipe could land on it.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    struct stat seen;
    if (::fstat(fd, &seen) != 0) (void)::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  }
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return quarn::UpdateDriver::run(arguments, quarn::UpdateDriver::Operations::defaults());
}
