/*
 * Follows an install from recognising the running bundle, through the checks that allow it to be
 * replaced, to copying the helper and starting it. prepare makes the checks and the copy and
 * returns the helper's path with its arguments; launch starts such a pair in a session of its own
 * and does not wait for it to end. The tests build app folders in temporary directories and
 * compare the exact words of the refusals. The cases of an unwritable folder run as a user without
 * privileges, because permissions do not hold root back.
 */
#include "Update/UpdateInstaller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "TestProgramPaths.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::readFile;
using quarn::test::TempDir;
using quarn::test::writeFile;
using Kind = UpdateInstaller::InstallError::Kind;
namespace fs = std::filesystem;

namespace {

// An application folder in `apps`, holding the helper when asked.
fs::path makeApp(const fs::path& apps, const std::string& name, bool withHelper) {
  const fs::path app = apps / name;
  fs::create_directories(app / "Contents/MacOS");
  // Without the helper not even the Helpers folder is created.
  if (withHelper) {
    fs::create_directories(app / "Contents/Helpers");
    writeFile(app / "Contents/Helpers/QuarnUpdater", "#!/bin/sh\nexit 0\n");
  }
  return app;
}

mode_t modeOf(const fs::path& path) {
  // Starts as zeros, so a file that cannot be examined reports mode 0 and fails the comparison.
  struct stat status{};
  ::stat(path.c_str(), &status);
  // Drops the file type and keeps the permission bits, with setuid, setgid and sticky among them.
  return status.st_mode & 07777;
}

}  // namespace

// The executable must lie directly in Contents/MacOS of a folder whose name ends in .app, in small
// letters. Blanks in the path and the executable's own name do not matter.
TEST(UpdateInstallerTest, TheRunningBundleIsTheAppAroundContentsMacOS) {
  struct Case {
    const char* executable;
    std::optional<fs::path> bundle;
  };
  for (const Case& c : std::vector<Case>{
           {"/opt/Quarn.app/Contents/MacOS/Quarn", fs::path("/opt/Quarn.app")},
           {"/home/u/My Apps/Quarn 2.app/Contents/MacOS/quarn", fs::path("/home/u/My Apps/Quarn 2.app")},
           {"/work/build/quarn", std::nullopt},
           {"/opt/Quarn/Contents/MacOS/Quarn", std::nullopt},
           {"/opt/Quarn.app/Contents/bin/Quarn", std::nullopt},
           {"/opt/Quarn.APP/Contents/MacOS/Quarn", std::nullopt},
       }) {
    EXPECT_EQ(UpdateInstaller::bundleOf(c.executable), c.bundle) << c.executable;
  }
  // The tests run from the build tree, not from a bundle.
  EXPECT_EQ(UpdateInstaller::runningBundle(), std::nullopt);
}

TEST(UpdateInstallerTest, OnlyAWritableAppBundleWithItsHelperCanBeReplacedAndPrepareSaysWhyNot) {
  struct Case {
    const char* name;
    std::string bundle;
    bool withHelper;
    bool writableFolder;
    // The first check that fails; empty when the app can be replaced.
    std::optional<Kind> refusal;
  };
  for (const Case& c : std::vector<Case>{
           {"a bundle", "Quarn.app", true, true, std::nullopt},
           {"no app extension", "Quarn", true, true, Kind::notBundledApp},
           {"the extension in capitals", "Quarn.APP", true, true, Kind::notBundledApp},
           {"no helper", "Quarn.app", false, true, Kind::helperMissing},
           {"an unwritable folder", "Quarn.app", true, false, Kind::unwritableInstallDirectory},
           // The checks come in order: the extension, the folder, the helper.
           {"not a bundle in an unwritable folder", "Quarn", false, false, Kind::notBundledApp},
           {"no helper in an unwritable folder", "Quarn.app", false, false, Kind::unwritableInstallDirectory},
       }) {
    TempDir dir;
    const fs::path apps = dir / "apps";
    const fs::path app = makeApp(apps, c.bundle, c.withHelper);
    // One text carries both answers, so a single comparison shows that canInstall and prepare
    // agree on every case.
    auto check = [&] {
      std::string outcome = UpdateInstaller::canInstall(app) ? "installable; " : "manual; ";
      try {
        // The package does not exist, yet the first case expects success: prepare does not look at
        // it.
        HelperUpdateInstaller(dir / "Updates").prepare(dir / "p.tar.gz", app);
        return outcome + "prepared";
      } catch (const UpdateInstaller::InstallError& error) {
        return outcome + error.what();
      }
    };
    std::optional<std::string> seen;
    if (c.writableFolder) {
      seen = check();
    } else {
      // Others may list and enter the folder but not write to it, so the missing right to write is
      // what stops the replacement.
      fs::permissions(apps, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                fs::perms::others_exec);
      // The user without privileges must be able to pass through the outer folder, or it could not
      // reach apps at all.
      fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
      // Root may write anywhere: the check runs as a user who may not.
      seen = quarn::test::runWithoutPrivileges(check);
    }
    // An empty refusal equals none of the kinds below, so nothing is added to the text of the good
    // case.
    std::string expected = c.refusal ? "manual; " : "installable; prepared";
    if (c.refusal == Kind::notBundledApp) expected += "Quarn is not running from an app bundle.";
    if (c.refusal == Kind::helperMissing) expected += "The update helper is missing from this copy of Quarn.";
    // The message names the folder that holds the app, not the app itself, since replacing the app
    // means writing there.
    if (c.refusal == Kind::unwritableInstallDirectory) expected += "Quarn cannot replace apps in " + apps.string() + ".";
    EXPECT_EQ(seen, expected) << c.name;
  }
}

TEST(UpdateInstallerTest, TheRealHelperIsCopiedExecutableOverAStaleCopyWithItsCommandLine) {
  TempDir dir;
  const fs::path apps = dir / "My Apps";
  // Made without a helper, because the real program is copied in below.
  const fs::path app = makeApp(apps, "Quarn.app", false);
  fs::create_directories(app / "Contents/Helpers");
  fs::copy_file(QUARN_UPDATER_BINARY, app / "Contents/Helpers/QuarnUpdater");
  const fs::path updates = dir / "Updates";
  fs::create_directories(updates / "Helper");
  // The old copy differs in contents and, after the chmod, in mode. Overwriting the bytes alone
  // would leave it at 0600, which cannot be executed.
  writeFile(updates / "Helper/QuarnUpdater", "stale");
  ::chmod((updates / "Helper/QuarnUpdater").c_str(), 0600);

  // Blanks and parentheses would split or break a shell command line, so they show that the path
  // is passed on untouched.
  const fs::path package = updates / "Quarn 2.0 (beta).tar.gz";
  // The second argument is the process the helper is to wait for; it comes back as the text after
  // --wait-pid.
  HelperUpdateInstaller installer(updates, 4321);
  UpdateInstaller::PreparedInstall prepared = installer.prepare(package, app);
  EXPECT_EQ(prepared.helper, updates / "Helper/QuarnUpdater");
  EXPECT_EQ(readFile(prepared.helper), readFile(QUARN_UPDATER_BINARY));
  EXPECT_EQ(modeOf(prepared.helper), 0755u);
  // Each path is one argument, as it is.
  EXPECT_EQ(prepared.arguments, (std::vector<std::string>{"--dmg", package.string(), "--target", app.string(),
                                                           "--wait-pid", "4321", "--launch"}));

  // A copy that cannot be made is reported with its cause.
  writeFile(dir / "not-a-folder", "");
  try {
    HelperUpdateInstaller(dir / "not-a-folder" / "Updates").prepare(package, app);
    ADD_FAILURE() << "prepared into a file";
  } catch (const UpdateInstaller::InstallError& error) {
    EXPECT_EQ(error.kind, Kind::couldNotPrepareHelper);
    // The words come in two parts, what failed and the cause below it, and both must be present.
    EXPECT_TRUE(std::string(error.what()).starts_with("Quarn could not prepare the update helper: ")) << error.what();
    EXPECT_NE(std::string(error.what()).find("mkdir " + (dir / "not-a-folder").string() + " failed: File exists"),
              std::string::npos)
        << error.what();
  }
}

TEST(UpdateInstallerTest, TheHelperStartsInASessionOfItsOwnWithoutBeingWaitedFor) {
  TempDir dir;
  const fs::path marker = dir / "session";
  HelperUpdateInstaller installer(dir / "Updates");
  // The helper writes its session id and its own id, then outlives the launch.
  installer.launch({"/bin/sh",
                    {"-c", "set -- $(cat /proc/$$/stat); echo \"$6 $$\" > '" + marker.string() + ".part'; mv '" +
                               marker.string() + ".part' '" + marker.string() + "'; sleep 0.2"}});
  // launch returns while the helper is still running, so its file is awaited for up to 3000 times
  // 10 milliseconds, about 30 seconds. The shell writes a .part file and renames it, so once the
  // marker exists it is complete.
  for (int i = 0; i < 3000 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::istringstream ids(readFile(marker));
  pid_t session = 0, pid = 0;
  // The sixth field of /proc/PID/stat is the session id, and the shell's $$ is its own process id.
  ids >> session >> pid;
  EXPECT_GT(pid, 0);
  // A process whose session id equals its process id leads that session. The next line makes sure
  // that it is not the session of the tests.
  EXPECT_EQ(session, pid);
  EXPECT_NE(session, ::getsid(0));

  try {
    // Not waiting for the helper must not hide a failed start: the error has to reach the caller
    // of launch, with the path and the system's reason.
    installer.launch({dir / "no-such-helper", {}});
    ADD_FAILURE() << "a missing helper started";
  } catch (const QuarnError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Starting " + (dir / "no-such-helper").string() + " failed: No such file or directory");
  }
}
