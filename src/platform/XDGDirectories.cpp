/*
 * Answers folder lookups from the environment first; the config, data and cache folders then fall
 * back to fixed places under home, and home to the password database. An empty optional means no
 * source gave an absolute path. Nothing is cached, so a changed variable shows in the next call.
 */
#include "platform/XDGDirectories.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace quarn::XDG {

namespace {

std::optional<std::filesystem::path> absoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::filesystem::path> home() {
  if (auto path = absoluteVariable("HOME")) return path;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no size to suggest. The strings of the entry lie in this buffer,
  // so it must outlive the use of pw_dir.
  std::vector<char> buffer(size_t(size > 0 ? size : 16384));
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> configHome() {
  if (auto path = absoluteVariable("XDG_CONFIG_HOME")) return path;
  if (auto base = home()) return *base / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> dataHome() {
  if (auto path = absoluteVariable("XDG_DATA_HOME")) return path;
  if (auto base = home()) return *base / ".local" / "share";
  return std::nullopt;
}

std::optional<std::filesystem::path> cacheHome() {
  if (auto path = absoluteVariable("XDG_CACHE_HOME")) return path;
  if (auto base = home()) return *base / ".cache";
  return std::nullopt;
}

// Has no fallback under home, so callers must cope with nothing.
std::optional<std::filesystem::path> runtimeDirectory() { return absoluteVariable("XDG_RUNTIME_DIR"); }

std::filesystem::path temporaryDirectory() {
  // With an error code the call returns an empty path instead of throwing, for example when TMPDIR
  // names no directory.
  std::error_code ignored;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ignored);
  return temp.empty() ? std::filesystem::path("/tmp") : temp;
}

}  // namespace quarn::XDG
