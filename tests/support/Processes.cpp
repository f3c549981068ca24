#include "support/Processes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace quarn::test {

namespace {

// The fields after the command name, or nothing for a process that went meanwhile (reading its
// file then fails with ESRCH).
std::string statFields(const std::filesystem::path& folder) {
  const int file = ::open((folder / "stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return {};
  char buffer[1024];
  const ssize_t count = ::read(file, buffer, sizeof buffer - 1);
  ::close(file);
  if (count <= 0) return {};
  const std::string stat(buffer, size_t(count));
  // The command name in parentheses may hold anything; the fields follow its last parenthesis.
  const size_t close = stat.rfind(')');
  return close == std::string::npos ? std::string() : stat.substr(close + 1);
}

}  // namespace

int livingMembers(int32_t group) {
  int living = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    char state = 0;
    long parent = 0, processGroup = 0;
    if (std::sscanf(statFields(entry.path()).c_str(), " %c %ld %ld", &state, &parent, &processGroup) != 3) continue;
    if (processGroup == group && state != 'Z' && state != 'X') ++living;
  }
  return living;
}

bool isLiving(int32_t pid) {
  char state = 0;
  const std::string fields = statFields(std::filesystem::path("/proc") / std::to_string(pid));
  return std::sscanf(fields.c_str(), " %c", &state) == 1 && state != 'Z' && state != 'X';
}

}  // namespace quarn::test
