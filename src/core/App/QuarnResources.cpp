/*
 * Derives the resource bundle and the library folders from the running program's path. The
 * overloads that take a path compute their answer from it, and the ones without apply them to this
 * process. foundBundle caches the search once, and both bundle() and the library search read that
 * cache, so they agree on where the bundle is.
 */
#include "App/QuarnResources.h"

#include <algorithm>
#include <string>
#include <system_error>

namespace quarn::QuarnResources {

namespace fs = std::filesystem;

namespace {

// Two spellings of one folder ("a/b/../c", "a/c/", a link to a/c) count once. Folders that do not
// exist are compared by the part of them that does.
fs::path standardised(const fs::path& folder) {
  std::error_code error;
  fs::path canonical = fs::weakly_canonical(folder, error);
  fs::path normal = (error ? folder : canonical).lexically_normal();
  // A trailing slash leaves an empty last component: "a/c/" becomes "a/c" and so equals the
  // spelling without the slash. The root has no shorter form and is left alone.
  if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) normal = normal.parent_path();
  return normal;
}

// The bundle found beside the program, once per process.
const std::optional<fs::path>& foundBundle() {
  // The result is kept even when nothing was found, so a bundle that appears later is not noticed
  // by this process.
  static const std::optional<fs::path> found = [] {
    std::optional<fs::path> executable = executablePath();
    return executable ? findBundle(*executable) : std::nullopt;
  }();
  return found;
}

}  // namespace

std::optional<fs::path> executablePath() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return std::nullopt;
  return path;
}

std::optional<fs::path> findBundle(const fs::path& executable) {
  fs::path folder = executable.parent_path();
  // For /opt/q/bin/quarn the bundle is sought in /opt/q/bin, then in /opt/q/bin/../share/quarn;
  // the first that is a directory wins.
  for (const fs::path& candidate : {folder, folder / ".." / "share" / "quarn"}) {
    fs::path bundle = candidate / kBundleName;
    std::error_code error;
    if (fs::is_directory(bundle, error)) return bundle;
  }
  return std::nullopt;
}

const fs::path& bundle() {
  static const fs::path folder = [] {
    if (foundBundle()) return *foundBundle();
    std::optional<fs::path> executable = executablePath();
    return executable ? executable->parent_path() : fs::path();
  }();
  return folder;
}

std::vector<fs::path> nativeLibraryDirectories(const fs::path& executable, const std::optional<fs::path>& bundle) {
  std::vector<fs::path> candidates;
  if (bundle) candidates.push_back(bundle->parent_path());
  fs::path folder = executable.parent_path();
  candidates.push_back(folder);
  candidates.push_back(folder / ".." / "lib" / "quarn");

  std::vector<fs::path> folders;
  std::vector<fs::path> seen;
  for (fs::path& candidate : candidates) {
    // The canonical form serves only for comparison, and the folder is returned as built. A bundle
    // beside the program makes the first two candidates equal, leaving two folders of three.
    fs::path key = standardised(candidate);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(std::move(key));
    folders.push_back(std::move(candidate));
  }
  return folders;
}

std::vector<fs::path> nativeLibraryDirectories() {
  std::optional<fs::path> executable = executablePath();
  if (!executable) return {};
  // Passes foundBundle() rather than bundle(), whose fallback is the program's folder: its parent
  // would then be searched for libraries.
  return nativeLibraryDirectories(*executable, foundBundle());
}

std::optional<fs::path> url(const fs::path& bundle, std::string_view resource, std::string_view extension) {
  fs::path file = bundle / (std::string(resource) + "." + std::string(extension));
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return std::nullopt;
  return file;
}

std::optional<fs::path> url(std::string_view resource, std::string_view extension) {
  // Joined to an empty path, the resource name would be looked up in the working directory.
  if (bundle().empty()) return std::nullopt;
  return url(bundle(), resource, extension);
}

}  // namespace quarn::QuarnResources
