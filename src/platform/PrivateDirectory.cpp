#include "platform/PrivateDirectory.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/SystemError.h"
#include "platform/XDGDirectories.h"

namespace quarn {

std::optional<std::string> createPrivateDirectory(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return "mkdir failed: " + systemErrorText(errno);
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "lstat failed: " + systemErrorText(errno);
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH))) {
    return path.filename().string() + " is not a private folder";
  }
  return std::nullopt;
}

namespace {

bool isPrivateFolder(const struct stat& status) {
  return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

// MARK: Temporary folder

std::mutex temporaryMutex;
// This process's folder; a plain array, so the removal at exit never meets a destroyed object.
char temporaryFolder[4096];

void removeTemporaryFolderIfEmpty() {
  std::lock_guard lock(temporaryMutex);
  if (temporaryFolder[0]) ::rmdir(temporaryFolder);
}

// MARK: Rendezvous folder

// Removes what others own in the folder (what they planted while it stood open to them: a socket
// that would take ssh's connections), never following a link; the user's own entries (a running
// process's socket) stay. A folder of theirs that is not empty is left: nothing looks inside it.
void removeOthersEntries(int folder) {
  const int listing = ::dup(folder);
  DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!entries) {
    if (listing >= 0) ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    struct stat status {};
    if (name == "." || name == ".." || ::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        status.st_uid == ::geteuid())
      continue;
    (void)::unlinkat(folder, entry->d_name, S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0);
  }
  ::closedir(entries);
}

// The user's folder at the path: made when missing, made anew when something else stands there,
// tightened to 0700 when others may enter it. `what` names it in the problem.
std::optional<std::filesystem::path> prepareOwnFolder(const std::filesystem::path& folder, const std::string& what,
                                                      std::string* problem) {
  auto fail = [&](const std::string& why) -> std::optional<std::filesystem::path> {
    if (problem) *problem = "cannot use the " + what + " " + folder.string() + " (" + why + ")";
    return std::nullopt;
  };
  // Twice at most: what was removed may have been put back by a start racing this one, which then
  // made the same folder.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail("mkdir failed: " + systemErrorText(errno));
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) return fail("lstat failed: " + systemErrorText(errno));
    if (S_ISDIR(status.st_mode)) break;
    if (::unlink(folder.c_str()) != 0 && errno != ENOENT) return fail("unlink failed: " + systemErrorText(errno));
  }
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(folder.filename().string() + " is not a folder");
  struct stat status {};
  if (::fstat(fd, &status) != 0 || status.st_uid != ::geteuid()) {
    ::close(fd);
    return fail(folder.filename().string() + " is not a private folder");
  }
  if ((status.st_mode & 07777) != 0700) {
    if (::fchmod(fd, 0700) != 0) {
      const int error = errno;
      ::close(fd);
      return fail("chmod failed: " + systemErrorText(error));
    }
    if (status.st_mode & 022) removeOthersEntries(fd);
  }
  ::close(fd);
  return folder;
}

// The host's name as a folder name: its letters, digits, dots and dashes, at most 64 of them.
std::string hostFolderName() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || !host[0]) return "localhost";
  std::string name;
  for (const char* c = host; *c && name.size() < 64; ++c)
    name.push_back(std::isalnum(static_cast<unsigned char>(*c)) || *c == '.' || *c == '-' ? *c : '_');
  return name;
}

}  // namespace

std::optional<std::filesystem::path> preparePrivateTemporaryDirectory(std::string* problem) {
  const std::filesystem::path parent = XDG::temporaryDirectory();
  std::lock_guard lock(temporaryMutex);
  if (temporaryFolder[0]) {
    const std::filesystem::path current = temporaryFolder;
    struct stat status {};
    if (current.parent_path() == parent && ::lstat(temporaryFolder, &status) == 0 && isPrivateFolder(status))
      return current;
  }
  // A name nobody knew before it was made cannot have been planted.
  std::string pattern = (parent / ("quarn-" + std::to_string(::geteuid()) + "-XXXXXX")).string();
  if (pattern.size() >= sizeof temporaryFolder || !::mkdtemp(pattern.data())) {
    const int error = pattern.size() >= sizeof temporaryFolder ? ENAMETOOLONG : errno;
    if (problem)
      *problem = "cannot make a private folder in the temporary folder " + parent.string() + " (mkdtemp failed: " +
                 systemErrorText(error) + ")";
    return std::nullopt;
  }
  static const bool removedAtExit = std::atexit(removeTemporaryFolderIfEmpty) == 0;
  (void)removedAtExit;
  // The folder made before, if any, goes when it is empty.
  if (temporaryFolder[0]) ::rmdir(temporaryFolder);
  std::memcpy(temporaryFolder, pattern.c_str(), pattern.size() + 1);
  return std::filesystem::path(pattern);
}

std::optional<std::filesystem::path> preparePrivateRuntimeDirectory(std::string* problem) {
  std::string problems;
  auto noted = [&problems](const std::string& what) { problems += (problems.empty() ? "" : "; ") + what; };
  if (auto runtime = XDG::runtimeDirectory()) {
    std::string why;
    if (auto folder = prepareOwnFolder(*runtime / "quarn", "runtime folder", &why)) return folder;
    noted(why);
  }
  if (auto cache = XDG::cacheHome()) {
    const std::filesystem::path parent = *cache / "Quarn";
    std::string why;
    if (auto failure = createDirectories(parent, 0700)) {
      noted("cannot make the folder " + parent.string() + " (" + *failure + ")");
    } else if (auto folder = prepareOwnFolder(parent / ("runtime-" + hostFolderName()), "runtime folder", &why)) {
      return folder;
    } else {
      noted(why);
    }
  } else {
    noted("there is no home folder for a cache folder");
  }
  if (problem) *problem = problems;
  return std::nullopt;
}

std::optional<std::string> createDirectories(const std::filesystem::path& path, mode_t mode) {
  // The step names the folder it could not make: a file standing where a folder of the path should
  // be is named itself ("mkdir /home/me/.config failed: File exists").
  auto failed = [&path](int error) { return "mkdir " + path.string() + " failed: " + systemErrorText(error); };
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return std::nullopt;
    return failed(EEXIST);
  }
  std::filesystem::path parent = path.parent_path();
  if (!parent.empty() && parent != path) {
    if (auto problem = createDirectories(parent, mode)) return problem;
  }
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return failed(errno);
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return failed(ENOTDIR);
  return std::nullopt;
}

}  // namespace quarn
