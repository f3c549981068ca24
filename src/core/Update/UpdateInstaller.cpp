/*
 * Prepares and starts the helper that replaces the app bundle after the program has quit.
 * HelperUpdateInstaller::prepare checks the bundle, copies the helper into the updates folder and
 * returns the copy's path with its arguments; launch starts exactly that result, so prepare has to
 * come first. Failed preparation steps surface as InstallError, whose kind tells the causes apart,
 * and a failed start as a plain QuarnError. The static functions derive the bundle and helper
 * locations from paths.
 */
#include "Update/UpdateInstaller.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/ChildProcess.h"
#include "platform/PrivateDirectory.h"
#include "platform/SystemError.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

QuarnError systemFailure(const std::string& step, int error) {
  return QuarnError(step + " failed: " + systemErrorText(error));
}

bool fileExists(const fs::path& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

// Closes its descriptor when an exception leaves copyExecutable; -1 means there is nothing to
// close.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// A fresh copy of the file with the given mode (whatever the umask); an earlier file there goes.
void copyExecutable(const fs::path& from, const fs::path& to, mode_t mode) {
  Descriptor source{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (source.fd < 0) throw systemFailure("open " + from.string(), errno);
  ::unlink(to.c_str());
  // O_EXCL makes this a new file after the unlink, so a helper still running from the earlier copy
  // keeps its own inode. Mode 0700 is provisional until the fchmod below.
  Descriptor copy{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700)};
  if (copy.fd < 0) throw systemFailure("open " + to.string(), errno);
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t got = ::read(source.fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw systemFailure("read " + from.string(), errno);
    if (got == 0) break;
    // write may take fewer bytes than asked: if 4096 of 10000 are written, the next call starts at
    // offset 4096 with 5904 left.
    for (ssize_t written = 0; written < got;) {
      ssize_t put = ::write(copy.fd, buffer.data() + written, size_t(got - written));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) throw systemFailure("write " + to.string(), errno);
      written += put;
    }
  }
  if (::fchmod(copy.fd, mode) != 0) throw systemFailure("chmod " + to.string(), errno);
  // Closed here because close can report a late write error, and Linux refuses to execute a file
  // that is still open for writing. The exchange leaves -1 so that the destructor does not close
  // the same number again.
  if (::close(std::exchange(copy.fd, -1)) != 0 && errno != EINTR) throw systemFailure("close " + to.string(), errno);
}

}  // namespace

UpdateInstaller::InstallError UpdateInstaller::InstallError::notBundledApp() {
  return {Kind::notBundledApp, "Quarn is not running from an app bundle."};
}

UpdateInstaller::InstallError UpdateInstaller::InstallError::helperMissing() {
  return {Kind::helperMissing, "The update helper is missing from this copy of Quarn."};
}

UpdateInstaller::InstallError UpdateInstaller::InstallError::unwritableInstallDirectory(const fs::path& folder) {
  return {Kind::unwritableInstallDirectory, "Quarn cannot replace apps in " + folder.string() + "."};
}

UpdateInstaller::InstallError UpdateInstaller::InstallError::couldNotPrepareHelper(const std::string& problem) {
  return {Kind::couldNotPrepareHelper, "Quarn could not prepare the update helper: " + problem};
}

fs::path UpdateInstaller::bundledHelper(const fs::path& app) { return app / "Contents" / "Helpers" / "QuarnUpdater"; }

// Tests the same three conditions as prepare, without saying which one failed. Write access is
// asked of the parent folder, since replacing the bundle changes an entry there.
bool UpdateInstaller::canInstall(const fs::path& currentApp) {
  return currentApp.extension() == ".app" && ::access(currentApp.parent_path().c_str(), W_OK) == 0 &&
         fileExists(bundledHelper(currentApp));
}

std::vector<std::string> UpdateInstaller::helperArguments(const fs::path& package, const fs::path& targetApp,
                                                          int32_t waitPID) {
  return {"--dmg", package.string(), "--target", targetApp.string(), "--wait-pid", std::to_string(waitPID),
          "--launch"};
}

// Works on the names alone, without looking at the disk: /opt/Quarn.app/Contents/MacOS/Quarn gives
// /opt/Quarn.app, three parents up.
std::optional<fs::path> UpdateInstaller::bundleOf(const fs::path& executable) {
  const fs::path macOS = executable.parent_path();
  const fs::path contents = macOS.parent_path();
  const fs::path app = contents.parent_path();
  if (macOS.filename() != "MacOS" || contents.filename() != "Contents" || app.extension() != ".app")
    return std::nullopt;
  return app;
}

std::optional<fs::path> UpdateInstaller::runningBundle() {
  std::error_code error;
  fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return bundleOf(executable);
}

HelperUpdateInstaller::HelperUpdateInstaller(fs::path updatesFolder, pid_t waitPID)
    : updatesFolder_(std::move(updatesFolder)), waitPID_(waitPID) {}

UpdateInstaller::PreparedInstall HelperUpdateInstaller::prepare(const fs::path& package, const fs::path& currentApp) {
  if (currentApp.extension() != ".app") throw InstallError::notBundledApp();
  const fs::path folder = currentApp.parent_path();
  if (::access(folder.c_str(), W_OK) != 0) throw InstallError::unwritableInstallDirectory(folder);
  const fs::path helper = bundledHelper(currentApp);
  if (!fileExists(helper)) throw InstallError::helperMissing();
  const fs::path copy = helperCopy();
  // Only directory and copy failures are wrapped as couldNotPrepareHelper; the checks above throw
  // outside the try and keep their own kind.
  try {
    if (std::optional<std::string> problem = createDirectories(copy.parent_path(), 0700)) throw QuarnError(*problem);
    copyExecutable(helper, copy, 0755);
  } catch (const QuarnError& error) {
    throw InstallError::couldNotPrepareHelper(error.what());
  }
  return {copy, helperArguments(package, currentApp, int32_t(waitPID_))};
}

void HelperUpdateInstaller::launch(const PreparedInstall& install) {
  // A session of its own: closing the terminal that started Quarn must not end the helper
  // half-way through the swap.
  ChildProcess::Options options;
  options.newSession = true;
  try {
    // A LaunchError is rethrown as QuarnError, so callers of launch have one type to catch.
    ChildProcess::spawn(install.helper.string(), install.arguments, options);
  } catch (const ChildProcess::LaunchError& error) {
    throw QuarnError("Starting " + install.helper.string() + " failed: " + error.what());
  }
}

}  // namespace quarn
