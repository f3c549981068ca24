/*
 * Builds the rows of the symbol and file pickers from small known lists and checks their text,
 * order and number for a query, and what running a row does. A picker is made once as a provider,
 * which is then called with each query and returns fresh rows. Running a row calls the callback
 * given when the provider was made, and the tests record those calls in a vector.
 */
#include "App/CommandPickers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Project/QuickOpenIndex.h"
#include "Storage/FileSystemDirectoryLister.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;

namespace {

// Joins title and hint so that one comparison covers both texts and the order of the rows.
std::vector<std::string> shown(const std::vector<PaletteRow>& rows) {
  std::vector<std::string> out;
  for (const PaletteRow& row : rows) out.push_back(row.title + " | " + row.hint);
  return out;
}

TEST(CommandPickersTest, SymbolRowsTrimTheQueryAndKeepOutlineOrderForBlankQueriesAndEqualScores) {
  std::vector<int64_t> jumps;
  const CommandPickers::Provider rows = CommandPickers::symbolRows(
      std::vector<FlatSymbol>{
          {"server", "server", 0, 0},
          {"port", "  port", 20, 1},
          {"host", "  host", 35, 2},
          {"logging", "logging", 60, 5},
          {"post", "  post", 80, 9},
          {"options", "options", 95, 11},
      },
      [&](int64_t offset) { jumps.push_back(offset); });

  const std::vector<std::string> all = {"server | Line 1",  "  port | Line 2",  "  host | Line 3",
                                        "logging | Line 6", "  post | Line 10", "options | Line 12"};
  EXPECT_EQ(shown(rows("")), all);
  EXPECT_EQ(shown(rows(" \t ")), all);
  // "port", "post" and "options" score 4 + 6 alike on "po" and keep their order; the others drop out.
  EXPECT_EQ(shown(rows("  po ")),
            (std::vector<std::string>{"  port | Line 2", "  post | Line 10", "options | Line 12"}));
  // Best first, scored on the label: "options" (3 + 1) before the others (1 each, in outline order).
  EXPECT_EQ(shown(rows("o")), (std::vector<std::string>{"options | Line 12", "  port | Line 2", "  host | Line 3",
                                                        "logging | Line 6", "  post | Line 10"}));
  EXPECT_EQ(shown(rows("zz")), std::vector<std::string>{});

  // Only "logging" matches, and its row passes on the symbol's offset, 60, not its line.
  rows("log").front().run();
  EXPECT_EQ(jumps, std::vector<int64_t>{60});
}

TEST(CommandPickersTest, QuickOpenRanksTheWorkspacesFilesByTheirRelativePath) {
  TempDir dir;
  fs::create_directories(dir / "src" / "app");
  fs::create_directories(dir / "docs");
  writeFile(dir / "README.md", "");
  writeFile(dir / "src" / "app" / "main.cpp", "");
  writeFile(dir / "src" / "app" / "menu.cpp", "");
  writeFile(dir / "docs" / "manual.md", "");
  WorkspaceListing listing;
  listing.lister = std::make_shared<FileSystemDirectoryLister>();
  auto files = std::make_shared<std::vector<fs::path>>(QuickOpenIndex::walk(dir.path(), listing));
  std::vector<fs::path> opened;
  const CommandPickers::Provider rows =
      CommandPickers::quickOpenRows(files, dir.path(), [&](const fs::path& file) { opened.push_back(file); });

  EXPECT_EQ(rows("").size(), 4u);
  // The first "a" can only come from the folder "app", because "main.cpp" has no "a" before its
  // "m"; the match therefore needs the relative path, not just the file's name.
  const std::vector<PaletteRow> found = rows("amain");
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(shown(found).front(), "main.cpp | src/app/main.cpp");
  found.front().run();
  EXPECT_EQ(opened, std::vector<fs::path>{dir / "src" / "app" / "main.cpp"});
}

TEST(CommandPickersTest, QuickOpenListsAtMostTwoHundredRows) {
  auto files = std::make_shared<std::vector<fs::path>>();
  // These paths need not exist on disk: the picker works on the list it is given.
  for (int k = 0; k < 500; ++k) files->push_back(fs::path("/w") / ("file" + std::to_string(k) + ".txt"));
  const CommandPickers::Provider rows = CommandPickers::quickOpenRows(files, "/w", {});
  EXPECT_EQ(rows("").size(), 200u);
  EXPECT_EQ(rows("file").size(), 200u);
  // This file is the last of 500 and still found, so the limit of 200 applies to the matches and
  // not to the files searched.
  EXPECT_EQ(rows("file499").size(), 1u);
  rows("file1").front().run();  // without an opener nothing happens
}

}  // namespace
