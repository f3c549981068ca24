/*
 * Runs the replacement of an installed app on real folders. The update is copied into a staging
 * folder beside the installed app, checked there, exchanged with the installed bundle, and checked
 * again in place. Hooks let a test step in before a given step or stand in for the exchange, which
 * is how races and system errors are produced. The tests then check which version sits where,
 * whether staging is gone, and the exact message. A failure before the exchange leaves the old app
 * untouched; one after it leads to a second exchange that puts the old app back.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "UpdateDriver.h"
#include "UpdateFixtures.h"
#include "UpdateReplacement.h"

namespace quarn::updater::test {
namespace {

using UpdateReplacement::Failure;
using UpdateReplacement::Outcome;
using UpdateReplacement::ReplaceHooks;
using UpdateReplacement::ReplaceStep;

const std::string differentDeveloper = "The update is signed by a different developer than the installed app.";
const std::string unsupported = "This volume does not support atomic app replacement. Install the update manually.";

// The fixture's bundles and the replacement run on them; made afresh for each case of a table.
struct Replacement : UpdateFixture {
  Outcome replace(bool launch = false, const ReplaceHooks& hooks = {}) {
    // Throws Failure when the update is not installed. Problems after a successful installation
    // come back in the Outcome instead.
    return UpdateReplacement::replaceApp(update, installed, launch, hooks);
  }
  // The failure of a replacement expected to fail.
  Failure replaceFailure(const ReplaceHooks& hooks = {}) {
    // Any other exception type passes through and fails the test. If nothing is thrown, the
    // failure is noted and an empty Failure returned, so the caller's comparisons can still run.
    try {
      replace(false, hooks);
    } catch (const Failure& failure) {
      return failure;
    }
    ADD_FAILURE() << "the replacement did not fail with a Failure";
    return Failure("");
  }
  // Swaps the installed bundle for another folder, as another program could.
  void putAnotherFolderInPlace() {
    // The path stays the same but now leads to a different, empty folder, so only a check of the
    // folder's identity can notice. The old app survives under the other name.
    fs::rename(installed, root / "moved-away.app");
    makeFolder(installed);
  }
  fs::path stagedBundle() const {
    std::vector<std::string> folders = stagingFolders();
    // An empty path means there was no staging folder or more than one. Tests that need the folder
    // assert on this before using it.
    return folders.size() == 1 ? apps / folders.front() / "Quarn.app" : fs::path();
  }
};

// Tests with one scenario use the bundles of the fixture itself. Tests with a table make a fresh
// Replacement for each row, so no row sees what another one changed.
class AppReplacementTest : public ::testing::Test, public Replacement {
 protected:
  void SetUp() override {
    // Without directory exchange no replacement could succeed here, so the tests are skipped and
    // not failed. A skip in SetUp keeps the test body from running, while TearDown still runs.
    if (!exchangeSupported(root.path())) GTEST_SKIP() << "the temporary file system cannot exchange directories";
    adoptOrphans();
  }
  void TearDown() override { reapChildren(); }
};

TEST_F(AppReplacementTest, AValidUpdateIsSwappedInAndStagingRemoved) {
  uint64_t stagedInode = 0;
  ReplaceHooks hooks;
  hooks.beforeStep = [&](ReplaceStep step) {
    // At this step the copy is complete but not yet exchanged, so the inode seen is that of the
    // staged bundle.
    if (step == ReplaceStep::checkIdentities) stagedInode = inodeOf(stagedBundle());
  };
  uint64_t sourceInode = inodeOf(update);
  Outcome outcome = replace(true, hooks);
  EXPECT_FALSE(outcome.launchError);
  EXPECT_FALSE(outcome.cleanupWarning);
  EXPECT_FALSE(outcome.backupURL);
  EXPECT_EQ(bundleVersion(installed), "2.0");
  EXPECT_NE(stagedInode, 0u);
  // The same inode shows that the staged folder itself was moved into place and not copied a
  // second time. The source keeps its own inode, as it is only read.
  EXPECT_EQ(inodeOf(installed), stagedInode);
  EXPECT_EQ(inodeOf(update), sourceInode);
  EXPECT_TRUE(stagingFolders().empty());
  // One child is reaped for the one launch, before the launch log is read.
  EXPECT_EQ(reapChildren(), 1);
  EXPECT_EQ(launches(), std::vector<std::string>{(installed / "Contents/MacOS/Quarn").string()});
}

TEST_F(AppReplacementTest, AnOlderVersionInstallsAndTheExtensionMayBeCapitalised) {
  fs::path capitalised = apps / "Quarn.APP";
  fs::rename(installed, capitalised);
  // Rewriting the bundle makes its signature stale, so it is signed again with the same key. Going
  // from 1.0 to 0.9 is accepted: a lower version is no reason to refuse.
  writeBundle(update, "0.9", launchLog);
  signBundle(update, key);
  UpdateReplacement::replaceApp(update, capitalised, false);
  EXPECT_EQ(bundleVersion(capitalised), "0.9");
  EXPECT_TRUE(launches().empty());
}

TEST_F(AppReplacementTest, TheCopyKeepsExactModesAndLinksAndSkipsEverythingElse) {
  makeFolder(update / "Contents/Resources/sealed", 0755);
  // The file has to be written before its folder becomes 0555, because nothing can be created in a
  // folder without write permission.
  writeFile(update / "Contents/Resources/sealed/private.txt", "p", 0600);
  ::chmod((update / "Contents/Resources/sealed").c_str(), 0555);
  fs::create_symlink("sealed/private.txt", update / "Contents/Resources/private-link");
  signBundle(update, key);
  // Not signed and never opened: a reader would hang on a FIFO without a writer.
  ASSERT_EQ(::mkfifo((update / "Contents/Resources/pipe").c_str(), 0600), 0);
  // Under this umask a plainly created 0755 folder would end up as 0700 and a 0644 file as 0600.
  // The modes checked below are right only if the copy sets them explicitly.
  mode_t previous = ::umask(0077);
  replace();
  ::umask(previous);
  struct stat seen;
  ASSERT_EQ(::lstat((installed / "Contents/Resources/sealed").c_str(), &seen), 0);
  // The mask 07777 drops the file type and keeps the permissions together with the setuid, setgid
  // and sticky bits.
  EXPECT_EQ(seen.st_mode & 07777, 0555u);
  ASSERT_EQ(::lstat((installed / "Contents/Resources/notes.txt").c_str(), &seen), 0);
  EXPECT_EQ(seen.st_mode & 07777, 0644u);
  ASSERT_EQ(::lstat((installed / "Contents/MacOS").c_str(), &seen), 0);
  EXPECT_EQ(seen.st_mode & 07777, 0755u);
  EXPECT_EQ(fs::read_symlink(installed / "Contents/Resources/private-link"), "sealed/private.txt");
  // symlink_status looks at the entry without following or opening it. The pipe is left out of the
  // copy, so it does not make the signature check fail either.
  EXPECT_FALSE(fs::exists(fs::symlink_status(installed / "Contents/Resources/pipe")));
}

TEST_F(AppReplacementTest, RefusalsBeforeStagingCreateNothing) {
  struct Case {
    const char* name;
    std::function<fs::path(Replacement&)> target;  // prepares and returns the target
    // Built only once the fixture exists, because some messages contain the path of its temporary
    // folder.
    std::function<std::string(Replacement&)> message;
  };
  std::vector<Case> cases = {
      {"target is a link to a bundle",
       [](auto& t) {
         fs::create_directory_symlink(t.installed, t.apps / "Link.app");
         return t.apps / "Link.app";
       },
       [](auto& t) {
         return "Expected a real app directory, not a missing path or symlink: " + (t.apps / "Link.app").string();
       }},
      {"target is the source", [](auto& t) { return t.update; },
       [](auto&) { return std::string("The update source and installed app must be distinct app directories."); }},
      {"target without the app extension",
       [](auto& t) {
         fs::rename(t.installed, t.apps / "Quarn");
         return t.apps / "Quarn";
       },
       [](auto&) { return std::string("The update source and installed app must be distinct app directories."); }},
      {"unsigned installed app",
       [](auto& t) {
         // The installed app has to be validly signed as well, since the update's signer is
         // compared with it.
         fs::remove_all(t.installed / "Contents/_CodeSignature");
         return t.installed;
       },
       [](auto&) { return std::string("The update's code signature is invalid: the bundle is not signed"); }},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    Replacement fresh;
    fs::path target = testCase.target(fresh);
    try {
      UpdateReplacement::replaceApp(fresh.update, target, false);
      ADD_FAILURE() << "replaced";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.errorDescription(), testCase.message(fresh));
      // The target was never touched, so the caller may go on using the old app.
      EXPECT_TRUE(failure.originalPreserved);
    }
    EXPECT_TRUE(fresh.stagingFolders().empty());
  }
}

TEST_F(AppReplacementTest, AStagedCopyThatFailsItsChecksIsRemovedAndNothingReplaced) {
  // Each row spoils the update in one way. Rows that sign again after the change have a matching
  // signature, so only the rule named in the message can reject them; the changed byte and the
  // extra file keep the old signature and fail against it.
  struct Case {
    const char* name;
    std::function<void(UpdateFixture&)> change;
    std::string message;
  };
  std::vector<Case> cases = {
      {"signed with another key",
       [](auto& t) {
         SigningKey other;
         signBundle(t.update, other);
       },
       differentDeveloper},
      {"a changed byte", [](auto& t) { writeFile(t.update / "Contents/Resources/notes.txt", "Quarn 2.1\n"); },
       "The update's code signature is invalid: Contents/Resources/notes.txt: contents differ"},
      {"an extra file", [](auto& t) { writeFile(t.update / "Contents/MacOS/extra", "x"); },
       "The update's code signature is invalid: Contents/MacOS/extra: not listed in the signature"},
      {"a setuid bit, signed as such",
       [](auto& t) {
         ::chmod((t.update / "Contents/MacOS/Quarn").c_str(), 04755);
         signBundle(t.update, t.key);
       },
       "The update's code signature is invalid: Contents/MacOS/Quarn: has a setuid, setgid or sticky bit"},
      {"a link leaving the bundle, signed as such",
       [](auto& t) {
         // From Contents/MacOS the first two steps up reach the bundle's root, the third the
         // folder around it and the fourth one further, so the link points outside the bundle.
         fs::create_symlink("../../../../etc", t.update / "Contents/MacOS/settings");
         signBundle(t.update, t.key);
       },
       "The update's code signature is invalid: Contents/MacOS/settings: link leaves the bundle"},
      {"no information file",
       [](auto& t) {
         // The signature is made after the removal and is valid, so the refusal comes from the
         // metadata check.
         fs::remove(t.update / "Contents/Info.json");
         signBundle(t.update, t.key);
       },
       "The update's bundle metadata is missing or too large."},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    Replacement fresh;
    testCase.change(fresh);
    EXPECT_EQ(fresh.replaceFailure().errorDescription(), testCase.message);
    EXPECT_TRUE(fresh.stagingFolders().empty());
    EXPECT_EQ(bundleVersion(fresh.installed), "1.0");
  }
}

TEST_F(AppReplacementTest, AnInstalledAppReplacedBeforeTheSwapStopsTheUpdate) {
  ReplaceHooks hooks;
  hooks.beforeStep = [&](ReplaceStep step) {
    // The exchange comes after this step, so the folder changes between staging and swap. The
    // update must notice and leave the newcomer alone.
    if (step == ReplaceStep::checkIdentities) putAnotherFolderInPlace();
  };
  Failure failure = replaceFailure(hooks);
  EXPECT_EQ(failure.message, "The installed app or staging changed during the update. Nothing was replaced.");
  EXPECT_TRUE(failure.originalPreserved);
  EXPECT_TRUE(stagingFolders().empty());
  // The folder put there is still empty: neither the update nor the old app was written into it.
  EXPECT_TRUE(fs::is_empty(installed));
}

TEST_F(AppReplacementTest, ExchangeErrorsEndTheUpdateBeforeAnythingIsReplaced) {
  struct Case {
    int error;
    std::string message;
  };
  // The first three errors mean that the system or the volume cannot exchange folders, and they
  // share one message that suggests installing by hand. Any error with its own cause, such as
  // EXDEV, is reported with the system's text.
  std::vector<Case> cases = {
      {EINVAL, unsupported},
      {ENOSYS, unsupported},
      {EOPNOTSUPP, unsupported},
      {EXDEV, "Could not exchange app directories (Invalid cross-device link)."},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.error);
    Replacement fresh;
    ReplaceHooks hooks;
    // The hook returns an error number, with 0 for success. It exchanges nothing, so the installed
    // app must still be 1.0.
    hooks.exchange = [&](const fs::path&, const fs::path&) { return testCase.error; };
    EXPECT_EQ(fresh.replaceFailure(hooks).errorDescription(), testCase.message);
    EXPECT_TRUE(fresh.stagingFolders().empty());
    EXPECT_EQ(bundleVersion(fresh.installed), "1.0");
  }
}

TEST_F(AppReplacementTest, AnUpdateTamperedWithAfterTheSwapIsSwappedBack) {
  ReplaceHooks hooks;
  hooks.beforeStep = [&](ReplaceStep step) {
    // By this step the exchange is done and installed already leads to the new bundle, so this
    // write damages the update and not the old app.
    if (step == ReplaceStep::verifyInstalled) writeFile(installed / "Contents/Resources/notes.txt", "Quarn 6.6\n");
  };
  Failure failure = replaceFailure(hooks);
  EXPECT_EQ(failure.errorDescription(),
            "The update's code signature is invalid: Contents/Resources/notes.txt: contents differ");
  EXPECT_TRUE(failure.originalPreserved);
  EXPECT_EQ(bundleVersion(installed), "1.0");
  // The old text shows that the original folder came back, and not the damaged one under its name.
  EXPECT_EQ(readFile(installed / "Contents/Resources/notes.txt"), "Quarn 1.0\n");
  EXPECT_TRUE(stagingFolders().empty());
}

TEST_F(AppReplacementTest, AFailedSwapBackLeavesThePreviousAppInTheStagedBundle) {
  int exchanges = 0;
  ReplaceHooks hooks;
  hooks.exchange = [&](const fs::path& a, const fs::path& b) {
    // The first exchange is real and installs the update. The second is the attempt to swap back,
    // and it fails with EIO.
    if (++exchanges > 1) return EIO;
    // RENAME_EXCHANGE swaps both names in one atomic step, so neither path is missing in between.
    // The call reports errors through errno, while the hook has to return the number itself.
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
  };
  hooks.beforeStep = [&](ReplaceStep step) {
    if (step == ReplaceStep::verifyInstalled) writeFile(installed / "Contents/Resources/notes.txt", "Quarn 6.6\n");
  };
  Failure failure = replaceFailure(hooks);
  fs::path staged = stagedBundle();
  ASSERT_FALSE(staged.empty());
  EXPECT_EQ(failure.errorDescription(),
            "Update failed: The update's code signature is invalid: Contents/Resources/notes.txt: contents differ "
            "Rollback failed: Could not exchange app directories (Input/output error). Retained update files: " +
                staged.string());
  // The damaged update still sits at the installed path, so the original is not in its place. The
  // message names the staged bundle because that is now the only copy of 1.0.
  EXPECT_FALSE(failure.originalPreserved);
  EXPECT_EQ(bundleVersion(staged), "1.0");
}

TEST_F(AppReplacementTest, AFolderSwappedInAfterTheSwapIsNeitherOverwrittenNorReopened) {
  ReplaceHooks hooks;
  hooks.beforeStep = [&](ReplaceStep step) {
    // After the exchange another program takes the installed path. Swapping back now would move
    // that stranger into staging, so the rollback has to be refused.
    if (step == ReplaceStep::verifyInstalled) putAnotherFolderInPlace();
  };
  std::vector<std::string> reports;
  int reopened = 0;
  UpdateDriver::Operations operations;
  operations.wait = [](int32_t) {};
  operations.attach = [&](const fs::path&) { return update.parent_path(); };
  operations.detach = [](const fs::path&) { return std::nullopt; };
  operations.replace = [&](const fs::path& source, const fs::path& target, bool launch) {
    return UpdateReplacement::replaceApp(source, target, launch, hooks);
  };
  operations.recoverLaunch = [&](const fs::path&) { ++reopened; };
  operations.report = [&](const std::string& message) { reports.push_back(message); };

  int status = UpdateDriver::run({"--dmg", "package", "--target", installed.string(), "--wait-pid", "1", "--launch"},
                                 operations);
  fs::path staged = stagedBundle();
  ASSERT_FALSE(staged.empty());
  EXPECT_EQ(status, 1);
  EXPECT_EQ(reports, std::vector<std::string>{
                         "Update failed: The app directories changed during replacement. Rollback failed: App "
                         "identities changed; automatic rollback would overwrite another app. Retained update files: " +
                         staged.string()});
  // A launch was asked for, but what now sits at the installed path is not the app, so nothing is
  // reopened.
  EXPECT_EQ(reopened, 0);
  EXPECT_EQ(bundleVersion(staged), "1.0");
  EXPECT_TRUE(fs::is_empty(installed));
}

TEST_F(AppReplacementTest, AStagingFolderThatCannotBeRemovedIsNamed) {
  // The foreign key makes the update fail before the exchange, so the cleanup error comes on top
  // of a first error and the message has to carry both.
  SigningKey other;
  signBundle(update, other);
  ReplaceHooks hooks;
  hooks.beforeStep = [](ReplaceStep step) {
    // Thrown before the removal, this keeps the staging folder on disk just as a real removal
    // error would.
    if (step == ReplaceStep::removeStaging) throw std::runtime_error("Could not remove it: Operation not permitted");
  };
  Failure failure = replaceFailure(hooks);
  std::vector<std::string> folders = stagingFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(failure.errorDescription(), "Update failed: " + differentDeveloper +
                                            " Staging cleanup failed: Could not remove it: Operation not permitted"
                                            " Retained update files: " +
                                            (apps / folders.front()).string());
  EXPECT_TRUE(failure.originalPreserved);
  EXPECT_EQ(bundleVersion(installed), "1.0");
}

// Once the update is installed and verified, later trouble no longer undoes it. It is returned in
// the Outcome, together with the place where the old app was kept.
TEST_F(AppReplacementTest, AfterInstallingAFailedRelaunchOrCleanupKeepsThePreviousApp) {
  struct Case {
    const char* name;
    bool launch;
    std::function<void(UpdateFixture&)> change;
    ReplaceHooks hooks;
    std::optional<std::string> launchError;
    std::optional<std::string> cleanupWarning;
  };
  ReplaceHooks failingRemoval;
  failingRemoval.beforeStep = [](ReplaceStep step) {
    if (step == ReplaceStep::removeStaging) throw std::runtime_error("Could not remove it: Device or resource busy");
  };
  std::vector<Case> cases = {
      {"a missing interpreter",
       true,
       [](auto& t) {
         // The file exists and is executable, but its interpreter does not exist, so starting it
         // gives "No such file or directory". Signing again lets the bundle pass its checks and
         // reach the launch.
         writeFile(t.update / "Contents/MacOS/Quarn", "#!/nonexistent/interpreter\n", 0755);
         signBundle(t.update, t.key);
       },
       {},
       "Could not start Quarn: No such file or directory",
       std::nullopt},
      {"a staging folder that stays", false, [](auto&) {}, failingRemoval, std::nullopt,
       "Could not remove it: Device or resource busy"},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    Replacement fresh;
    testCase.change(fresh);
    Outcome outcome = fresh.replace(testCase.launch, testCase.hooks);
    EXPECT_EQ(outcome.launchError, testCase.launchError);
    EXPECT_EQ(outcome.cleanupWarning, testCase.cleanupWarning);
    fs::path staged = fresh.stagedBundle();
    ASSERT_FALSE(staged.empty());
    // After the exchange the staging folder holds the old app, so the backup path leads to 1.0
    // while the installed path holds 2.0. A failed launch keeps this folder on purpose, even
    // though it could be removed.
    EXPECT_EQ(outcome.backupURL, staged);
    EXPECT_EQ(bundleVersion(staged), "1.0");
    EXPECT_EQ(bundleVersion(fresh.installed), "2.0");
  }
}

}  // namespace
}  // namespace quarn::updater::test
