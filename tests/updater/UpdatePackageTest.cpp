// The helper program from start to end on real packages, and the private mount point.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "UpdateDriver.h"
#include "UpdateFixtures.h"

namespace quarn::updater::test {
namespace {

using UpdateReplacement::Failure;

// Each test runs the helper with temporary as its folder for temporary files, so leftovers can be
// found in one place. The base class UpdateFixture is built first, which lets the paths below
// start from its root.
class UpdatePackageTest : public ::testing::Test, public UpdateFixture {
 protected:
  // GTEST_SKIP returns from this function, so the rest of the preparation does not run on a file
  // system without the exchange. TearDown still runs after a skip.
  void SetUp() override {
    if (!exchangeSupported(root.path())) GTEST_SKIP() << "the temporary file system cannot exchange directories";
    // A relaunched app loses its parent when the helper ends. Adopting it makes it a child of the
    // test, which can then count it and wait for it.
    adoptOrphans();
    makeFolder(temporary, 0700);
  }
  void TearDown() override { reapChildren(); }

  // Packs the update at the moment of the call, so a test must make its changes to the bundle, and
  // sign them, beforehand. The process to wait for has already ended, so the helper goes straight
  // on to the package.
  HelperRun runUpdate(bool launch, bool unprivileged = false) {
    packBundle(update, package);
    std::vector<std::string> arguments = {
        "--dmg", package.string(), "--target", installed.string(), "--wait-pid", std::to_string(exitedProcessID())};
    if (launch) arguments.push_back("--launch");
    return runHelper(arguments, temporary, unprivileged);
  }
  std::vector<std::string> mountFolders() const { return namesStartingWith(temporary, "quarn-update-mount-"); }

  const fs::path temporary = root / "tmp";
  const fs::path package = root / "update.tar.gz";
};

// Success is silent: the output is empty, and neither a staging folder nor a mount folder may
// remain. The launch log is read after the app has been reaped, when it can no longer be writing.
TEST_F(UpdatePackageTest, AValidPackageIsInstalledAndRelaunchedWithNothingLeft) {
  HelperRun run = runUpdate(true);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(bundleVersion(installed), "2.0");
  EXPECT_TRUE(stagingFolders().empty());
  EXPECT_TRUE(mountFolders().empty());
  // The relaunched app outlived the helper and was adopted by the test.
  EXPECT_EQ(reapChildren(), 1);
  EXPECT_EQ(launches(), std::vector<std::string>{(installed / "Contents/MacOS/Quarn").string()});
}

TEST_F(UpdatePackageTest, WithoutLaunchNothingIsStarted) {
  HelperRun run = runUpdate(false);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(bundleVersion(installed), "2.0");
  // No child left to reap means that no app was started, which the empty launch log then confirms.
  EXPECT_EQ(reapChildren(), 0);
  EXPECT_TRUE(launches().empty());
}

// Passes a plain JSON file as the package, which is no archive, so unpacking fails. The installed
// app stays at 1.0 and is started again because of --launch.
TEST_F(UpdatePackageTest, ACorruptPackageLeavesNoMountFolderAndReopensTheInstalledApp) {
  HelperRun run = runHelper({"--dmg", (root / "update/Quarn.app/Contents/Info.json").string(), "--target",
                             installed.string(), "--wait-pid", std::to_string(exitedProcessID()), "--launch"},
                            temporary);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.output.starts_with("QuarnUpdater: Could not mount update: ")) << run.output;
  EXPECT_TRUE(mountFolders().empty());
  EXPECT_EQ(bundleVersion(installed), "1.0");
  EXPECT_EQ(reapChildren(), 1);
  EXPECT_EQ(launches(), std::vector<std::string>{(installed / "Contents/MacOS/Quarn").string()});
}

// The archive itself is sound and unpacks, but holds the bundle under another name. The failure
// therefore comes from looking for Quarn.app inside the mount folder.
TEST_F(UpdatePackageTest, APackageWithoutTheBundleLeavesNoMountFolder) {
  fs::rename(update, update.parent_path() / "Other.app");
  UpdateReplacement::ProcessResult packed = UpdateReplacement::runProcess(
      "/bin/tar", {"-c", "-z", "-f", package.string(), "-C", update.parent_path().string(), "Other.app"});
  ASSERT_EQ(packed.status, 0) << packed.output;
  HelperRun run = runHelper(
      {"--dmg", package.string(), "--target", installed.string(), "--wait-pid", std::to_string(exitedProcessID())},
      temporary);
  EXPECT_EQ(run.status, 1);
  // The name of the mount folder ends in a part that changes with each run, so the message is
  // compared at its beginning and its end.
  const std::string expected =
      "QuarnUpdater: Expected a real app directory, not a missing path or symlink: " + temporary.string() +
      "/quarn-update-mount-";
  EXPECT_TRUE(run.output.starts_with(expected)) << run.output;
  EXPECT_TRUE(run.output.ends_with("/Quarn.app\n")) << run.output;
  EXPECT_TRUE(mountFolders().empty());
  EXPECT_TRUE(stagingFolders().empty());
}

TEST_F(UpdatePackageTest, AnUpdateThatCannotStartEndsWith2AndNamesTheKeptApp) {
  // The script exists and may be executed, but its interpreter does not exist. Starting it fails
  // with "No such file or directory" although the file itself is there, and signing again lets it
  // pass validation first.
  writeFile(update / "Contents/MacOS/Quarn", "#!/nonexistent/interpreter\n", 0755);
  signBundle(update, key);
  HelperRun run = runUpdate(true);
  EXPECT_EQ(run.status, 2);
  std::vector<std::string> folders = stagingFolders();
  // Stops the test when the number is wrong, because front() needs at least one element.
  ASSERT_EQ(folders.size(), 1u);
  fs::path kept = apps / folders.front() / "Quarn.app";
  EXPECT_EQ(run.output,
            "QuarnUpdater: Update installed and validated, but relaunch failed: Could not start Quarn: No such file "
            "or directory. Open Quarn manually. Previous app retained at " +
                kept.string() + ".\n");
  // The exchange is not undone when the relaunch fails: the kept folder holds 1.0 and the
  // installed path 2.0.
  EXPECT_EQ(bundleVersion(kept), "1.0");
  EXPECT_EQ(bundleVersion(installed), "2.0");
  EXPECT_TRUE(mountFolders().empty());
}

TEST_F(UpdatePackageTest, APackageThatWouldUnpackFarBeyondItsSizeIsNotUnpacked) {
  // A valid update beside 128 MiB of zeros (read from a sparse file, so making it costs no disk):
  // the package is a few hundred KiB.
  const fs::path padding = update.parent_path() / "padding";
  {
    // Creates an empty file and closes it at the end of the block. resize_file needs an existing
    // file, which it then extends to 134217728 bytes without writing them.
    std::ofstream made(padding);
  }
  fs::resize_file(padding, uint64_t(128) << 20);
  UpdateReplacement::ProcessResult packed = UpdateReplacement::runProcess(
      "/bin/tar", {"-c", "-z", "-f", package.string(), "-C", update.parent_path().string(), "Quarn.app", "padding"});
  ASSERT_EQ(packed.status, 0) << packed.output;
  // Confirms the premise of the test: the package is below 4194304 bytes while its content is more
  // than 32 times as large.
  ASSERT_LT(fs::file_size(package), uint64_t(4) << 20);

  HelperRun run = runHelper(
      {"--dmg", package.string(), "--target", installed.string(), "--wait-pid", std::to_string(exitedProcessID())},
      temporary);
  EXPECT_EQ(run.status, 1);
  // The padding alone is 134217728 bytes. The bundle and the archive's own records add to that,
  // and the total still begins with 1342 while they stay below 82272 bytes.
  EXPECT_TRUE(run.output.starts_with("QuarnUpdater: The update package would unpack to 1342"))
      << run.output;
  EXPECT_TRUE(run.output.ends_with(" bytes allowed in " + temporary.string() + "; it was not unpacked.\n"))
      << run.output;
  EXPECT_EQ(bundleVersion(installed), "1.0");
  // Stricter than looking for mount folders: nothing whatever may be left in the temporary folder.
  EXPECT_TRUE(fs::is_empty(temporary));
  EXPECT_TRUE(stagingFolders().empty());
}

TEST_F(UpdatePackageTest, AMountPointThatChangedIsRefusedAndRemoved) {
  packBundle(update, package);
  fs::path seen;
  // Stands in for tar. It takes the last argument as the folder to unpack into, loosens its mode
  // to 0755 and reports success, so the refusal has to come from the check of the mount point
  // afterwards.
  UpdateDriver::Runner unpackOverTheMountPoint = [&](const std::string&, const std::vector<std::string>& arguments) {
    seen = arguments.back();
    ::chmod(seen.c_str(), 0755);
    return UpdateReplacement::ProcessResult{0, ""};
  };
  ::setenv("TMPDIR", temporary.c_str(), 1);
  std::string message;
  try {
    // Runs inside the test process rather than in the helper, so TMPDIR is set here for the call
    // and removed again whether or not it throws.
    UpdateDriver::attachDMG(package, unpackOverTheMountPoint);
  } catch (const Failure& failure) {
    message = failure.errorDescription();
  }
  ::unsetenv("TMPDIR");
  EXPECT_EQ(message, "The update package did not unpack into the owned mount point.");
  // Shows that the mount point really was made in temporary; otherwise finding no mount folder
  // there would prove nothing.
  EXPECT_EQ(seen.parent_path(), temporary);
  EXPECT_TRUE(mountFolders().empty());
}

TEST_F(UpdatePackageTest, TarOptionsFromTheEnvironmentAreNotPassedOn) {
  packBundle(update, package);
  // Honoured, this option would make tar fail; others could make it run commands.
  ::setenv("TAR_OPTIONS", "--no-such-option", 1);
  ::setenv("TMPDIR", temporary.c_str(), 1);
  fs::path mountPoint;
  std::string message;
  try {
    // The real runner unpacks here while TAR_OPTIONS is still set in this process. An empty
    // message and version 2.0 show that tar did not see the option.
    mountPoint = UpdateDriver::attachDMG(package, UpdateDriver::runWithoutTarOptions);
  } catch (const std::exception& error) {
    message = error.what();
  }
  ::unsetenv("TAR_OPTIONS");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(message, "");
  EXPECT_EQ(bundleVersion(mountPoint / "Quarn.app"), "2.0");
  struct stat seen;
  // lstat looks at the entry itself and not at the target of a link. The mask 07777 drops the file
  // type and keeps the permission and special bits, which must be exactly 0700.
  ASSERT_EQ(::lstat(mountPoint.c_str(), &seen), 0);
  EXPECT_EQ(seen.st_mode & 07777, 0700u);
  // Comes after the checks of the content because it removes the folder. No value means that there
  // is no warning to report.
  EXPECT_EQ(UpdateDriver::detach(mountPoint), std::nullopt);
  EXPECT_TRUE(mountFolders().empty());
}

// Permission failures need a user without root rights: the helper runs as "nobody".
class UnprivilegedUpdateTest : public UpdatePackageTest {
 protected:
  // A skip in the base SetUp returns from that function alone, so IsSkipped is asked before going
  // on. Afterwards the root folder is opened for reading, and just the temporary folder changes
  // its owner; the apps stay with root.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root rights to run the helper as another user";
    UpdatePackageTest::SetUp();
    if (IsSkipped()) return;
    ::chmod(root.path().c_str(), 0755);
    giveToNobody(temporary);
  }
  // lchown changes a link itself and not its target, and symlink_status keeps a link to a folder
  // from being walked. A failed assertion ends this function but not the test that called it.
  static void giveToNobody(const fs::path& path) {
    ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0);
    if (fs::is_directory(fs::symlink_status(path))) {
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
      }
    }
  }
};

// The folder of the installed app still belongs to root here. The helper can unpack into its
// temporary folder but cannot create the staging folder beside the app.
TEST_F(UnprivilegedUpdateTest, AFolderTheUserCannotWriteGetsNoStaging) {
  HelperRun run = runUpdate(false, true);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "QuarnUpdater: Could not create private update staging.\n");
  EXPECT_EQ(bundleVersion(installed), "1.0");
  EXPECT_TRUE(mountFolders().empty());
}

TEST_F(UnprivilegedUpdateTest, APreviousAppThatCannotBeRemovedIsReportedAndKept) {
  // Must come before the locked folder is made: the change of owner goes through the whole tree,
  // and what is created later stays with root.
  giveToNobody(apps);
  // A folder of another user inside the previous app: the user can read it but not empty it.
  fs::path locked = installed / "Contents/Resources/locked";
  makeFolder(locked);
  writeFile(locked / "data", "d");
  // The new folder and file have to be listed in the manifest. Signing as root may leave new files
  // owned by root, so the signature folder is handed over again below.
  signBundle(installed, key);
  giveToNobody(installed / "Contents/_CodeSignature");
  HelperRun run = runUpdate(false, true);
  // A failed cleanup does not undo the update, so the status is 0 and the report is a warning.
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> folders = stagingFolders();
  ASSERT_EQ(folders.size(), 1u);
  fs::path kept = apps / folders.front() / "Quarn.app";
  // The path named is the file inside the locked folder: removing a file needs write permission on
  // the folder that holds it, and that folder belongs to root.
  EXPECT_EQ(run.output, "QuarnUpdater: Update installed; backup cleanup needs attention: Could not remove " +
                            (kept / "Contents/Resources/locked/data").string() +
                            ": Permission denied. Previous app retained at " + kept.string() + ".\n");
  EXPECT_EQ(bundleVersion(installed), "2.0");
  // What could be removed is gone; the rest stays where the report says.
  EXPECT_TRUE(fs::exists(kept / "Contents/Resources/locked/data"));
}

}  // namespace
}  // namespace quarn::updater::test
