#pragma once
// The update helper's checks of an application bundle and its replacement of the installed one.
// The installed path holds, at every moment, either the complete previous application or a
// complete, validated update: the update is copied into a private staging folder beside the
// installed bundle, validated there, swapped in with one atomic exchange of the two directories,
// examined again and swapped back when that fails.
#include <sys/types.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::UpdateReplacement {

// The bundle identifier an update must carry: the application's own.
inline constexpr const char* bundleIdentifier = "org.quarn.Quarn";
inline constexpr const char* differentDeveloper =
    "The update is signed by a different developer than the installed app.";

// The helper's one error type; errors of the system pass through as std::runtime_error.
class Failure : public std::exception {
 public:
  explicit Failure(std::string message, bool originalPreserved = true,
                   std::optional<std::filesystem::path> recoveryURL = std::nullopt);

  const std::string message;
  // False only when the update was swapped in and putting the previous application back failed.
  const bool originalPreserved;
  // Files left for the user: the staging folder or the previous application.
  const std::optional<std::filesystem::path> recoveryURL;

  // The message, then " Retained update files: <path>" when files were left behind.
  const std::string& errorDescription() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::string description_;
};

// A directory on disk by device and inode, whatever its path.
struct DirectoryIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;

  // lstat of the path; anything but a real directory (a link to one included) throws Failure.
  static DirectoryIdentity of(const std::filesystem::path& path);
  bool operator==(const DirectoryIdentity&) const = default;
};

struct ProcessResult {
  int status = 0;      // the exit status, or 128 plus the signal that ended the child
  std::string output;  // standard output and error as they arrived, at most 1 MiB
};

inline constexpr size_t processOutputLimit = 1048576;

// Runs the executable with the arguments (argv[0] is the executable) and one pipe as its standard
// output and error, reading to the end and keeping the first 1 MiB. The environment is inherited
// unless one is given ("NAME=value" entries). Throws std::runtime_error when the child cannot be
// started or its output cannot be read.
ProcessResult runProcess(const std::string& executable, const std::vector<std::string>& arguments,
                         const std::optional<std::vector<std::string>>& environment = std::nullopt);

// Checks the bundle's layout, Contents/Info.json, its executable and its signature; throws the
// first failure. No JSON of the bundle is parsed before its signature has verified. With `signer`
// (the installed app's signing identity), a bundle signed by another key fails with
// differentDeveloper before its manifest is read as JSON.
void validateBundle(const std::filesystem::path& bundle, const std::optional<std::string>& signer = std::nullopt);

// The bundle's signing identity: the lowercase hex SHA-256 of its manifest's public key.
std::string signingTeam(const std::filesystem::path& bundle);

// Starts the bundle's Contents/MacOS/Quarn in a session of its own with its standard streams on
// /dev/null, without waiting for it. Throws "Could not start Quarn: <system text>".
void launch(const std::filesystem::path& bundle);

// The result of a replacement that installed the update.
struct Outcome {
  std::optional<std::string> launchError;          // the requested relaunch failed
  std::optional<std::string> cleanupWarning;       // the staging folder, holding the previous app, stayed
  std::optional<std::filesystem::path> backupURL;  // the previous application, with either of the two
};

// The moments a test may act at (or fail, by throwing) through the step callback, each reported
// just before it.
enum class ReplaceStep {
  checkIdentities,  // before the identities are compared right before the swap
  verifyInstalled,  // after the swap, before the installed update is examined
  rollback,         // before the identities are compared for the swap back
  removeStaging,    // before the staging folder is removed
};

struct ReplaceHooks {
  std::function<void(ReplaceStep)> beforeStep;
  // Stands in for renameat2(RENAME_EXCHANGE): returns 0 or an error number.
  std::function<int(const std::filesystem::path&, const std::filesystem::path&)> exchange;
};

// Replaces the installed bundle at `targetAppURL` with the one at `sourceAppURL`, relaunching it
// when asked. Throws Failure or a system error. Before the swap every failure leaves the installed
// app untouched and the staging folder removed or named; after it, a failure swaps back or names
// the staged bundle holding the previous app.
// Every caller passes no hooks except tests.
Outcome replaceApp(const std::filesystem::path& sourceAppURL, const std::filesystem::path& targetAppURL,
                   bool shouldLaunch, const ReplaceHooks& hooksForTesting = {});

// Text decoded as UTF-8, each invalid sequence replaced by U+FFFD.
std::string replacingInvalidUTF8(std::string_view bytes);

}  // namespace quarn::UpdateReplacement
