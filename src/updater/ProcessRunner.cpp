// Child processes of the update helper: the tools it runs and waits for, and the application it
// starts and leaves running.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "FileTree.h"
#include "UpdateReplacement.h"

extern char** environ;

namespace quarn::UpdateReplacement {

namespace {

constexpr size_t readChunk = 65536;

// The spawn settings every child gets: all signals at their defaults and none blocked, since the
// helper ignores SIGPIPE and ignored signals and the mask survive exec.
class SpawnSettings {
 public:
  SpawnSettings(short extraFlags = 0) {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, short(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | extraFlags));
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
};

std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (const std::string& text : texts) result.push_back(const_cast<char*>(text.c_str()));
  result.push_back(nullptr);
  return result;
}

int waitForChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return status;
}

}  // namespace

ProcessResult runProcess(const std::string& executable, const std::vector<std::string>& arguments,
                         const std::optional<std::vector<std::string>>& environment) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw updater::systemError("Could not run", executable, errno);
  updater::FileDescriptor reading(pipeEnds[0]);
  updater::FileDescriptor writing(pipeEnds[1]);

  SpawnSettings settings;
  posix_spawn_file_actions_adddup2(&settings.actions, writing.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&settings.actions, writing.get(), STDERR_FILENO);
  std::vector<std::string> argv{executable};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> argvPointers = pointers(argv);
  std::vector<char*> environmentPointers;
  if (environment) environmentPointers = pointers(*environment);
  pid_t pid = 0;
  int error = ::posix_spawn(&pid, executable.c_str(), &settings.actions, &settings.attributes, argvPointers.data(),
                            environment ? environmentPointers.data() : environ);
  if (error != 0) throw updater::systemError("Could not run", executable, error);

  // Only the child's copies stay open, so the end of the data comes when it and its descendants
  // are done writing.
  writing.reset();
  ProcessResult result;
  std::vector<char> buffer(readChunk);
  for (;;) {
    ssize_t n = ::read(reading.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int readError = errno;
      ::kill(pid, SIGTERM);
      waitForChild(pid);
      throw updater::systemError("Could not read the output of", executable, readError);
    }
    if (n == 0) break;
    size_t room = processOutputLimit - result.output.size();
    // Read on to the end even when nothing more is kept, so the child never blocks on a full pipe.
    result.output.append(buffer.data(), std::min(room, size_t(n)));
  }
  result.status = waitForChild(pid);
  return result;
}

void launch(const std::filesystem::path& bundle) {
  std::string executable = (bundle / "Contents/MacOS/Quarn").string();
  SpawnSettings settings(POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_addopen(&settings.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&settings.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&settings.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv = pointers({executable});
  pid_t pid = 0;
  int error = ::posix_spawn(&pid, executable.c_str(), &settings.actions, &settings.attributes, argv.data(), environ);
  if (error != 0) throw std::runtime_error("Could not start Quarn: " + updater::systemText(error));
  // Not waited for: the helper exits right after, and the application outlives it.
}

std::string replacingInvalidUTF8(std::string_view bytes) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    auto byte = [&](size_t at) { return static_cast<unsigned char>(bytes[at]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
      text.push_back(char(lead));
      ++i;
      continue;
    }
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (length == 0) {
      text.append(replacement);
      ++i;
      continue;
    }
    // The longest valid start of a sequence counts as one invalid unit.
    size_t end = i + 1;
    while (end < i + length && end < bytes.size()) {
      unsigned char next = byte(end);
      bool fits = end == i + 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
      if (!fits) break;
      ++end;
    }
    if (end == i + length) {
      text.append(bytes.substr(i, length));
    } else {
      text.append(replacement);
    }
    i = end;
  }
  return text;
}

}  // namespace quarn::UpdateReplacement
