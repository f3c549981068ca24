#pragma once
// The hand-over of a verified package to the update helper. The program cannot replace its own
// bundle while it runs: it copies QuarnUpdater out of the bundle (so that the copy it starts is
// not inside the folder being replaced), keeps the helper's command line until the quit, and
// starts the helper at the very end of quitting, in a session of its own, with the package, the
// bundle and its own process id. The helper waits for the program to end, checks the package's
// signature, swaps the bundles and relaunches.
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/QuarnError.h"

namespace quarn {

class UpdateInstaller {
 public:
  // The helper to start at quit and its arguments.
  struct PreparedInstall {
    std::filesystem::path helper;
    std::vector<std::string> arguments;
    friend bool operator==(const PreparedInstall&, const PreparedInstall&) = default;
  };

  class InstallError : public QuarnError {
   public:
    enum class Kind { notBundledApp, helperMissing, unwritableInstallDirectory, couldNotPrepareHelper };

    static InstallError notBundledApp();
    static InstallError helperMissing();
    static InstallError unwritableInstallDirectory(const std::filesystem::path& folder);
    static InstallError couldNotPrepareHelper(const std::string& problem);

    const Kind kind;

   private:
    InstallError(Kind kind, const std::string& message) : QuarnError(message), kind(kind) {}
  };

  virtual ~UpdateInstaller() = default;
  // Checks that the bundle can be replaced and readies the helper; throws QuarnError otherwise.
  virtual PreparedInstall prepare(const std::filesystem::path& package, const std::filesystem::path& currentApp) = 0;
  // Starts the helper without waiting for it; throws QuarnError when it cannot be started.
  virtual void launch(const PreparedInstall& install) = 0;

  // Whether the helper can replace the bundle: its extension is exactly "app", its folder is
  // writable and it holds Contents/Helpers/QuarnUpdater.
  static bool canInstall(const std::filesystem::path& currentApp);
  static std::filesystem::path bundledHelper(const std::filesystem::path& app);
  // "--dmg", the package, "--target", the bundle, "--wait-pid", the id, "--launch": each path one
  // argument as it is.
  static std::vector<std::string> helperArguments(const std::filesystem::path& package,
                                                  const std::filesystem::path& targetApp, int32_t waitPID);
  // The bundle a program at this path runs from: "<X>.app" for "<X>.app/Contents/MacOS/<name>";
  // nothing elsewhere (a build tree).
  static std::optional<std::filesystem::path> bundleOf(const std::filesystem::path& executable);
  // The same for the running program (/proc/self/exe).
  static std::optional<std::filesystem::path> runningBundle();
};

// The install chosen by the user, waiting for the quit that hands it to the helper.
struct UpdateInstallLifecycle {
  std::optional<UpdateInstaller::PreparedInstall> pending;
};

// The installer of the program: the helper's copy goes to "Helper/QuarnUpdater" in the updates
// folder (mode 0755, replacing an earlier copy), and it is started with everything else inherited.
class HelperUpdateInstaller final : public UpdateInstaller {
 public:
  explicit HelperUpdateInstaller(std::filesystem::path updatesFolder, pid_t waitPID = ::getpid());

  PreparedInstall prepare(const std::filesystem::path& package, const std::filesystem::path& currentApp) override;
  void launch(const PreparedInstall& install) override;

  std::filesystem::path helperCopy() const { return updatesFolder_ / "Helper" / "QuarnUpdater"; }

 private:
  std::filesystem::path updatesFolder_;
  pid_t waitPID_;
};

}  // namespace quarn
