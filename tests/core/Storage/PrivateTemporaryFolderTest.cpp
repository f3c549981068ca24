#include "Storage/PrivateTemporaryFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "platform/QuarnError.h"
#include "support/ScopedEnvironment.h"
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

std::string folderError() {
  try {
    PrivateTemporaryFolder::path();
    return "";
  } catch (const QuarnError& error) {
    return error.what();
  }
}

const std::string kName = "quarn-" + std::to_string(::geteuid());

}  // namespace

TEST(PrivateTemporaryFolderTest, CreatesAndTightensTheUsersFolderInTMPDIR) {
  TempDir dir;
  ScopedEnvironment environment;
  environment.set("TMPDIR", dir.path().string());
  EXPECT_EQ(PrivateTemporaryFolder::path(), dir / kName);
  EXPECT_EQ(modeOf(dir / kName), 0700u);
  EXPECT_EQ(PrivateTemporaryFolder::path(), dir / kName);

  // Readable by others but writable only by us: ours to make private again.
  ::chmod((dir / kName).c_str(), 0755);
  EXPECT_EQ(PrivateTemporaryFolder::path(), dir / kName);
  EXPECT_EQ(modeOf(dir / kName), 0700u);
}

TEST(PrivateTemporaryFolderTest, RefusesAnythingSomebodyElseCouldHavePlanted) {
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
      {"a folder of another user",
       [](const fs::path& at) {
         fs::create_directory(at);
         ::chmod(at.c_str(), 0700);
         if (::chown(at.c_str(), 65534, 65534) != 0) std::printf("chown failed: the case runs as a plain folder\n");
       }},
  };
  for (const Case& c : cases) {
    if (std::string(c.what) == "a folder of another user" && !runningAsRoot()) {
      std::printf("skipped the foreign owner case: creating a folder of another user needs root rights\n");
      continue;
    }
    TempDir dir;
    ScopedEnvironment environment;
    environment.set("TMPDIR", dir.path().string());
    c.plant(dir / kName);
    EXPECT_EQ(folderError(),
              "cannot use the temporary folder " + (dir / kName).string() + " (" + kName + " is not a private folder)")
        << c.what;
  }
}
