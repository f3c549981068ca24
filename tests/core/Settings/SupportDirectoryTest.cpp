/*
 * Checks which folder SupportDirectory chooses as the environment changes: the XDG data folder,
 * then the runtime folder, then a private folder inside the temporary one. Each test first calls
 * isolate, so that the choices fall inside its own folder, and then puts a plain file in the way
 * of the data folder when it wants a fallback. url() must name the same folder that prepare() goes
 * on to create, and the modes are read back from disk.
 */
#include "Settings/SupportDirectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/ScopedEnvironment.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::ScopedEnvironment;
using quarn::test::TempDir;

namespace {

// Uses lstat, so a link would report its own mode and not that of its target. The mask drops the
// file type bits. For a missing path info stays zeroed and the result is 0, which fails a
// comparison with 0700.
mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Points every folder the support folder may use into the test's own folder.
void isolate(ScopedEnvironment& environment, const TempDir& dir) {
  environment.set("HOME", (dir / "home").string());
  environment.set("XDG_DATA_HOME", std::nullopt);
  environment.set("XDG_RUNTIME_DIR", std::nullopt);
  environment.set("TMPDIR", (dir / "tmp").string());
  std::filesystem::create_directories(dir / "home");
  std::filesystem::create_directories(dir / "tmp");
}

// The name the temporary folder's private folder once had, which others could plant first.
std::string plantableName() { return "quarn-" + std::to_string(::geteuid()); }

}  // namespace

TEST(SupportDirectoryTest, LivesUnderTheXDGDataFolder) {
  TempDir dir;
  ScopedEnvironment environment;
  isolate(environment, dir);
  EXPECT_EQ(SupportDirectory::url(), dir / "home" / ".local" / "share" / "Quarn");
  // A relative path is ignored as if the variable were unset.
  environment.set("XDG_DATA_HOME", "not/absolute");
  EXPECT_EQ(SupportDirectory::url(), dir / "home" / ".local" / "share" / "Quarn");

  environment.set("XDG_DATA_HOME", (dir / "data").string());
  EXPECT_EQ(SupportDirectory::url(), dir / "data" / "Quarn");
  EXPECT_FALSE(std::filesystem::exists(dir / "data"));  // naming it creates nothing
  EXPECT_EQ(SupportDirectory::prepare(), dir / "data" / "Quarn");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "data" / "Quarn"));
  EXPECT_EQ(modeOf(dir / "data" / "Quarn"), 0700u);
  EXPECT_EQ(SupportDirectory::prepare(), dir / "data" / "Quarn");  // an existing folder is fine
}

TEST(SupportDirectoryTest, FallsBackToAPrivateFolderNeverTheSharedTemporaryFolder) {
  TempDir dir;
  ScopedEnvironment environment;
  isolate(environment, dir);
  // The data folder cannot exist: its parent is a file.
  quarn::test::writeFile(dir / "blocked", "x");
  environment.set("XDG_DATA_HOME", (dir / "blocked").string());

  environment.set("XDG_RUNTIME_DIR", (dir / "run").string());
  std::filesystem::create_directory(dir / "run");
  std::filesystem::permissions(dir / "run", std::filesystem::perms(0700));
  EXPECT_EQ(SupportDirectory::url(), dir / "run" / "Quarn");
  EXPECT_EQ(SupportDirectory::prepare(), dir / "run" / "Quarn");
  EXPECT_EQ(modeOf(dir / "run" / "Quarn"), 0700u);

  environment.set("XDG_RUNTIME_DIR", std::nullopt);
  // The private folder's name is not fixed, so it is taken from url(); prepare() must then settle
  // on the same one.
  const auto privateFolder = SupportDirectory::url().parent_path();
  EXPECT_EQ(privateFolder.parent_path(), dir / "tmp");
  EXPECT_EQ(SupportDirectory::prepare(), privateFolder / "Quarn");
  EXPECT_EQ(modeOf(privateFolder), 0700u);
  EXPECT_EQ(modeOf(privateFolder / "Quarn"), 0700u);
}

TEST(SupportDirectoryTest, AFolderPlantedInTheTemporaryFolderIsNeverUsed) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&, const std::filesystem::path&)> plant;
  };
  const Case cases[] = {
      {"a link to another folder",
       [](const std::filesystem::path& at, const std::filesystem::path& elsewhere) {
         std::filesystem::create_directory(elsewhere);
         // Gives the link's target the mode a private folder should have, so the target's mode
         // alone cannot reveal the link.
         std::filesystem::permissions(elsewhere, std::filesystem::perms(0700));
         std::filesystem::create_directory_symlink(elsewhere, at);
       }},
      {"a folder others can write to",
       [](const std::filesystem::path& at, const std::filesystem::path&) {
         std::filesystem::create_directory(at);
         // Set separately because the umask would normally strip write access for others from a
         // new folder.
         std::filesystem::permissions(at, std::filesystem::perms(0777));
       }},
      {"a file",
       [](const std::filesystem::path& at, const std::filesystem::path&) { quarn::test::writeFile(at, "x"); }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ScopedEnvironment environment;
    isolate(environment, dir);
    quarn::test::writeFile(dir / "blocked", "x");
    // With the runtime folder unset by isolate, this leaves the temporary folder as the only
    // choice.
    environment.set("XDG_DATA_HOME", (dir / "blocked").string());
    const auto planted = dir / "tmp" / plantableName();
    c.plant(planted, dir / "elsewhere");

    std::optional<std::filesystem::path> folder = SupportDirectory::prepare();
    ASSERT_TRUE(folder) << c.name;
    // The result is Quarn inside a private folder inside tmp, hence the two steps up.
    EXPECT_EQ(folder->parent_path().parent_path(), dir / "tmp") << c.name;
    EXPECT_NE(folder->parent_path(), planted) << c.name;
    EXPECT_EQ(modeOf(folder->parent_path()), 0700u) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere" / "Quarn")) << c.name;
    EXPECT_FALSE(std::filesystem::exists(planted / "Quarn")) << c.name;
  }
}
