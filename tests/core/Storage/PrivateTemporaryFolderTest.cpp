#include "Storage/PrivateTemporaryFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Model/QuarnError.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;

namespace {

mode_t modeOf(const fs::path& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status.st_mode & 07777;
}

std::string ensureError(const fs::path& parent) {
  try {
    PrivateTemporaryFolder::ensure(parent);
    return "";
  } catch (const QuarnError& error) {
    return error.what();
  }
}

}  // namespace

TEST(PrivateTemporaryFolderTest, CreatesAndTightensTheUsersFolder) {
  TempDir dir;
  const fs::path expected = dir / ("quarn-" + std::to_string(::geteuid()));
  EXPECT_EQ(PrivateTemporaryFolder::ensure(dir.path()), expected);
  EXPECT_EQ(modeOf(expected), 0700u);
  EXPECT_EQ(PrivateTemporaryFolder::ensure(dir.path()), expected);

  // Readable by others but writable only by us: ours to make private again.
  ::chmod(expected.c_str(), 0755);
  EXPECT_EQ(PrivateTemporaryFolder::ensure(dir.path()), expected);
  EXPECT_EQ(modeOf(expected), 0700u);
}

TEST(PrivateTemporaryFolderTest, RefusesAnythingSomebodyElseCouldHavePlanted) {
  const std::string name = "quarn-" + std::to_string(::geteuid());
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
  } cases[] = {
      {"a symbolic link to a folder",
       [](const fs::path& at) {
         fs::create_directory(at.parent_path() / "elsewhere");
         fs::create_directory_symlink(at.parent_path() / "elsewhere", at);
       }},
      {"a group-writable folder",
       [](const fs::path& at) {
         fs::create_directory(at);
         ::chmod(at.c_str(), 0770);
       }},
      {"a world-writable folder",
       [](const fs::path& at) {
         fs::create_directory(at);
         ::chmod(at.c_str(), 01777);
       }},
      {"a plain file", [](const fs::path& at) { writeFile(at, "x"); }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    c.plant(dir / name);
    EXPECT_EQ(ensureError(dir.path()),
              "the temporary folder " + (dir / name).string() + " is not a private folder of this user")
        << c.what;
  }

  if (!runningAsRoot()) {
    std::printf("skipped the foreign owner case: creating a folder of another user needs root rights\n");
    return;
  }
  TempDir dir;
  fs::create_directory(dir / name);
  ::chmod((dir / name).c_str(), 0700);
  ASSERT_EQ(::chown((dir / name).c_str(), 65534, 65534), 0);
  EXPECT_NE(ensureError(dir.path()), "");
}

TEST(PrivateTemporaryFolderTest, DefaultParentFollowsTMPDIR) {
  TempDir dir;
  const char* previous = std::getenv("TMPDIR");
  const std::string saved = previous ? previous : "";
  ::setenv("TMPDIR", dir.path().c_str(), 1);
  const fs::path folder = PrivateTemporaryFolder::path();
  if (previous) ::setenv("TMPDIR", saved.c_str(), 1); else ::unsetenv("TMPDIR");
  EXPECT_EQ(folder, dir / ("quarn-" + std::to_string(::geteuid())));
}
