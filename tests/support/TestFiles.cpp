/*
 * Gives tests real files, shell commands and child processes to work with. Writing and compressing
 * throw on failure, so a test does not go on without its input. runWithoutPrivileges wraps its
 * body in a step that drops root rights and hands it to runInChild, which forks, runs it and
 * carries the returned string back through a pipe. The reason a child failed stays in childEnd
 * until the next runInChild clears it.
 */
#include "support/TestFiles.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quarn::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quarn-test-XXXXXX").string();
  // mkdtemp fills in the X's inside the string's own buffer, so pattern holds the real path
  // afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken rights off the folder; the owner's are added back so that remove_all can
  // list and empty it. Errors go into the code, since a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::filesystem::path& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), std::streamsize(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void writeFile(const std::filesystem::path& path, const Bytes& contents) {
  writeFile(path, std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
}

void rewriteInPlace(const std::filesystem::path& path, std::string_view contents) {
  const auto before = std::filesystem::last_write_time(path);
  for (writeFile(path, contents); std::filesystem::last_write_time(path) == before; writeFile(path, contents)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Bytes toBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string toString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

int runShell(const std::string& command) {
  int status = std::system(command.c_str());
  // -1 stands for a shell that did not exit normally, such as one ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void gzipFile(const std::filesystem::path& input, const std::filesystem::path& output, const std::string& flags) {
  const std::string command = "gzip -n -c " + flags + " '" + input.string() + "' > '" + output.string() + "'";
  if (runShell(command) != 0) throw std::runtime_error("gzip failed: " + command);
}

Bytes randomBytes(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  Bytes bytes(count);
  for (uint8_t& byte : bytes) byte = uint8_t(generator());
  return bytes;
}

bool runningAsRoot() { return ::geteuid() == 0; }

}  // namespace quarn::test

#include <grp.h>
#include <sys/wait.h>

namespace quarn::test {

std::optional<std::string> runWithoutPrivileges(const std::function<std::string()>& body, unsigned uid) {
  return runInChild([&body, uid] {
    if (::geteuid() == 0) {
      const gid_t nogroup = 65534;
      // Groups go before the user id: once the process has given up root it may no longer change
      // them. A refusal ends the child, which lastChildEnd reports as "exit status 3".
      if (::setgroups(0, nullptr) != 0 || ::setresgid(nogroup, nogroup, nogroup) != 0 ||
          ::setresuid(uid, uid, uid) != 0) {
        ::_exit(3);
      }
    }
    return body();
  });
}

namespace {

std::string childEnd;

}  // namespace

std::string lastChildEnd() { return childEnd; }

std::optional<std::string> runInChild(const std::function<std::string()>& body) {
  childEnd.clear();
  int fds[2];
  if (::pipe(fds) != 0) {
    childEnd = std::string("no pipe: ") + std::strerror(errno);
    return std::nullopt;
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    childEnd = std::string("no fork: ") + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(fds[0]);
    std::string result;
    int status = 0;
    try {
      result = body();
    } catch (const std::exception& error) {
      result = std::string("threw ") + error.what();
      // Status 4 tells the parent that the pipe carries the exception's text and not a result.
      status = 4;
    }
    ssize_t ignored = ::write(fds[1], result.data(), result.size());
    (void)ignored;
    ::_exit(status);
  }
  ::close(fds[1]);
  // The parent's write end is closed by now, so read reports the end once the child has exited.
  // Reading comes before waitpid because a child with more output than the pipe holds blocks in
  // write until someone drains it.
  std::string result;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) result.append(buffer, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return result;
  childEnd = WIFSIGNALED(status)        ? "killed by signal " + std::to_string(WTERMSIG(status))
             : WEXITSTATUS(status) == 4 ? result
                                        : "exit status " + std::to_string(WEXITSTATUS(status));
  return std::nullopt;
}

std::string tenByteLines(int64_t count) {
  std::string text;
  text.reserve(size_t(count) * 10);
  char line[16];
  for (int64_t i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, "line %04d\n", int(i % 10'000));
    text += line;
  }
  return text;
}

}  // namespace quarn::test
