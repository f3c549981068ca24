/*
 * Checks that PrivateTemporaryFolder::path() gives a folder directly in TMPDIR, with mode 0700 and
 * a name that is not known beforehand. It must return the same folder while that stays private,
 * and a new one after it is removed, opened to others or TMPDIR changes. The second test puts
 * various things at the plain name first and checks that they are not used.
 */
#include "Storage/PrivateTemporaryFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "support/ScopedEnvironment.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;

namespace {

// lstat looks at the path itself, so a symbolic link is not taken for the folder it leads to. The
// mask drops the file type and keeps the permission, set-id and sticky bits. If lstat fails the
// zeroed status gives 0, which does not pass for 0700.
mode_t modeOf(const fs::path& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status.st_mode & 07777;
}

const std::string kPrefix = "quarn-" + std::to_string(::geteuid()) + "-";

}  // namespace

TEST(PrivateTemporaryFolderTest, AFreshPrivateFolderInTMPDIRKeptWhileItStaysPrivate) {
  TempDir dir;
  ScopedEnvironment environment;
  environment.set("TMPDIR", dir.path().string());
  const fs::path folder = PrivateTemporaryFolder::path();
  EXPECT_EQ(folder.parent_path(), dir.path());
  EXPECT_TRUE(folder.filename().string().starts_with(kPrefix)) << folder;
  // Six characters follow the prefix and make each folder's name its own.
  EXPECT_EQ(folder.filename().string().size(), kPrefix.size() + 6);
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(PrivateTemporaryFolder::path(), folder);

  // Gone, or opened to others: another fresh one, never the old one made private again (which goes
  // when empty).
  fs::remove(folder);
  const fs::path again = PrivateTemporaryFolder::path();
  EXPECT_NE(again, folder);
  EXPECT_EQ(modeOf(again), 0700u);
  ::chmod(again.c_str(), 0755);
  const fs::path third = PrivateTemporaryFolder::path();
  EXPECT_NE(third, again);
  EXPECT_EQ(modeOf(third), 0700u);
  // The folder opened to 0755 was empty, so it has been removed and not just passed over.
  EXPECT_FALSE(fs::exists(again));

  // Another temporary folder, another private folder in it.
  TempDir other;
  environment.set("TMPDIR", other.path().string());
  EXPECT_EQ(PrivateTemporaryFolder::path().parent_path(), other.path());
}

// The name the program used to use, planted by someone else first, is of no consequence.
TEST(PrivateTemporaryFolderTest, WhatOthersPlantInTheTemporaryFolderIsNeverUsed) {
  // Each plant function gets the path "quarn-<uid>", without the dash and six characters of the
  // real folders.
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
  } cases[] = {
      {"a symbolic link to a folder",
       [](const fs::path& at) {
         fs::create_directory(at.parent_path() / "elsewhere");
         fs::create_directory_symlink(at.parent_path() / "elsewhere", at);
       }},
      {"a world-writable folder",
       [](const fs::path& at) {
         fs::create_directory(at);
         ::chmod(at.c_str(), 01777);
       }},
      {"a plain file", [](const fs::path& at) { writeFile(at, "x"); }},
      {"a folder of another user",
       [](const fs::path& at) {
         fs::create_directory(at);
         ::chmod(at.c_str(), 0700);
         // Giving a folder away needs privileges. Without them it stays the user's own and the
         // expectations below hold all the same.
         if (::chown(at.c_str(), 65534, 65534) != 0) std::printf("chown failed: the case runs as a plain folder\n");
       }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ScopedEnvironment environment;
    environment.set("TMPDIR", dir.path().string());
    const fs::path planted = dir / ("quarn-" + std::to_string(::geteuid()));
    c.plant(planted);
    const fs::path folder = PrivateTemporaryFolder::path();
    EXPECT_EQ(folder.parent_path(), dir.path()) << c.what;
    EXPECT_NE(folder, planted) << c.what;
    EXPECT_EQ(modeOf(folder), 0700u) << c.what;
    // This folder exists in the symbolic link case alone; if it is empty, nothing was created
    // through the link.
    if (fs::exists(dir / "elsewhere")) {
      EXPECT_TRUE(fs::is_empty(dir / "elsewhere")) << c.what;
    }
  }
}
