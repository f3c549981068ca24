#pragma once
// The update helper's run: parse the command line, wait for the application to exit, unpack the
// update package into a private mount point, replace the installed bundle, remove the mount point,
// optionally relaunch, and report on standard error with an exit status that says how it ended.
// Every step reaches the outside world through `Operations`, so that each can be replaced.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "UpdateReplacement.h"

namespace quarn::UpdateDriver {

struct Options {
  std::filesystem::path dmgURL;        // the update package, from "--dmg"
  std::filesystem::path targetAppURL;  // the installed bundle, from "--target"
  int32_t waitPID = 0;                 // the application's process, from "--wait-pid"
  bool launch = false;                 // relaunch after installing, from "--launch"

  // Options in any order, the last repeat winning; a value is the next argument taken unchanged.
  // Relative paths are made absolute against the current folder. Throws UpdateReplacement::Failure.
  static Options parse(const std::vector<std::string>& arguments);
};

using Runner = std::function<UpdateReplacement::ProcessResult(const std::string& executable,
                                                              const std::vector<std::string>& arguments)>;

struct Operations {
  std::function<void(int32_t pid)> wait;
  std::function<std::filesystem::path(const std::filesystem::path& package)> attach;
  // Never fails; gives a warning when the mount point stayed.
  std::function<std::optional<std::string>(const std::filesystem::path& mountPoint)> detach;
  std::function<UpdateReplacement::Outcome(const std::filesystem::path& source, const std::filesystem::path& target,
                                           bool launch)>
      replace;
  std::function<void(const std::filesystem::path& app)> recoverLaunch;
  std::function<void(const std::string& message)> report;

  // What the program wires: a 300-second wait, the package unpacked with /bin/tar, the real
  // replacement, validation before a recovery relaunch, and reports on standard error.
  static Operations defaults();
};

// 0 installed, 1 failed, 2 installed but the relaunch failed. Never throws.
int run(const std::vector<std::string>& arguments, const Operations& operations);

// Returns once the process no longer exists (kill(pid, 0) fails with ESRCH), polling every 0.25 s.
void waitUntilExited(int32_t pid, double timeoutSeconds);

// A package is unpacked only when tar's own listing of it adds up to at most this many times its
// size (but at least the minimum, for small packages of small files) and to at most the free
// space of the temporary folder less the margin. Each entry counts its size plus 512 bytes.
inline constexpr uint64_t unpackFactor = 32;
inline constexpr uint64_t minimumUnpackBound = uint64_t(16) << 20;
inline constexpr uint64_t freeSpaceMargin = uint64_t(64) << 20;

// Unpacks the gzip tar package into a new private folder "<TMPDIR or /tmp>/quarn-update-mount-<UUID>"
// and returns it once it is confirmed to be the folder created; on failure the folder is removed.
// The package is listed first (through the runner) and refused, with nothing unpacked, when its
// listing is larger than the bound above or is not a plain listing.
std::filesystem::path attachDMG(const std::filesystem::path& package, const Runner& runner);
// runProcess without TAR_OPTIONS in the environment, so nothing but the package decides what tar does.
UpdateReplacement::ProcessResult runWithoutTarOptions(const std::string& executable,
                                                      const std::vector<std::string>& arguments);
// Removes the unpacked tree and the mount point; a warning names a mount point that stayed.
std::optional<std::string> detach(const std::filesystem::path& mountPoint);

// "QuarnUpdater: <message>\n" in one write to standard error; a failed write is ignored.
void reportToStandardError(const std::string& message);

}  // namespace quarn::UpdateDriver
