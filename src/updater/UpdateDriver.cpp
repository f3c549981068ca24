/*
 * Carries one update through from the command line to the exit code. run parses the options, waits
 * for the old process to exit, unpacks the package into a fresh private folder, passes the
 * Quarn.app in it to the replacement step and then removes the folder. The package is a
 * gzip-compressed tar archive, and "mount point", "attach" and "detach" stand for that folder, its
 * filling and its removal. Each step is called through Operations, so a caller can supply its own.
 * The result is 0 for an installed update, 1 for a failure and 2 when the update is installed but
 * could not be started.
 */
#include "UpdateDriver.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "FileTree.h"

extern char** environ;

namespace quarn::UpdateDriver {

namespace fs = std::filesystem;
using UpdateReplacement::Failure;

namespace {

constexpr auto pollInterval = std::chrono::milliseconds(250);
constexpr double waitTimeoutSeconds = 300;

// An optional sign, then one or more decimal digits, within 32 bits.
std::optional<int32_t> parseProcessID(const std::string& text) {
  // Accepts "42", "+42" and "-42"; an empty text or a lone sign is refused.
  size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return std::nullopt;
    value = value * 10 + (text[at] - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is. The
    // extra 1 lets 2147483648 through for the negative end of the range; without a minus sign it
    // is refused below.
    if (value > int64_t(INT32_MAX) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return int32_t(value);
}

// A relative path is taken from the current folder; if that cannot be determined, the text is used
// as given.
fs::path fileURL(const std::string& value) {
  std::error_code error;
  fs::path absolute = fs::absolute(value, error);
  return error ? fs::path(value) : absolute;
}

void removeMountPoint(const fs::path& mountPoint) { (void)::rmdir(mountPoint.c_str()); }

// The bytes an entry of a verbose listing line puts on disk: its size plus a header's worth, so
// that a package of a million empty files counts too. Nothing for a line that is not an entry
// ("-rw-r--r-- 0/0 1234 2026-01-02 03:04 name"); a device's "major,minor" is not a size.
std::optional<uint64_t> listedBytes(std::string_view line) {
  // Takes the next word and leaves the rest of the line, starting at the space after it. At the
  // end of the line it returns an empty word.
  auto token = [&line]() {
    size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) start = line.size();
    size_t end = std::min(line.find(' ', start), line.size());
    std::string_view text = line.substr(start, end - start);
    line.remove_prefix(end);
    return text;
  };
  const std::string_view mode = token();
  const std::string_view owner = token();
  const std::string_view size = token();
  // Something must still follow the size. The example line above gives 1234 + 512 = 1746.
  if (mode.size() != 10 || owner.find('/') == std::string_view::npos || size.empty() || line.empty()) return {};
  uint64_t bytes = 0;
  auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), bytes);
  // The number must fill the whole word: for a device's "8,0" parsing stops at the comma, so the
  // line is no entry. The last test keeps the added 512 from wrapping.
  if (error != std::errc() || end != size.data() + size.size() || bytes > UINT64_MAX - 512) return {};
  return bytes + 512;
}

// The listing's total, once tar itself has read the whole package; throws when the package
// cannot be listed or would unpack to more than it may.
void checkUnpackedSize(const fs::path& package, const fs::path& mountPoint, const Runner& runner) {
  UpdateReplacement::ProcessResult listing =
      runner("/bin/tar", {"-t", "-v", "-z", "--numeric-owner", "-f", package.string()});
  if (listing.status != 0)
    throw Failure("Could not mount update: " + UpdateReplacement::replacingInvalidUTF8(listing.output));
  // runProcess cuts the output off at this limit, so a listing that reaches it may be incomplete
  // and its total too low.
  if (listing.output.size() >= UpdateReplacement::processOutputLimit)
    throw Failure("The update package lists too many files to be unpacked.");

  struct stat packageStatus;
  struct statvfs space;
  if (::stat(package.c_str(), &packageStatus) != 0 || ::statvfs(mountPoint.c_str(), &space) != 0)
    throw Failure("Could not mount update: " + updater::systemText(errno));
  const uint64_t byFactor =
      std::max(minimumUnpackBound, uint64_t(std::max<off_t>(packageStatus.st_size, 0)) * unpackFactor);
  // f_bavail counts the blocks open to ordinary users, without those reserved for root.
  const uint64_t available = uint64_t(space.f_bavail) * uint64_t(space.f_frsize);
  // The stricter of the two bounds applies. The comparison comes before the subtraction because
  // these numbers are unsigned: with less space than the margin the bound is 0, not a huge wrapped
  // value.
  const uint64_t bound = std::min(byFactor, available > freeSpaceMargin ? available - freeSpaceMargin : 0);

  uint64_t total = 0;
  std::string_view lines = listing.output;
  while (!lines.empty()) {
    const size_t newline = lines.find('\n');
    // Without a final newline the count is npos, and substr takes the rest as the last line.
    const std::string_view line = lines.substr(0, newline);
    lines.remove_prefix(newline == std::string_view::npos ? lines.size() : newline + 1);
    // Anything else, a warning of tar's included, is not a package that unpacks as listed.
    std::optional<uint64_t> bytes = listedBytes(line);
    if (!bytes) {
      throw Failure("Could not mount update: the package's listing has a line that is not an entry: " +
                    UpdateReplacement::replacingInvalidUTF8(line));
    }
    // The sum stays at the maximum instead of wrapping to a small number that would pass the
    // bound.
    total = *bytes > UINT64_MAX - total ? UINT64_MAX : total + *bytes;
  }
  if (total > bound) {
    throw Failure("The update package would unpack to " + std::to_string(total) + " bytes, more than the " +
                  std::to_string(bound) + " bytes allowed in " + mountPoint.parent_path().string() +
                  "; it was not unpacked.");
  }
}

}  // namespace

// Options may come in any order, and a repeated one replaces the earlier value. The word after a
// value option is taken as its value whatever it looks like.
Options Options::parse(const std::vector<std::string>& arguments) {
  Options options;
  bool haveDMG = false;
  bool haveTarget = false;
  bool havePID = false;
  for (size_t i = 0; i < arguments.size();) {
    const std::string& option = arguments[i];
    if (option == "--dmg" || option == "--target" || option == "--wait-pid") {
      if (i + 1 >= arguments.size() || arguments[i + 1].empty()) throw Failure("Missing value for " + option + ".");
      const std::string& value = arguments[i + 1];
      if (option == "--dmg") {
        options.dmgURL = fileURL(value);
        haveDMG = true;
      } else if (option == "--target") {
        options.targetAppURL = fileURL(value);
        haveTarget = true;
      } else {
        std::optional<int32_t> pid = parseProcessID(value);
        // Zero and negative numbers mean process groups to kill, not a single process, so they are
        // refused here and again in waitUntilExited.
        if (!pid || *pid <= 0) throw Failure("Invalid process ID: " + value + ".");
        options.waitPID = *pid;
        havePID = true;
      }
      i += 2;
    } else if (option == "--launch") {
      options.launch = true;
      i += 1;
    } else {
      throw Failure("Unknown argument: " + option + ".");
    }
  }
  if (!haveDMG || !haveTarget || !havePID) throw Failure("--dmg, --target, and --wait-pid are required.");
  return options;
}

Operations Operations::defaults() {
  Operations operations;
  operations.wait = [](int32_t pid) { waitUntilExited(pid, waitTimeoutSeconds); };
  operations.attach = [](const fs::path& package) { return attachDMG(package, runWithoutTarOptions); };
  operations.detach = UpdateDriver::detach;
  operations.replace = [](const fs::path& source, const fs::path& target, bool launch) {
    return UpdateReplacement::replaceApp(source, target, launch);
  };
  operations.recoverLaunch = [](const fs::path& app) {
    // No signer is asked for, so the bundle has to verify by the key its own manifest names. A
    // failed check throws, and the app is not started.
    UpdateReplacement::validateBundle(app);
    UpdateReplacement::launch(app);
  };
  operations.report = reportToStandardError;
  return operations;
}

// The order matters: nothing is unpacked or replaced before the old process is gone, and once
// attach has succeeded each way out below detaches the folder.
int run(const std::vector<std::string>& arguments, const Operations& operations) {
  Options options;
  try {
    options = Options::parse(arguments);
  } catch (const std::exception& error) {
    operations.report(error.what());
    return 1;
  }
  try {
    operations.wait(options.waitPID);
  } catch (const std::exception& error) {
    // No reopening: the application may still be running.
    operations.report(error.what());
    return 1;
  }

  // Reopens the installed application after a failure, unless it may no longer be the one that was there.
  auto recover = [&](const std::exception& error) {
    if (!options.launch) return;
    // Only a Failure can say that the original was not preserved. Other exceptions count as
    // leaving it in place, so the app is reopened.
    if (auto* failure = dynamic_cast<const Failure*>(&error); failure && !failure->originalPreserved) return;
    try {
      operations.recoverLaunch(options.targetAppURL);
    } catch (const std::exception& reopenError) {
      operations.report("Could not reopen the original app: " + std::string(reopenError.what()));
    }
  };
  // A folder that could not be removed is reported but does not change the exit code.
  auto detachAndReport = [&](const fs::path& mountPoint) {
    if (std::optional<std::string> warning = operations.detach(mountPoint)) operations.report(*warning);
  };

  fs::path mountPoint;
  try {
    mountPoint = operations.attach(options.dmgURL);
  } catch (const std::exception& error) {
    operations.report(error.what());
    // There is no detach here, since attachDMG cleans up its own folder before it throws.
    recover(error);
    return 1;
  }

  UpdateReplacement::Outcome outcome;
  try {
    outcome = operations.replace(mountPoint / "Quarn.app", options.targetAppURL, options.launch);
  } catch (const std::exception& error) {
    detachAndReport(mountPoint);
    operations.report(error.what());
    recover(error);
    return 1;
  }

  std::string backup = outcome.backupURL ? " Previous app retained at " + outcome.backupURL->string() + "." : "";
  // The new app is already in place, so this is no case for recover; the separate code 2 tells it
  // from a failed installation.
  if (outcome.launchError) {
    operations.report("Update installed and validated, but relaunch failed: " + *outcome.launchError +
                      ". Open Quarn manually." + backup);
    detachAndReport(mountPoint);
    return 2;
  }
  if (outcome.cleanupWarning) {
    operations.report("Update installed; backup cleanup needs attention: " + *outcome.cleanupWarning + "." + backup);
  }
  detachAndReport(mountPoint);
  return 0;
}

void waitUntilExited(int32_t pid, double timeoutSeconds) {
  if (pid <= 0 || pid == ::getpid()) throw Failure("Invalid wait process ID.");
  // The steady clock keeps changes of the system time from shortening or stretching the wait. With
  // a timeout of 0 the process is not looked at and the call throws.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    // Anything but ESRCH, a refusal for another user's process included, means it still exists.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return;
    std::this_thread::sleep_for(pollInterval);
  }
  throw Failure("Timed out waiting for process " + std::to_string(pid) + " to exit.");
}

fs::path attachDMG(const fs::path& package, const Runner& runner) {
  const Failure couldNotCreate("Could not create update mount point.");
  const char* temporary = std::getenv("TMPDIR");
  // An unset or empty TMPDIR means /tmp. With a null buffer realpath allocates the result, which
  // is freed below once copied into the path.
  char* resolved = ::realpath(temporary && *temporary ? temporary : "/tmp", nullptr);
  if (!resolved) throw couldNotCreate;
  fs::path mountPoint = fs::path(resolved) / ("quarn-update-mount-" + updater::makeUUIDString());
  std::free(resolved);
  if (::mkdir(mountPoint.c_str(), 0700) != 0) throw couldNotCreate;

  // Owner-only whatever the umask, and remembered by identity: nothing else may take its place.
  struct stat made;
  {
    updater::FileDescriptor folder(::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder || ::fchmod(folder.get(), 0700) != 0 || ::fstat(folder.get(), &made) != 0) {
      removeMountPoint(mountPoint);
      throw couldNotCreate;
    }
  }

  try {
    // Comes before the unpacking, so a package that is too large is refused before any of it is
    // written.
    checkUnpackedSize(package, mountPoint, runner);
    UpdateReplacement::ProcessResult result =
        runner("/bin/tar", {"-x", "-z", "-p", "--no-same-owner", "-f", package.string(), "-C", mountPoint.string()});
    if (result.status != 0) {
      throw Failure("Could not mount update: " + UpdateReplacement::replacingInvalidUTF8(result.output));
    }
    struct stat now;
    // Unpacking can alter the folder itself, for instance through an archive entry for "." with
    // its own mode. It must still be the folder made above, owned by this user and at exactly
    // 0700; 0755 is refused.
    if (::lstat(mountPoint.c_str(), &now) != 0 || now.st_dev != made.st_dev || now.st_ino != made.st_ino ||
        !S_ISDIR(now.st_mode) || (now.st_mode & 07777) != 0700 || now.st_uid != ::geteuid()) {
      throw Failure("The update package did not unpack into the owned mount point.");
    }
    return mountPoint;
  } catch (const std::exception& error) {
    // The folder is cleaned up on each failure. If that fails too, both messages are joined in a
    // new Failure; otherwise the original exception goes on unchanged.
    if (std::optional<std::string> warning = detach(mountPoint)) {
      throw Failure(std::string(error.what()) + " " + *warning);
    }
    throw;
  }
}

// GNU tar adds the options in TAR_OPTIONS to its command line, which could change both the listing
// and the unpacking. The rest of the environment is passed on.
UpdateReplacement::ProcessResult runWithoutTarOptions(const std::string& executable,
                                                      const std::vector<std::string>& arguments) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    // The 12 characters include the equals sign, so a variable such as TAR_OPTIONS_X is kept.
    if (std::strncmp(*entry, "TAR_OPTIONS=", 12) != 0) environment.emplace_back(*entry);
  }
  return UpdateReplacement::runProcess(executable, arguments, environment);
}

// emptyFolder does not say whether it succeeded; rmdir decides, as it fails while anything is left
// inside. A folder already gone counts as removed.
std::optional<std::string> detach(const fs::path& mountPoint) {
  updater::emptyFolder(mountPoint);
  if (::rmdir(mountPoint.c_str()) == 0 || errno == ENOENT) return std::nullopt;
  return "Could not fully detach/clean the update mount at " + mountPoint.string() + "; it was retained.";
}

void reportToStandardError(const std::string& message) {
  std::string line = "QuarnUpdater: " + message + "\n";
  // The whole line goes out in one call; a short or failed write is dropped.
  ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

}  // namespace quarn::UpdateDriver
