#include "tools/LayerCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/TestFiles.h"

namespace {

using quarn::test::TempDir;
using quarn::test::writeFile;

struct Case {
  std::string name;
  std::string layers;
  std::vector<std::pair<std::string, std::string>> files;  // under src/
  int status;
  std::vector<std::string> lines;  // each must be a whole line of the output
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

constexpr const char* kRule = "; cut one of these includes or list a shared type as vocabulary";

// Writes the case's tree and table, runs the check and holds its status and lines.
void expectFindings(const Case& c, const char* tablePath, const char* holdLine,
                    int (*check)(const std::filesystem::path&, std::ostream&, std::ostream&)) {
  TempDir dir;
  std::filesystem::create_directories((dir.path() / tablePath).parent_path());
  writeFile(dir.path() / tablePath, c.layers);
  for (const auto& [path, text] : c.files) {
    std::filesystem::create_directories((dir.path() / path).parent_path());
    writeFile(dir.path() / path, text);
  }

  std::ostringstream out, err;
  EXPECT_EQ(check(dir.path(), out, err), c.status) << out.str() << err.str();
  std::vector<std::string> printed;
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) printed.push_back(line);
  for (const std::string& expected : c.lines) {
    EXPECT_NE(std::find(printed.begin(), printed.end(), expected), printed.end())
        << "missing: " << expected << "\nin:\n"
        << out.str();
  }
  if (c.status == 0) {
    EXPECT_TRUE(out.str().starts_with(holdLine)) << out.str();
  }
}

class LayerCheckTest : public testing::TestWithParam<Case> {};

TEST_P(LayerCheckTest, FindsWhatBreaksTheOrder) {
  expectFindings(GetParam(), "Layers.txt", "layers hold:", quarn::layers::check);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, LayerCheckTest,
    testing::Values(
        Case{"TwoFoldersOfOneTierIncludeEachOther",
             "1 A B\n",
             {{"core/A/a.h", "#pragma once\n#include \"B/b.h\"\n"},
              {"core/B/b.h", "#pragma once\n"},
              {"core/B/b.cpp", "#include \"A/a.h\"\n"}},
             1,
             {std::string("src/Layers.txt: folders include each other around a circle: A -> B -> A") + kRule,
              "  src/core/A/a.h:2: includes \"B/b.h\"", "  src/core/B/b.cpp:1: includes \"A/a.h\""}},
        Case{"ThreeFoldersOfASubTierAroundACircle",
             "4.1 A B C\n",
             {{"core/A/a.h", "#pragma once\n#include \"B/b.h\"\n"},
              {"core/B/b.h", "#pragma once\n#include \"C/c.h\"\n"},
              {"core/C/c.h", "#pragma once\n"},
              {"core/C/c.cpp", "#include \"C/c.h\"\n\n#include \"A/a.h\"\n"}},
             1,
             {std::string("src/Layers.txt: folders include each other around a circle: A -> B -> C -> A") + kRule,
              "  src/core/A/a.h:2: includes \"B/b.h\"", "  src/core/B/b.h:2: includes \"C/c.h\"",
              "  src/core/C/c.cpp:3: includes \"A/a.h\""}},
        Case{"ACircleNamesTheRestOfItsKnot",
             "4.1 A B C\n",
             {{"core/A/a.h", "#pragma once\n#include \"B/b.h\"\n"},
              {"core/B/b.h", "#pragma once\n#include \"A/a.h\"\n#include \"C/c.h\"\n"},
              {"core/C/c.h", "#pragma once\n#include \"B/b.h\"\n"}},
             1,
             {std::string("src/Layers.txt: folders include each other around a circle: A -> B -> A "
                          "(in one knot with C)") +
              kRule}},
        Case{"AnIncludeUpASubTier",
             "4.1 A\n4.2 B\n",
             {{"core/A/a.h", "#pragma once\n#include \"B/b.h\"\n"}, {"core/B/b.h", "#pragma once\n"}},
             1,
             {"src/core/A/a.h:2: includes \"B/b.h\" from B (tier 4.2), above A (tier 4.1); move the type down or "
              "list it as vocabulary in src/Layers.txt"}},
        Case{"SubTiersIncludeDown",
             "3 Low\n4.1 A\n4.2 B\n",
             {{"core/Low/low.h", "#pragma once\n"},
              {"core/A/a.h", "#pragma once\n#include \"Low/low.h\"\n"},
              {"core/B/b.h", "#pragma once\n#include \"A/a.h\"\n#include \"Low/low.h\"\n"}},
             0,
             {}},
        Case{"AVocabularyHeaderIsNoStepOfACircle",
             "1 A B\nvocabulary B/v.h\n",
             {{"core/A/a.h", "#pragma once\n#include \"B/v.h\"\n"},
              {"core/B/v.h", "#pragma once\n"},
              {"core/B/b.h", "#pragma once\n#include \"A/a.h\"\n"}},
             0,
             {}},
        Case{"AKnownKnotIsKept",
             "1 A B C\nknot A B\n",
             {{"core/A/a.h", "#pragma once\n#include \"B/b.h\"\n"},
              {"core/B/b.h", "#pragma once\n#include \"A/a.h\"\n#include \"C/c.h\"\n"},
              {"core/C/c.h", "#pragma once\n"}},
             0,
             {}},
        Case{"NoFolderJoinsAKnownKnot",
             "1 A B C\nknot A B\n",
             {{"core/A/a.h", "#pragma once\n#include \"B/b.h\"\n"},
              {"core/B/b.h", "#pragma once\n#include \"A/a.h\"\n#include \"C/c.h\"\n"},
              {"core/C/c.h", "#pragma once\n#include \"A/a.h\"\n"}},
             1,
             {std::string("src/Layers.txt: folders include each other around a circle: A+B -> C -> A+B") + kRule,
              "  src/core/B/b.h:3: includes \"C/c.h\"", "  src/core/C/c.h:2: includes \"A/a.h\""}},
        Case{"FoldersOfUiHaveSubTiersOfTheirOwn",
             "1 Low\n7.1 ui/A\n7.2 ui/B\nqt ui\n",
             {{"core/Low/low.h", "#pragma once\n"},
              {"ui/A/a.h", "#pragma once\n#include <QWidget>\n#include \"ui/B/b.h\"\n"},
              {"ui/B/b.h", "#pragma once\n#include <QWidget>\n#include \"Low/low.h\"\n"},
              {"ui/New/n.cpp", "#include \"ui/A/a.h\"\n"}},
             1,
             {"src/ui/A/a.h:3: includes \"ui/B/b.h\" from ui/B (tier 7.2), above ui/A (tier 7.1); move the type down "
              "or list it as vocabulary in src/Layers.txt",
              "src/ui/New/n.cpp: folder ui/New has no tier in src/Layers.txt", "2 layer violation(s) in 4 files"}},
        Case{"FoldersOfUiAroundACircle",
             "7 ui/A ui/B\nqt ui\n",
             {{"ui/A/a.h", "#pragma once\n#include \"ui/B/b.h\"\n"},
              {"ui/B/b.h", "#pragma once\n"},
              {"ui/B/b.cpp", "#include <QWidget>\n\n#include \"ui/A/a.h\"\n"}},
             1,
             {std::string("src/Layers.txt: folders include each other around a circle: ui/A -> ui/B -> ui/A") + kRule,
              "  src/ui/A/a.h:2: includes \"ui/B/b.h\"", "  src/ui/B/b.cpp:3: includes \"ui/A/a.h\"",
              "1 layer violation(s) in 3 files"}},
        Case{"AKnotThatNoLongerHoldsGoes",
             "1 A B\nknot A B\n",
             {{"core/A/a.h", "#pragma once\n#include \"B/b.h\"\n"}, {"core/B/b.h", "#pragma once\n"}},
             1,
             {"src/Layers.txt: knot A B no longer holds: its folders do not all include each other"}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The window's areas: the table is src/ui/App/WindowAreas.txt, the files are under src/ui/App.
class AreaCheckTest : public testing::TestWithParam<Case> {};

TEST_P(AreaCheckTest, FindsAnAreaThatReachesIntoAnother) {
  expectFindings(GetParam(), "ui/App/WindowAreas.txt", "areas hold:", quarn::layers::checkAreas);
}

constexpr const char* kShared = "shared WindowDocumentListener.h\n";

INSTANTIATE_TEST_SUITE_P(
    Trees, AreaCheckTest,
    testing::Values(
        Case{"SharedOwnAndPartHeadersAndOtherFoldersAreAllowed",
             std::string(kShared) + "part WindowLenses WindowTerminalHost.h\n",
             {{"ui/App/WindowDocumentListener.h", "#pragma once\n"},
              {"ui/App/WindowTerminalHost.h", "#pragma once\n"},
              {"ui/App/WindowLenses.h", "#pragma once\n#include \"ui/App/WindowTerminalHost.h\"\n"},
              {"ui/App/WindowLenses.cpp",
               "#include \"ui/App/WindowLenses.h\"\n#include \"WindowDocumentListener.h\"\n"
               "#include \"ui/Commands/WindowCommandPresenter.h\"\n"},
              {"ui/Commands/WindowCommandPresenter.h", "#pragma once\n"},
              {"ui/App/MainWindowController.cpp", "#include \"ui/App/WindowLenses.h\"\n"}},
             0,
             {"areas hold: 3 includes in 4 files, 0 allowed"}},
        Case{"AnAreaIncludesAnotherAreaTheWindowOrTheDocumentController",
             kShared,
             {{"ui/App/WindowDocumentListener.h", "#pragma once\n"},
              {"ui/App/WindowLayout.h", "#pragma once\n"},
              {"ui/App/MainWindowController.h", "#pragma once\n"},
              {"ui/App/DocumentController.h", "#pragma once\n"},
              {"ui/App/WindowDiskHost.cpp",
               "#include \"ui/App/WindowLayout.h\"\n#include \"MainWindowController.h\"\n"
               "#include \"ui/App/DocumentController.h\"\n"}},
             1,
             {"src/ui/App/WindowDiskHost.cpp:1: includes \"ui/App/WindowLayout.h\", which is another area's header",
              "src/ui/App/WindowDiskHost.cpp:2: includes \"MainWindowController.h\", which is the window's; an area "
              "asks the window through its own narrow host",
              "src/ui/App/WindowDiskHost.cpp:3: includes \"ui/App/DocumentController.h\", which is the window's; an "
              "area asks the window through its own narrow host",
              "3 area include(s) out of place in 3 files"}},
        Case{"AnAreaPartIsOnlyItsOwnersToInclude",
             std::string(kShared) + "part WindowSaving WindowSaveHosts.h\n",
             {{"ui/App/WindowDocumentListener.h", "#pragma once\n"},
              {"ui/App/WindowSaveHosts.h", "#pragma once\n"},
              {"ui/App/WindowSaving.cpp", "#include \"ui/App/WindowSaveHosts.h\"\n"},
              {"ui/App/WindowTab.cpp", "#include \"ui/App/WindowSaveHosts.h\"\n"}},
             1,
             {"src/ui/App/WindowTab.cpp:1: includes \"ui/App/WindowSaveHosts.h\", which is another area's header"}},
        Case{"AnAllowedIncludePassesAndGoesWhenItIsNarrowed",
             std::string(kShared) + "allow WindowTab.cpp WindowLayout.h\nallow WindowTab.cpp WindowSaving.h\n",
             {{"ui/App/WindowDocumentListener.h", "#pragma once\n"},
              {"ui/App/WindowLayout.h", "#pragma once\n"},
              {"ui/App/WindowSaving.h", "#pragma once\n"},
              {"ui/App/WindowTab.cpp", "#include \"ui/App/WindowLayout.h\"\n"}},
             1,
             {"src/ui/App/WindowAreas.txt:3: WindowTab.cpp no longer includes WindowSaving.h: its line goes",
              "1 area include(s) out of place in 4 files"}},
        Case{"ASharedHeaderThatIsGoneIsNamed",
             "shared WindowServices.h\n",
             {{"ui/App/WindowTab.cpp", "#include \"ui/App/WindowTab.h\"\n"}},
             1,
             {"src/ui/App/WindowAreas.txt: shared header WindowServices.h does not exist"}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
