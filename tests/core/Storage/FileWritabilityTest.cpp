/*
 * Checks the answer fileWritability gives for absent paths, ordinary files and files closed to
 * writing by mode bits or by an attribute set with chattr. Each test works in a TempDir of its
 * own. The attribute tests skip where chattr fails, and they take the attribute off again at the
 * end, since such a file cannot be deleted while it has it.
 */
#include "Storage/FileWritability.h"

#include <gtest/gtest.h>

#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

TEST(FileWritabilityTest, MissingOrAbsentPathsAreUnknown) {
  TempDir dir;
  EXPECT_EQ(fileWritability(std::nullopt), FileWritability::unknown);
  EXPECT_EQ(fileWritability(dir / "missing"), FileWritability::unknown);
}

TEST(FileWritabilityTest, OrdinaryFileIsWritable) {
  TempDir dir;
  writeFile(dir / "f", "x");
  EXPECT_EQ(fileWritability(dir / "f"), FileWritability::writable);
}

TEST(FileWritabilityTest, FileWithoutPermissionHasNoWriteAccess) {
  TempDir dir;
  // Other users must be able to enter the folder, so that the file's own 0444 decides the answer.
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  writeFile(dir / "f", "x");
  std::filesystem::permissions(dir / "f", std::filesystem::perms(0444));
  // Root writes past mode bits, hence the call without privileges. The enum's number comes back as
  // text and is compared as text.
  auto answer = runWithoutPrivileges([&] { return std::to_string(int(fileWritability(dir / "f"))); });
  ASSERT_TRUE(answer) << "could not run without privileges";
  EXPECT_EQ(*answer, std::to_string(int(FileWritability::noWriteAccess)));
}

TEST(FileWritabilityTest, ImmutableFlagComesFirst) {
  TempDir dir;
  writeFile(dir / "f", "x");
  if (runShell("chattr +i '" + (dir / "f").string() + "' 2>/dev/null") != 0) {
    GTEST_SKIP() << "this file system or user cannot set the immutable attribute";
  }
  EXPECT_EQ(fileWritability(dir / "f"), FileWritability::immutable);
  runShell("chattr -i '" + (dir / "f").string() + "'");
}

// An append-only file can be neither replaced nor patched: it counts as a file the user may not
// write, not as a locked one.
TEST(FileWritabilityTest, AppendOnlyFileHasNoWriteAccess) {
  TempDir dir;
  writeFile(dir / "f", "x");
  if (runShell("chattr +a '" + (dir / "f").string() + "' 2>/dev/null") != 0) {
    GTEST_SKIP() << "this file system or user cannot set the append-only attribute";
  }
  // Declared after dir and so destroyed before it: the attribute is gone by then, even if the
  // expectation fails.
  struct Clear {
    std::string path;
    ~Clear() { runShell("chattr -a '" + path + "'"); }
  } clear{(dir / "f").string()};
  EXPECT_EQ(fileWritability(dir / "f"), FileWritability::noWriteAccess);
}
