/*
 * Tests the steps of a file search: walking a folder tree into a flat list, shortening each path
 * against the root, and ranking the list against a query. The walk runs over a lister held in
 * memory, where its order can be written out, and over a real tree large enough to reach the cap.
 * Ranking works on the shortened paths and keeps the order of the list it is given for ties, so
 * the walk's order shows through in the results.
 */
#include "Project/QuickOpenIndex.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Storage/FileSystemDirectoryLister.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;

namespace {

// Folders listed in a fixed order, so the walk's order can be checked exactly.
struct FixedLister final : DirectoryLister {
  std::map<fs::path, std::vector<DirectoryEntry>> folders;
  std::vector<DirectoryEntry> entries(const fs::path& in) const override {
    auto found = folders.find(in);
    return found == folders.end() ? std::vector<DirectoryEntry>{} : found->second;
  }
};

WorkspaceListing over(std::shared_ptr<const DirectoryLister> lister, const std::string& rules = "") {
  WorkspaceListing listing;
  listing.lister = std::move(lister);
  if (!rules.empty()) listing.visibility.ignore = std::make_shared<GitignoreRules>(rules);
  listing.visibility.ignoreFolder = "/w";
  return listing;
}

std::vector<std::string> relative(const std::vector<fs::path>& files, const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& file : files) out.push_back(QuickOpenIndex::relativePath(file, root));
  return out;
}

TEST(QuickOpenIndexTest, WalksDepthFirstInTheListersOrderFilesOfAFolderFirst) {
  // The root's own files a and b come first, then its folders in reverse of their listing: d2 with
  // everything below it, then d1. Hidden names are dropped at every level, .env as well as
  // .hidden, and the rule drops build.
  auto lister = std::make_shared<FixedLister>();
  lister->folders["/w"] = {{"/w/a", false}, {"/w/d1", true},      {"/w/b", false},
                           {"/w/d2", true}, {"/w/.hidden", true}, {"/w/build", true}};
  lister->folders["/w/d1"] = {{"/w/d1/c", false}};
  lister->folders["/w/d2"] = {{"/w/d2/d3", true}, {"/w/d2/d", false}};
  lister->folders["/w/d2/d3"] = {{"/w/d2/d3/e", false}, {"/w/d2/d3/.env", false}};
  lister->folders["/w/.hidden"] = {{"/w/.hidden/secret", false}};
  lister->folders["/w/build"] = {{"/w/build/out", false}};
  EXPECT_EQ(relative(QuickOpenIndex::walk("/w", over(lister, "build/")), "/w"),
            (std::vector<std::string>{"a", "b", "d2/d", "d2/d3/e", "d1/c"}));
}

TEST(QuickOpenIndexTest, AHugeTreeYieldsExactlyTheCapOwnFilesBeforeSubfolders) {
  TempDir dir;
  // 60,057 empty files: 1,234 at the root and 59 folders of 997, every tenth inside another, so the
  // cap falls inside a folder. Links to the root and to outside are never walked into.
  auto make = [&](const fs::path& folder, int count) {
    fs::create_directories(folder);
    for (int k = 0; k < count; ++k) writeFile(folder / ("f" + std::to_string(k)), "");
  };
  make(dir.path(), 1234);
  for (int d = 0; d < 59; ++d) {
    const fs::path folder =
        d % 10 == 9 ? dir / ("d" + std::to_string(d - 1)) / ("n" + std::to_string(d)) : dir / ("d" + std::to_string(d));
    make(folder, 997);
  }
  // Following this link would reach the root again under ever longer paths. The duplicate check
  // further down could not notice that, because each path would be spelled differently.
  fs::create_directory_symlink(dir.path(), dir / "d0" / "loop");
  fs::create_directory_symlink("/usr", dir / "d1" / "outside");
  const auto files = QuickOpenIndex::walk(dir.path(), over(std::make_shared<FileSystemDirectoryLister>()));
  ASSERT_EQ(files.size(), QuickOpenIndex::kMaxFiles);
  for (const auto& file : files) {
    const fs::path folder = file.parent_path();
    ASSERT_TRUE(folder.filename() != "loop" && folder.filename() != "outside") << file;
  }
  EXPECT_EQ(std::set<fs::path>(files.begin(), files.end()).size(), files.size());
  // Once a file below a folder's subfolder has come, none of that folder's own files follows.
  std::map<fs::path, size_t> lastOwn;
  // Later positions overwrite earlier ones, which leaves the position of each folder's last own
  // file.
  for (size_t k = 0; k < files.size(); ++k) lastOwn[files[k].parent_path()] = k;
  for (size_t k = 0; k < files.size(); ++k) {
    // Climbs to the root and compares the file with each folder above its own. The loop ends
    // because the walked paths begin with dir.path() exactly as it is spelled here.
    for (fs::path above = files[k].parent_path(); above != dir.path();) {
      above = above.parent_path();
      if (auto own = lastOwn.find(above); own != lastOwn.end()) {
        ASSERT_GT(k, own->second) << files[k] << " came before the files of " << above;
      }
    }
  }
}

TEST(QuickOpenIndexTest, RelativePathsBelowTheRootOrTheFileName) {
  struct Case {
    const char* url;
    const char* root;
    const char* expected;
  };
  // Dot parts are resolved before the comparison: "/w/proj/../other/y" starts with the root's text
  // but means /w/other/y, so only the file name is left.
  const Case cases[] = {
      {"/w/proj/src/a.c", "/w/proj", "src/a.c"},
      {"/w/proj/src/a.c", "/w/proj/", "src/a.c"},
      {"/w/proj2/x", "/w/proj", "x"},  // a sibling sharing the root's name is not below it
      {"/elsewhere/b.txt", "/w/proj", "b.txt"},
      {"/w/proj", "/w/proj", "proj"},
      {"/w/proj/./src/../a.c", "/w/proj", "a.c"},
      {"/w/proj//sub/x", "/w/./proj", "sub/x"},
      {"/w/proj/../other/y", "/w/proj", "y"},
      {"/a", "/", "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(QuickOpenIndex::relativePath(c.url, c.root), c.expected) << c.url;
}

TEST(QuickOpenIndexTest, RanksByScoreOfTheRelativePathKeepingWalkOrderForEqualScores) {
  const fs::path root = "/w/proj";
  const std::vector<fs::path> files = {
      "/w/proj/docs/main.md", "/w/proj/src/app/modules/main.cpp",
      "/w/proj/src/main.cpp", "/w/proj/zz/mainx.cpp",
      "/w/proj/yy/mainx.cpp", "/other/MAIN.txt",
  };
  // For "main", the file outside the root is ranked as the bare "MAIN.txt", the shortest path, and
  // matches despite its case. The next four paths have 12 characters each and tie, which is why zz
  // stays ahead of yy.
  auto ranked = [&](std::string_view query, size_t limit = 10) {
    return relative(QuickOpenIndex::rank(files, root, query, limit), root);
  };
  // The shorter path wins among equal matches; equal scores keep the walk's order.
  EXPECT_EQ(ranked("main"), (std::vector<std::string>{"MAIN.txt", "docs/main.md", "src/main.cpp", "zz/mainx.cpp",
                                                      "yy/mainx.cpp", "src/app/modules/main.cpp"}));
  // The query's characters need not stand together: "src/" matches at the start of the longer path
  // and "main" only after app/modules/.
  EXPECT_EQ(ranked("src/main"), (std::vector<std::string>{"src/main.cpp", "src/app/modules/main.cpp"}));
  EXPECT_EQ(ranked(" \tsrc/main \t", 1), (std::vector<std::string>{"src/main.cpp"}));
  EXPECT_TRUE(ranked("src/main\n").empty());  // only spaces and tabs are trimmed
  EXPECT_TRUE(ranked("q").empty());
  // An empty query matches everything, so the limit simply cuts the walk's order.
  EXPECT_EQ(ranked("", 2), (std::vector<std::string>{"docs/main.md", "src/app/modules/main.cpp"}));
  EXPECT_EQ(ranked(" \t ", 100).size(), files.size());
  EXPECT_TRUE(ranked("main", 0).empty());
}

}  // namespace
