/*
 * Replaces an installed app bundle with a new one and undoes the swap if the result does not pass
 * its checks. The source is copied into a private folder beside the target, flushed to disk,
 * validated and compared with the installed app's signing team. The two directories are then
 * exchanged in one step, and the same checks run again on the installed path. Directory identities
 * taken along the way are compared around each exchange, so that a directory somebody else put
 * there is not moved. What happens to the staging folder depends on which bundle it holds at that
 * moment.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "FileTree.h"
#include "UpdateReplacement.h"

namespace quarn::UpdateReplacement {

namespace fs = std::filesystem;
using updater::FileDescriptor;

namespace {

// A directory that cannot be examined counts as a mismatch, so callers need no separate case for a
// missing one.
bool hasIdentity(const fs::path& path, const DirectoryIdentity& expected) {
  try {
    return DirectoryIdentity::of(path) == expected;
  } catch (const std::exception&) {
    return false;
  }
}

void requireTeam(const std::string& expected, const fs::path& bundle) {
  if (signingTeam(bundle) != expected) throw Failure(differentDeveloper);
}

// The folder of the installed bundle with its links resolved, and the bundle's own name, which is
// not resolved, so that an installed bundle that is a link is refused.
std::pair<fs::path, std::string> splitTarget(const fs::path& given) {
  // A trailing slash leaves the path without a file name, so "/opt/Quarn.app/" is first shortened
  // to "/opt/Quarn.app".
  fs::path path = given;
  while (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
  std::string name = path.filename().string();
  fs::path folder = path.parent_path();
  // An empty folder means a bare name, which is looked up in the current directory. realpath
  // allocates the result, so both ways out have to free it.
  char* resolved = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
  if (!resolved || name.empty()) {
    std::free(resolved);
    throw Failure("Expected a real app directory, not a missing path or symlink: " + given.string());
  }
  fs::path parent(resolved);
  std::free(resolved);
  return {parent, name};
}

bool hasAppExtension(const std::string& name) {
  std::string extension = fs::path(name).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return extension == ".app";
}

// Owner-only, with no access control list inherited from the parent folder.
void secureStaging(int folder) {
  if (::fchmod(folder, 0700) != 0) throw Failure("Could not secure update staging permissions.");
  for (const char* name : {"system.posix_acl_default", "system.posix_acl_access"}) {
    // An absent attribute, or a file system without such lists, already is the wanted state and
    // not a failure.
    if (::fremovexattr(folder, name) != 0 && errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP) {
      throw Failure("Could not clear inherited update staging permissions.");
    }
  }
}

// The hook returns an errno value, with 0 for success, and so shares the error handling below with
// the real call. RENAME_EXCHANGE swaps both names atomically, so the target path is never without
// a bundle.
void exchange(const fs::path& a, const fs::path& b, const ReplaceHooks& hooks) {
  int error = 0;
  if (hooks.exchange) {
    error = hooks.exchange(a, b);
  } else if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
    error = errno;
  }
  if (error == 0) return;
  if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
    throw Failure("This volume does not support atomic app replacement. Install the update manually.");
  }
  throw Failure("Could not exchange app directories (" + updater::systemText(error) + ").");
}

}  // namespace

Outcome replaceApp(const fs::path& sourceAppURL, const fs::path& targetAppURL, bool shouldLaunch,
                   const ReplaceHooks& hooks) {
  // A hook may throw to make its step fail; the exception then takes the same path as a real
  // failure.
  auto step = [&](ReplaceStep which) {
    if (hooks.beforeStep) hooks.beforeStep(which);
  };

  // Checks before anything is created.
  auto [parent, name] = splitTarget(targetAppURL);
  const fs::path target = parent / name;
  const DirectoryIdentity targetIdentity = DirectoryIdentity::of(target);
  const DirectoryIdentity sourceIdentity = DirectoryIdentity::of(sourceAppURL);
  if (!hasAppExtension(name) || targetIdentity == sourceIdentity) {
    throw Failure("The update source and installed app must be distinct app directories.");
  }
  validateBundle(target);
  // The installed app sets the team that the update has to match, so it is read before anything
  // changes.
  const std::string expectedTeam = signingTeam(target);

  // Staging, beside the installed bundle so that the swap stays on one file system.
  const fs::path staging = parent / (".Quarn.update-" + updater::makeUUIDString());
  if (::mkdir(staging.c_str(), 0700) != 0) throw Failure("Could not create private update staging.");
  const fs::path staged = staging / "Quarn.app";
  FileDescriptor stagingFolder;
  DirectoryIdentity stagedIdentity;

  // Reports a problem as text instead of throwing, because it is fatal after a failed update but
  // only a note after a successful one.
  auto removeStaging = [&]() -> std::optional<std::string> {
    try {
      step(ReplaceStep::removeStaging);
    } catch (const std::exception& error) {
      return std::string(error.what());
    }
    return updater::removeTree(staging);
  };
  // Removes the staging folder after the failure `error`, then throws it on, or names what stayed.
  auto failAfterStaging = [&](const std::exception& error) {
    // Closes the descriptor before the folder is removed.
    stagingFolder.reset();
    if (std::optional<std::string> problem = removeStaging()) {
      throw Failure("Update failed: " + std::string(error.what()) + " Staging cleanup failed: " + *problem, true,
                    staging);
    }
  };

  try {
    // Refuses a link in place of the folder. Permissions and syncfs then work on the opened
    // folder, whatever its path names later.
    stagingFolder.reset(::open(staging.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
    if (!stagingFolder) throw Failure("Could not secure update staging.");
    secureStaging(stagingFolder.get());
    updater::copyTree(sourceAppURL, staged);
    // The swap must never install a copy that a power loss could leave half written.
    if (::syncfs(stagingFolder.get()) != 0) throw updater::systemError("Could not write", staged, errno);
    // Taken from the finished copy, so the same directory can be recognised at the target path
    // after the swap.
    stagedIdentity = DirectoryIdentity::of(staged);
    validateBundle(staged, expectedTeam);
    requireTeam(expectedTeam, staged);
    // Compared last, right before the exchange, because copying and validating take time in which
    // either directory could be replaced.
    step(ReplaceStep::checkIdentities);
    if (!hasIdentity(target, targetIdentity) || !hasIdentity(staged, stagedIdentity)) {
      throw Failure("The installed app or staging changed during the update. Nothing was replaced.");
    }
    exchange(target, staged, hooks);
  } catch (const std::exception& error) {
    failAfterStaging(error);
    // Reached only when the staging folder was removed; the original exception then goes on
    // unchanged.
    throw;
  }

  // The target now holds the update and the staged path the previous application.
  try {
    step(ReplaceStep::verifyInstalled);
    // The identities are crossed now: the target must be the former staged copy, and the staged
    // path the former target.
    if (!hasIdentity(target, stagedIdentity) || !hasIdentity(staged, targetIdentity)) {
      throw Failure("The app directories changed during replacement.");
    }
    validateBundle(target, expectedTeam);
    requireTeam(expectedTeam, target);
  } catch (const std::exception& error) {
    stagingFolder.reset();
    try {
      step(ReplaceStep::rollback);
      // Swapping back is right only while both directories are still the ones exchanged above.
      if (!hasIdentity(target, stagedIdentity) || !hasIdentity(staged, targetIdentity)) {
        throw Failure("App identities changed; automatic rollback would overwrite another app.");
      }
      exchange(target, staged, hooks);
    } catch (const std::exception& rollbackError) {
      // Staging is kept here, because the staged path may hold the only copy of the previous app.
      throw Failure("Update failed: " + std::string(error.what()) + " Rollback failed: " + rollbackError.what(), false,
                    staged);
    }
    // After the rollback the staged path holds the rejected update again, so staging can go.
    failAfterStaging(error);
    throw;
  }

  stagingFolder.reset();
  if (shouldLaunch) {
    try {
      launch(target);
    } catch (const std::exception& error) {
      // A failed launch does not undo the update. The previous app stays in staging, and its path
      // is returned.
      return Outcome{error.what(), std::nullopt, staged};
    }
  }
  // The update is already in place, so a cleanup problem is reported in the outcome and not
  // thrown.
  if (std::optional<std::string> problem = removeStaging()) return Outcome{std::nullopt, *problem, staged};
  return Outcome{};
}

}  // namespace quarn::UpdateReplacement
