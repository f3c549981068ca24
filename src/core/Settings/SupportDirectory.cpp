#include "Settings/SupportDirectory.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/PrivateDirectory.h"
#include "platform/XDGDirectories.h"

namespace quarn::SupportDirectory {

namespace {

constexpr const char* kFolderName = "Quarn";

// An existing folder (it may hold the user's files even when it cannot be written), or a missing
// one whose nearest existing ancestor is a folder we may write in.
bool looksCreatable(const std::filesystem::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  if (errno != ENOENT) return false;
  for (std::filesystem::path path = folder.parent_path();; path = path.parent_path()) {
    if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) && ::access(path.c_str(), W_OK | X_OK) == 0;
    if (errno != ENOENT || path == path.parent_path() || path.parent_path().empty()) return false;
  }
}

}  // namespace

std::filesystem::path url() {
  if (auto data = XDG::dataHome(); data && looksCreatable(*data / kFolderName)) return *data / kFolderName;
  if (auto runtime = XDG::runtimeDirectory(); runtime && looksCreatable(*runtime / kFolderName)) {
    return *runtime / kFolderName;
  }
  if (auto temporary = preparePrivateTemporaryDirectory()) return *temporary / kFolderName;
  // Every private place is taken: a name that leads nowhere, rather than a folder someone else
  // could have made.
  return std::filesystem::path("/nonexistent") / kFolderName;
}

std::optional<std::filesystem::path> prepare(std::string* problem) {
  std::optional<std::string> first;
  if (auto data = XDG::dataHome()) {
    std::filesystem::path folder = *data / kFolderName;
    auto failure = createDirectories(folder, 0700);
    if (!failure) return folder;
    first = failure;
  }
  if (auto runtime = XDG::runtimeDirectory()) {
    std::filesystem::path folder = *runtime / kFolderName;
    auto failure = createPrivateDirectory(folder);
    if (!failure) return folder;
    if (!first) first = failure;
  }
  std::string temporaryProblem;
  std::optional<std::string> failure;
  if (auto temporary = preparePrivateTemporaryDirectory(&temporaryProblem)) {
    failure = createPrivateDirectory(*temporary / kFolderName);
    if (!failure) return *temporary / kFolderName;
  } else {
    failure = temporaryProblem;
  }
  if (problem) *problem = "The folder for Quarn's own files could not be created: " + first.value_or(*failure);
  return std::nullopt;
}

}  // namespace quarn::SupportDirectory
