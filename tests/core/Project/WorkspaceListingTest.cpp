/*
 * Tests how a folder's entries become the list that is shown: a lister supplies them, hidden names
 * and ignored entries are dropped, and the rest is sorted with folders first. Filtering, reading
 * the root's ignore file and failures run against a real temporary tree. Sorting uses a lister
 * held in memory, because a real folder promises no order and could not show that ties keep
 * theirs. The last tests cover tree nodes, which load their children through the same listing and
 * keep them.
 */
#include "Project/WorkspaceListing.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <map>

#include "Encoding/TextCollator.h"
#include "Encoding/UnicodeCharacters.h"
#include "Project/FileTreeNode.h"
#include "Storage/FileSystemDirectoryLister.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

namespace {

std::string names(const std::vector<DirectoryEntry>& entries) {
  std::string out;
  for (const auto& entry : entries) {
    if (!out.empty()) out += ' ';
    // The trailing slash tells a folder from a file of the same name, which matters here because
    // build exists as both.
    out += entry.url.filename().string() + (entry.isDirectory ? "/" : "");
  }
  return out;
}

// Rules as if read from an ignore file in `folder`.
WorkspaceListing listing(const std::string& rules, bool showsHidden = false, const std::filesystem::path& folder = {}) {
  WorkspaceListing result;
  result.lister = std::make_shared<FileSystemDirectoryLister>();
  result.visibility.showsHidden = showsHidden;
  if (!rules.empty()) result.visibility.ignore = std::make_shared<GitignoreRules>(rules);
  // Rules with a folder part are matched against the path below this folder, so it stays the root
  // even when a subfolder is listed.
  result.visibility.ignoreFolder = folder;
  return result;
}

// A real workspace: hidden entries, logs, a folder and a file both named build, and a build folder
// three levels down.
class WorkspaceListingTest : public ::testing::Test {
 protected:
  // Runs before each test on a new temporary folder, so a test may change the tree without
  // disturbing the others.
  void SetUp() override {
    for (const char* folder : {".git", "build", "sub", "x/y/z/build"})
      std::filesystem::create_directories(dir / folder);
    for (const char* file : {".gitignore", "a.log", "keep.log", "notes.txt", "sub/build", "x/y/z/build.txt"}) {
      writeFile(dir / file, "");
    }
  }

  std::string visible(const WorkspaceListing& listing, const std::string& folder = "") const {
    return names(listing.children(folder.empty() ? dir.path() : dir / folder, ""));
  }

  TempDir dir;
};

TEST_F(WorkspaceListingTest, HiddenNamesAndIgnoreRulesFilterEachFolder) {
  struct Case {
    std::string rules;
    bool showsHidden;
    std::string folder;
    std::string expected;
  };
  const Case cases[] = {
      {"", false, "", "build/ sub/ x/ a.log keep.log notes.txt"},
      {"", true, "", ".git/ build/ sub/ x/ .gitignore a.log keep.log notes.txt"},
      {".gitignore", true, "", ".git/ build/ sub/ x/ a.log keep.log notes.txt"},
      {"*.log\n!keep.log", false, "", "build/ sub/ x/ keep.log notes.txt"},
      {"!keep.log\n*.log", false, "", "build/ sub/ x/ notes.txt"},
      {"build/", false, "", "sub/ x/ a.log keep.log notes.txt"},
      {"build/", false, "sub", "build"},  // a file named build stays
      {"build", false, "x/y/z", "build.txt"},
      // A rule with a folder part names paths below the ignore file's folder.
      {"/build", false, "", "sub/ x/ a.log keep.log notes.txt"},
      {"/build", false, "sub", "build"},
      {"/build", false, "x/y/z", "build/ build.txt"},
      {"sub/build", false, "sub", ""},
      {"sub/build", false, "x/y/z", "build/ build.txt"},
      {"/x/*\n!/x/.keep", false, "", "build/ sub/ x/ a.log keep.log notes.txt"},
      {"/x/*\n!/x/y", false, "x", "y/"},
      {"build/**", false, "", "build/ sub/ x/ a.log keep.log notes.txt"},
      {"**/build", false, "x/y/z", "build.txt"},
      {"x/**/build.txt", false, "x/y/z", "build/"},
      {"*/build", false, "sub", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(visible(listing(c.rules, c.showsHidden, dir.path()), c.folder), c.expected)
        << "rules \"" << c.rules << "\" in \"" << c.folder << "\"" << (c.showsHidden ? " with hidden" : "");
  }
}

TEST_F(WorkspaceListingTest, ALocalFolderTakesTheRulesOfItsOwnIgnoreFileWhenItIsText) {
  struct Case {
    const char* name;
    // Called only inside the loop, after the previous case's ignore file has been cleared away.
    std::function<void()> place;
    std::string expected;
  };
  // In the case that is not UTF-8 the first line is a valid rule, yet a.log stays visible: one bad
  // byte sequence discards the whole file, not just its line.
  const std::filesystem::path rules = dir / ".gitignore";
  const Case cases[] = {
      {"rules", [&] { writeFile(rules, "*.log\n!keep.log\nbuild/\n"); }, "sub/ x/ keep.log notes.txt"},
      {"empty", [&] { writeFile(rules, ""); }, "build/ sub/ x/ a.log keep.log notes.txt"},
      {"missing", [&] { std::filesystem::remove(rules); }, "build/ sub/ x/ a.log keep.log notes.txt"},
      {"not UTF-8", [&] { writeFile(rules, "*.log\n\xff\xfe\n"); }, "build/ sub/ x/ a.log keep.log notes.txt"},
      {"a folder", [&] { std::filesystem::create_directory(rules); }, "build/ sub/ x/ a.log keep.log notes.txt"},
  };
  for (const Case& c : cases) {
    // Needs remove_all because .gitignore may be a folder here, and it also clears the empty file
    // that SetUp wrote.
    std::filesystem::remove_all(rules);
    c.place();
    EXPECT_EQ(visible(WorkspaceListing::local(dir.path())), c.expected) << c.name;
  }
  // A pipe in its place is not waited on.
  std::filesystem::remove_all(rules);
  // Opening a pipe for reading normally blocks until a writer comes, so a plain read of the ignore
  // file would hang this test. The pipe has to be gone again before rules are written, since
  // opening it for writing would wait for a reader.
  ASSERT_EQ(::mkfifo(rules.c_str(), 0600), 0);
  EXPECT_EQ(visible(WorkspaceListing::local(dir.path())), "build/ sub/ x/ a.log keep.log notes.txt");
  // Only the root's own file counts, and its path rules are read against the root.
  std::filesystem::remove(rules);
  // This rule would hide everything in sub if ignore files in subfolders were read.
  writeFile(dir / "sub" / ".gitignore", "*\n");
  EXPECT_EQ(visible(WorkspaceListing::local(dir.path()), "sub"), "build");
  // Now the root's rule empties sub, while sub itself stays in the root's list.
  writeFile(rules, "/sub/*\n");
  EXPECT_EQ(visible(WorkspaceListing::local(dir.path()), "sub"), "");
  EXPECT_EQ(visible(WorkspaceListing::local(dir.path())), "build/ sub/ x/ a.log keep.log notes.txt");
}

TEST_F(WorkspaceListingTest, OnlyTheFirstMebibyteOfTheIgnoreFileIsReadAndOnlyItsWholeLines) {
  // Filler rules up to just before the limit, then one that crosses it and one past it.
  std::string text = "*.log\n";
  while (text.size() < WorkspaceListing::kMaxIgnoreFileBytes - 100) text += "# filler\n";
  // Pads with spaces to 5 bytes before the limit, so the cut falls right after "notes" and the
  // text ends 11 bytes past the limit. The padding cannot underflow: the loop stops between 100
  // and 92 bytes short, which leaves 87 to 95 spaces.
  text += std::string(WorkspaceListing::kMaxIgnoreFileBytes - 5 - text.size(), ' ') + "notes.txt\nbuild\n";
  ASSERT_GT(text.size(), WorkspaceListing::kMaxIgnoreFileBytes);
  writeFile(dir / ".gitignore", text);
  const WorkspaceListing local = WorkspaceListing::local(dir.path());
  ASSERT_TRUE(local.visibility.ignore);
  // Only "*.log" counts, as the filler lines are comments. A rule "notes" made from the cut line
  // would not hide notes.txt, so the visible names alone would miss it; the count does not.
  EXPECT_EQ(local.visibility.ignore->patterns().size(), 1u);
  EXPECT_EQ(visible(local), "build/ sub/ x/ notes.txt");
}

// Entries in a fixed order, so that the order kept for equal names can be seen.
struct FixedLister final : DirectoryLister {
  std::vector<DirectoryEntry> listed;
  std::vector<DirectoryEntry> entries(const std::filesystem::path&) const override { return listed; }
};

TEST(WorkspaceListingOrderTest, FoldersFirstThenNamesIgnoringCaseKeepingTheListersOrderForEqualNames) {
  auto lister = std::make_shared<FixedLister>();
  // The listed order differs from plain byte order as well as from the expected one: bytes would
  // put README before readme, but as equal names they keep the order given here, readme first.
  for (auto [name, isDirectory] : std::initializer_list<std::pair<const char*, bool>>{{"Setup", false},
                                                                                      {"0", false},
                                                                                      {"B", true},
                                                                                      {"readme", false},
                                                                                      {"README", false},
                                                                                      {"a", true},
                                                                                      {"e\xCC\x81t\xC3\xA9", false},
                                                                                      {"\xC3\xA9t\xC3\xA9", false},
                                                                                      {"f", false},
                                                                                      {"e", false}}) {
    lister->listed.push_back({std::filesystem::path("/w") / name, isDirectory});
  }
  WorkspaceListing listing;
  listing.lister = lister;
  // Canonically equivalent names are equal, so they keep the lister's order too.
  EXPECT_EQ(names(listing.children("/w", "")), "a/ B/ 0 e e\xCC\x81t\xC3\xA9 \xC3\xA9t\xC3\xA9 f readme README Setup");
  EXPECT_EQ(names(listing.unsortedChildren("/w")), names(lister->listed));

  // The user's collation decides where letters outside ASCII go.
  lister->listed = {{"/w/z", false}, {"/w/\xC3\xA4", false}, {"/w/a", false}};
  EXPECT_EQ(names(listing.children("/w", "de")), "a \xC3\xA4 z");
  EXPECT_EQ(names(listing.children("/w", "sv")), "a z \xC3\xA4");
}

// A folder large enough to be collated in parts on the pool (three of them, of uneven sizes) comes
// out in exactly the order of one plain stable sort by folder and collation key: runs of equal
// names (case variants, canonically equivalent spellings) keep the lister's order across parts.
TEST(WorkspaceListingOrderTest, ALargeFolderSortsInPartsAsOneSortWould) {
  auto lister = std::make_shared<FixedLister>();
  const char* const stems[] = {"Readme", "readme", "e\xCC\x81t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "zeta", "Alpha", "alpha"};
  const size_t count = 3 * WorkspaceListing::kEntriesPerSortPart + 5;
  uint32_t state = 7;
  for (size_t index = 0; index < count; ++index) {
    // Unsigned arithmetic wraps around by definition, and the seed is fixed, so every run builds
    // the same folder.
    state = state * 1103515245u + 12345u;
    // Seven stems with fifty numbers allow at most 350 names, so a large folder repeats them often
    // and has long runs of equal names.
    const std::string name = std::string(stems[(state >> 8) % 7]) + std::to_string((state >> 16) % 50);
    lister->listed.push_back({std::filesystem::path("/w") / name, (state >> 4) % 7 == 0});
  }
  WorkspaceListing listing;
  listing.lister = lister;

  std::vector<std::pair<std::string, size_t>> keyed;
  TextCollator collator("");
  for (size_t index = 0; index < count; ++index) {
    const DirectoryEntry& entry = lister->listed[index];
    keyed.emplace_back(std::string(entry.isDirectory ? "0" : "1") +
                           collator.sortKey(UnicodeCharacters::composed(entry.url.filename().string())),
                       index);
  }
  // Compares the keys alone; for equal keys the stable sort keeps the lister's order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<DirectoryEntry> expected;
  for (const auto& [key, index] : keyed) expected.push_back(lister->listed[index]);

  EXPECT_EQ(listing.children("/w", ""), expected);
}

// Counts how often each folder is listed.
struct CountingLister final : DirectoryLister {
  FileSystemDirectoryLister real;
  // Mutable because entries is const in the interface but still has to count.
  mutable std::map<std::filesystem::path, int> calls;
  std::vector<DirectoryEntry> entries(const std::filesystem::path& in) const override {
    ++calls[in];
    return real.entries(in);
  }
};

TEST_F(WorkspaceListingTest, ATreeNodeListsItsFolderOnce) {
  auto lister = std::make_shared<CountingLister>();
  WorkspaceListing counted;
  counted.lister = lister;
  FileTreeNode root(dir.path(), true);
  EXPECT_FALSE(root.children().has_value());
  const auto& first = root.loadChildren(counted);
  // The six are build, sub, x, a.log, keep.log and notes.txt; .git and .gitignore are hidden.
  ASSERT_EQ(first.size(), 6u);
  EXPECT_EQ(first[0]->url, dir / "build");
  EXPECT_TRUE(first[0]->isDirectory);
  EXPECT_FALSE(first[0]->children().has_value());
  // Loaded children stay as they were even when the folder changes.
  writeFile(dir / "later.txt", "");
  // A new listing would find later.txt and give seven.
  EXPECT_EQ(root.loadChildren(counted).size(), 6u);
  EXPECT_EQ(lister->calls[dir.path()], 1);

  FileTreeNode file(dir / "a.log", false);
  EXPECT_TRUE(file.loadChildren(counted).empty());
  // Uses count because operator[] would insert the missing key. A file node must answer without
  // asking the lister at all.
  EXPECT_EQ(lister->calls.count(dir / "a.log"), 0u);
}

TEST_F(WorkspaceListingTest, AFolderThatCannotBeListedHasNoEntries) {
  // Lets a user other than the owner pass through the temporary folder; otherwise x could not be
  // listed either and the test would prove nothing about sub.
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  std::filesystem::permissions(dir / "sub", std::filesystem::perms::none);
  // Root may read a folder whatever its permission bits say, so the lock on sub only works without
  // privileges.
  const auto answer = runWithoutPrivileges([&] {
    const WorkspaceListing plain = listing("");
    FileTreeNode locked(dir / "sub", true);
    return "[" + visible(plain, "sub") + "][" + std::to_string(locked.loadChildren(plain).size()) + "][" +
           visible(plain, "x") + "]";
  });
  ASSERT_TRUE(answer) << "could not run without privileges";
  // The y/ from x shows that listing worked in general, so the two empty results come from the
  // lock on sub.
  EXPECT_EQ(*answer, "[][0][y/]");
  EXPECT_EQ(visible(listing(""), "missing"), "");
}

}  // namespace
