/*
 * Checks a flat listing of one folder: hidden files are included, subfolders are not entered, and
 * a link counts as a non-folder whatever it points to. Failures look the same to the caller as an
 * empty folder.
 */
#include "Storage/FileSystemDirectoryLister.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// Lets a test compare the entries without depending on the file system's order.
std::vector<DirectoryEntry> sorted(std::vector<DirectoryEntry> entries) {
  std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.url < b.url; });
  return entries;
}

}  // namespace

TEST(FileSystemDirectoryListerTest, ListsEverythingInTheFileSystemsOrder) {
  TempDir dir;
  writeFile(dir / ".hidden", "h");
  writeFile(dir / "notes.txt", "n");
  std::filesystem::create_directory(dir / "sub");
  writeFile(dir / "sub" / "inner.txt", "not listed");
  auto entries = FileSystemDirectoryLister().entries(dir.path());
  EXPECT_EQ(sorted(entries),
            (std::vector<DirectoryEntry>{{dir / ".hidden", false}, {dir / "notes.txt", false}, {dir / "sub", true}}));
  // Unsorted: as the folder gives them.
  std::vector<std::filesystem::path> order;
  for (auto& entry : std::filesystem::directory_iterator(dir.path())) order.push_back(entry.path());
  ASSERT_EQ(order.size(), entries.size());
  // A second pass over the unchanged folder serves as the reference for the order.
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(entries[i].url, order[i]);
}

TEST(FileSystemDirectoryListerTest, SymbolicLinksAreNeverFolders) {
  TempDir dir;
  std::filesystem::create_directory(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "linked");
  // Reporting this link as a folder would send a recursive caller round for ever.
  std::filesystem::create_directory_symlink(dir.path(), dir / "real" / "up");  // a loop
  std::filesystem::create_symlink(dir / "missing", dir / "dangling");
  EXPECT_EQ(sorted(FileSystemDirectoryLister().entries(dir.path())),
            (std::vector<DirectoryEntry>{{dir / "dangling", false}, {dir / "linked", false}, {dir / "real", true}}));
  // A link given as the folder itself is listed: only entries are judged.
  EXPECT_EQ(FileSystemDirectoryLister().entries(dir / "linked"),
            (std::vector<DirectoryEntry>{{dir / "linked" / "up", false}}));
}

TEST(FileSystemDirectoryListerTest, FailuresGiveAnEmptyList) {
  TempDir dir;
  writeFile(dir / "file", "x");
  std::filesystem::create_directory(dir / "empty");
  std::filesystem::create_directory(dir / "closed");
  // With a file inside, an empty answer can only mean that the folder couldn't be read.
  writeFile(dir / "closed" / "inside", "x");
  // The parent stays open to others, so that the unprivileged run is stopped by "closed" and not
  // before it.
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  std::filesystem::permissions(dir / "closed", std::filesystem::perms::none);
  FileSystemDirectoryLister lister;
  for (auto path : {dir / "missing", dir / "file", dir / "empty", std::filesystem::path()}) {
    EXPECT_TRUE(lister.entries(path).empty()) << path;
  }
  // Root ignores permission bits, so this listing is made without privileges and its count is
  // handed back as text.
  auto count = runWithoutPrivileges([&] { return std::to_string(lister.entries(dir / "closed").size()); });
  ASSERT_TRUE(count) << "could not run without privileges";
  EXPECT_EQ(*count, "0");
}
