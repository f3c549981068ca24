/*
 * Runs the three checks declared in tools/LayerCheck.h on small source trees written to a
 * temporary folder, then compares the returned status and the printed lines with what is expected.
 * A Case holds one tree, its table and the expected result. Each parameterized fixture passes its
 * cases to expectFindings, along with the table's place in the tree, the opening of the success
 * line and the check to call. The checks are called directly and write to string streams. The last
 * test stands alone because it looks at the error stream, which expectFindings only prints when
 * something fails.
 */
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

// One tree and what a check must say of it, shared by the three suites so that one helper can
// drive them all. The cases below fill the fields by position, so a new field belongs at the end;
// one put in the middle would shift the values of every case.
struct Case {
  // Becomes the last part of the test's name through the lambda that closes each suite. GoogleTest
  // wants such names to be unique within the suite, so keep to plain letters and digits, without
  // spaces or dashes.
  std::string name;
  std::string layers;
  // Each pair is a path relative to the root of the tree and the file's whole text. Findings print
  // the path with "src/" in front whatever the folder on disk is called, so core/A/a.h is expected
  // as src/core/A/a.h.
  std::vector<std::pair<std::string, std::string>> files;  // under src/
  // A 0 here also makes expectFindings hold the opening of the output; with 1, only the status and
  // the listed lines are held.
  int status;
  // Their order is free, and further output does not fail the case. A case that must show nothing
  // else was found therefore lists the summary line too, such as "2 layer violation(s) in 4
  // files".
  std::vector<std::string> lines;  // each must be a whole line of the output
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Case. Without it, a failing parameter would be printed as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The ending of each expected circle finding, after the path of folders. Lines are compared whole,
// so a new wording in the check has to be repeated here to the letter. The text before it is
// wrapped in std::string because two character pointers cannot be added.
constexpr const char* kRule = "; cut one of these includes or list a shared type as vocabulary";

// Writes the case's tree and table, runs the check and holds its status and lines.
void expectFindings(const Case& c, const char* tablePath, const char* holdLine,
                    int (*check)(const std::filesystem::path&, std::ostream&, std::ostream&)) {
  // The temporary folder itself plays the part of src/: it is handed to the check as the root, so
  // the table and the core/ and ui/ folders go directly below it.
  TempDir dir;
  // Matters for ui/App/WindowAreas.txt, whose folder is not there yet. For a table at the root the
  // parent is the temporary folder itself, and create_directories takes an existing folder without
  // an error.
  std::filesystem::create_directories((dir.path() / tablePath).parent_path());
  // Written even when the text is empty, so that such a case tests a table without lines and not
  // one that cannot be read, which would give status 2.
  writeFile(dir.path() / tablePath, c.layers);
  for (const auto& [path, text] : c.files) {
    // Several files of a case often share a folder, and one may already have been made for the
    // table; repeating the call for it does nothing.
    std::filesystem::create_directories((dir.path() / path).parent_path());
    writeFile(dir.path() / path, text);
  }

  // Kept apart because findings and the summary go to one stream and trouble with the table to the
  // other. Only `out` is searched below.
  std::ostringstream out, err;
  // An EXPECT rather than an ASSERT, so that a wrong status does not stop the line checks and one
  // run shows both. The message carries both streams, so an unexpected 2 comes with the check's
  // own explanation.
  EXPECT_EQ(check(dir.path(), out, err), c.status) << out.str() << err.str();
  std::vector<std::string> printed;
  // Splits the output so that whole lines are compared: a search for a substring would accept a
  // finding with a wrong start or extra words at its end. getline drops the newline but keeps
  // leading spaces, so the two spaces before the includes of a circle count.
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) printed.push_back(line);
  for (const std::string& expected : c.lines) {
    // Accepts the line at any place in the output. Two equal expected lines would both be met by a
    // single printed one, so repeats cannot be tested this way.
    EXPECT_NE(std::find(printed.begin(), printed.end(), expected), printed.end())
        << "missing: " << expected << "\nin:\n"
        << out.str();
  }
  // Tests the start of the whole output, not of some line, so a tree in order must have nothing
  // printed before its summary. Cases with status 0 and no expected lines rest on this and the
  // status alone; the counts after the colon are then left open.
  if (c.status == 0) {
    EXPECT_TRUE(out.str().starts_with(holdLine)) << out.str();
  }
}

// Holds no state. It exists as a type of its own because GoogleTest ties parameters to the fixture
// class: with one shared fixture, the trees of one check would also be run through the others.
class LayerCheckTest : public testing::TestWithParam<Case> {};

// Runs once for each Case in the suite below, with a fresh temporary tree each time, so no case
// depends on another.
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

// Uses the same helper, but this table lies in the folder whose files it governs, so ui/App exists
// in every tree here even before the case's own files are written.
TEST_P(AreaCheckTest, FindsAnAreaThatReachesIntoAnother) {
  expectFindings(GetParam(), "ui/App/WindowAreas.txt", "areas hold:", quarn::layers::checkAreas);
}

// Opens the table of every area case but the last. A case that uses it must also write
// ui/App/WindowDocumentListener.h: a shared header that does not exist is a finding, as
// ASharedHeaderThatIsGoneIsNamed shows, and would turn a 0 into a 1.
constexpr const char* kShared = "shared WindowDocumentListener.h\n";

// With tiers, an area may include only areas of a strictly lower tier. In
// AnAreaCallsALowerAreaAndNoneAbove, WindowSaving (2) may include WindowLayout (1), but the
// reverse is a finding, and so is WindowDiskHost (2) including WindowSaving (2). WindowPrintHost
// breaks no include rule but has no tier, which makes the third finding. Without tier lines,
// another area's header is refused unless a "shared", "part" or "allow" line covers it. The file
// count takes only Window* files of ui/App: the second case writes five files and reports three,
// leaving out the two controllers' headers.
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
        Case{"AnAreaCallsALowerAreaAndNoneAbove",
             std::string(kShared) + "tier 1 WindowLayout\ntier 2 WindowSaving WindowDiskHost\ntier 3 WindowTab\n",
             {{"ui/App/WindowDocumentListener.h", "#pragma once\n"},
              {"ui/App/WindowLayout.h", "#pragma once\n#include \"ui/App/WindowSaving.h\"\n"},
              {"ui/App/WindowSaving.h", "#pragma once\n#include \"ui/App/WindowLayout.h\"\n"},
              {"ui/App/WindowDiskHost.cpp", "#include \"ui/App/WindowSaving.h\"\n"},
              {"ui/App/WindowTab.cpp", "#include \"ui/App/WindowSaving.h\"\n#include \"ui/App/WindowLayout.h\"\n"},
              {"ui/App/WindowPrintHost.cpp", "#include \"WindowDocumentListener.h\"\n"}},
             1,
             {"src/ui/App/WindowLayout.h:2: includes \"ui/App/WindowSaving.h\" of WindowSaving (tier 2), not below "
              "WindowLayout (tier 1); news goes up through WindowDocumentListener",
              "src/ui/App/WindowDiskHost.cpp:1: includes \"ui/App/WindowSaving.h\" of WindowSaving (tier 2), not "
              "below WindowDiskHost (tier 2); news goes up through WindowDocumentListener",
              "src/ui/App/WindowPrintHost.cpp: area WindowPrintHost has no tier in src/ui/App/WindowAreas.txt",
              "3 area include(s) out of place in 6 files"}},
        Case{"ASharedHeaderThatIsGoneIsNamed",
             "shared WindowServices.h\n",
             {{"ui/App/WindowTab.cpp", "#include \"ui/App/WindowTab.h\"\n"}},
             1,
             {"src/ui/App/WindowAreas.txt: shared header WindowServices.h does not exist"}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Callback members: the list of those left unset is src/UnsetHooks.txt; tests/ is never read.
class HookCheckTest : public testing::TestWithParam<Case> {};

// Most cases pass an empty list, which is valid and makes each hook left unset a finding. The
// status depends on both sides: an unset member that is not listed, and a listed one that is now
// set or gone.
TEST_P(HookCheckTest, NamesAHookThatNoProductCodeSets) {
  expectFindings(GetParam(), "UnsetHooks.txt", "hooks hold:", quarn::layers::checkHooks);
}

// Follows the member's name in a finding, with its leading space. The name leaves out the outer
// namespace quarn but keeps inner ones, so never in quarn::Kit::Row is expected as
// Kit::Row::never.
constexpr const char* kUnset =
    " is set by no product code; set it where the program needs it, or list it in "
    "src/UnsetHooks.txt with the reason it stays unset";

// Lists are matched to members by place. In EveryWayOfSettingCounts, {"a", [] {}} fills title and
// run of Row, so never stays unset, while the inner braces of {{[] {}, 1}, 2} reach Cell::pick.
// Setters such as setOnReady count as members, which makes seven. Writing nullptr or {} sets
// nothing. A receiver whose class cannot be read gets a "may be" line naming the same-named hook
// still unset, and the summary leaves that line out: AnAutoReceiverIsReadFromWhatItIsMadeOf
// expects three lines but "2 hook finding(s)", for EditorView and Gamma.
INSTANTIATE_TEST_SUITE_P(
    Trees, HookCheckTest,
    testing::Values(
        Case{"AHookNoProductFileSetsIsNamed",
             "",
             {{"core/A/Undo.h",
               "#pragma once\n#include <functional>\nnamespace quarn {\nclass Undo {\n public:\n"
               "  // Told when the history goes.\n  std::function<void(const std::string&)> onNotice;\n"
               "  void drop() { if (onNotice) onNotice(\"gone\"); }\n\n private:\n"
               "  std::function<void()> onPrivate_;\n};\n}\n"},
              // Same name, but this file cannot see Undo: it sets another class's member.
              {"core/B/Other.cpp",
               "struct Other { std::function<void()> onNotice = [] {}; };\n"
               "void f(Other& o) { o.onNotice = [] {}; }\n"}},
             1,
             {std::string("src/core/A/Undo.h:7: Undo::onNotice") + kUnset,
              "1 hook finding(s) among 2 callback members"}},
        Case{"EveryWayOfSettingCounts",
             "",
             {{"core/A/Hooks.h",
               "#pragma once\n#include <functional>\nnamespace quarn::Kit {\n"
               "using Done = std::function<void()>;\nusing Finished = Done;\n"
               "struct Row { std::string title; std::function<void()> run; std::function<void()> never; };\n"
               "struct Cell { std::function<void()> pick; int n; };\nstruct Parts { Cell first; int count; };\n"
               "class Session {\n public:\n  Finished onAssigned;\n  Done onListed;\n"
               "  Done withDefault = [] {};\n  void setOnReady(Done done);\n};\n}\n"},
              {"ui/Win/Window.h", "#pragma once\n#include \"core/A/Hooks.h\"\n"},
              {"ui/Win/Window.cpp",
               "#include \"ui/Win/Window.h\"\n"
               "Window::Window() : session_(), other_{1}, listed_(0) {\n"
               "  session_.onAssigned = [this] {};\n  session_.setOnReady([] {});\n}\n"
               "Session::Session() : onListed([] {}) {}\n"
               "Kit::Row make() { return {\"a\", [] {}}; }\n"
               "void rows() { std::vector<Kit::Parts> parts; parts.push_back({{[] {}, 1}, 2}); }\n"}},
             1,
             {std::string("src/core/A/Hooks.h:6: Kit::Row::never") + kUnset,
              "1 hook finding(s) among 7 callback members"}},
        Case{"AListedHookPassesAndItsLineGoesOnceSetOrGone",
             "# Left unset on purpose.\nView::onInspect  nothing takes inspections elsewhere\n"
             "View::onActivate  its work moved\nView::onGone  no longer a member\n",
             {{"ui/L/View.h",
               "#pragma once\n#include <functional>\nclass View final : public QWidget {\n  Q_OBJECT\n public:\n"
               "  std::function<void()> onInspect;\n  std::function<void()> onActivate;\n};\n"},
              {"ui/L/Lens.cpp", "#include \"ui/L/View.h\"\nvoid bind(View& v) { v.onActivate = [] {}; }\n"}},
             1,
             {"src/UnsetHooks.txt:3: View::onActivate is set now: its line goes",
              "src/UnsetHooks.txt:4: View::onGone is no callback member of src/: its line goes",
              "2 hook finding(s) among 2 callback members"}},
        // Hooks of one name in several classes: each write sets the member of its receiver's class,
        // and a write of nothing sets none.
        Case{"ASameNamedHookOfAnotherClassDoesNotSetIt",
             "",
             {{"core/E/Parts.h",
               "#pragma once\n#include <functional>\n#include <memory>\nnamespace quarn {\n"
               "struct Blinker {\n  std::function<void(bool)> onChange;\n};\n"
               "struct Search {\n  std::function<void()> onChange;\n};\n"
               "struct Model {\n  std::function<void()> onChange;\n  std::shared_ptr<Search> search_;\n"
               "  static std::shared_ptr<Model> make();\n};\n"
               "struct LineSample {\n  std::function<void()> onReady;\n};\n"
               "struct CountSample {\n  std::function<void()> onReady;\n};\n"
               "struct Session {\n  LineSample lineSample;\n  CountSample countSample;\n};\n}\n"},
              {"core/E/Model.cpp",
               "#include \"core/E/Parts.h\"\nnamespace quarn {\nstd::shared_ptr<Model> Model::make() {\n"
               "  auto model = std::make_shared<Model>();\n  model->search_->onChange = [] {};\n"
               "  return model;\n}\n}\n"},
              {"ui/E/View.h",
               "#pragma once\n#include \"core/E/Parts.h\"\nclass View {\n public:\n  View();\n  ~View();\n"
               "  Session& session();\n\n private:\n  quarn::Blinker caretBlinker_;\n"
               "  std::shared_ptr<quarn::Model> model_;\n};\n"},
              {"ui/E/View.cpp",
               "#include \"ui/E/View.h\"\n"
               "View::View() {\n  session().lineSample.onReady = [this] {};\n  model_->onChange = nullptr;\n"
               "  caretBlinker_.onChange = {};\n}\n"
               "View::~View() { caretBlinker_.onChange = nullptr; }\n"}},
             1,
             {std::string("src/core/E/Parts.h:6: Blinker::onChange") + kUnset,
              std::string("src/core/E/Parts.h:12: Model::onChange") + kUnset,
              std::string("src/core/E/Parts.h:20: CountSample::onReady") + kUnset,
              "3 hook finding(s) among 5 callback members"}},
        Case{"WhatABareNameOrAListWritesIsTold",
             "",
             {{"core/F/Hooks.h",
               "#pragma once\n#include <functional>\nnamespace quarn {\n"
               "struct Base {\n  std::function<void()> onTick;\n};\n"
               "struct Derived : public Base {\n  Derived();\n};\n"
               "struct Timer {\n  std::function<void()> onTick;\n  std::function<void()> onStop;\n"
               "  void setOnFire(std::function<void()> fire);\n};\n"
               "class Metrics {\n public:\n  using Clock = std::function<long()>;\n};\n"
               "struct Services {\n  int count;\n  Metrics::Clock clock;\n};\n"
               "struct Pair {\n  std::function<void()> first;\n  std::function<void()> second;\n};\n}\n"},
              {"core/F/Hooks.cpp",
               "#include \"core/F/Hooks.h\"\n#include <chrono>\nnamespace quarn {\n"
               "using Clock = std::chrono::steady_clock;\n"
               // A method of a derived class sets its base's member.
               "Derived::Derived() { onTick = [] {}; }\n"
               // Variables of the same names: a local, a capture, a parameter's default.
               "void run(Timer& timer, std::function<void()> onStop = [] {}) {\n"
               "  std::function<void()> onTick = [] {};\n  auto later = [onStop = std::move(onStop)] {};\n"
               "  timer.setOnFire(nullptr);\n}\n"
               "Services make() { return {1, {}}; }\n"
               "Pair pair() { return {[] {}, nullptr}; }\n}\n"}},
             1,
             {std::string("src/core/F/Hooks.h:11: Timer::onTick") + kUnset,
              std::string("src/core/F/Hooks.h:12: Timer::onStop") + kUnset,
              std::string("src/core/F/Hooks.h:13: Timer::setOnFire") + kUnset,
              std::string("src/core/F/Hooks.h:21: Services::clock") + kUnset,
              std::string("src/core/F/Hooks.h:25: Pair::second") + kUnset,
              "5 hook finding(s) among 7 callback members"}},
        // A designated list sets the members it names, by name: one it leaves out, or gives
        // nothing, stays unset whatever its place.
        Case{"ADesignatedListSetsOnlyTheMembersItNames",
             "",
             {{"core/H/Tab.h",
               "#pragma once\n#include <functional>\nnamespace quarn {\nstruct Tab {\n  struct Hosts {\n"
               "    std::function<void()> print;\n    std::function<void()> schema;\n"
               "    std::function<void()> later;\n    std::function<void()> cleared;\n  };\n"
               "  explicit Tab(Hosts hosts);\n};\n}\n"},
              {"ui/H/Window.cpp",
               "#include \"core/H/Tab.h\"\nnamespace quarn {\n"
               "Tab first{Tab::Hosts{.schema = [] {}, .cleared = nullptr}};\n"
               "Tab second{Tab::Hosts{.later{[] {}}, .cleared{}}};\n}\n"}},
             1,
             {std::string("src/core/H/Tab.h:6: Tab::Hosts::print") + kUnset,
              std::string("src/core/H/Tab.h:9: Tab::Hosts::cleared") + kUnset,
              "2 hook finding(s) among 4 callback members"}},
        // A receiver declared `auto` has the class its initialiser makes or reads, a range-for's
        // variable the element of its range; one whose class cannot be read sets none of the
        // classes with a hook of that name, and is named beside those left unset.
        Case{"AnAutoReceiverIsReadFromWhatItIsMadeOf",
             "",
             {{"core/G/Views.h",
               "#pragma once\n#include <functional>\n#include <memory>\n#include <vector>\nnamespace quarn {\n"
               "struct EditorView {\n  std::function<void(bool)> onGoingToEndChanged;\n};\n"
               "struct RowLensView {\n  std::function<void(bool)> onGoingToEndChanged;\n};\n"
               "struct Alpha {\n  std::function<void()> onTick;\n};\n"
               "struct Beta {\n  std::function<void()> onTick;\n};\n"
               "struct Gamma {\n  std::function<void()> onTick;\n};\n"
               "struct Presenter {\n  std::vector<RowLensView*> lenses;\n  Beta* beta;\n"
               "  std::shared_ptr<Gamma> gamma() const;\n};\n}\n"},
              {"ui/G/Window.cpp",
               "#include \"core/G/Views.h\"\nnamespace quarn {\nstd::shared_ptr<Alpha> made();\n"
               "void wire(Presenter& presenter, bool ready) {\n"
               "  for (auto* view : presenter.lenses) view->onGoingToEndChanged = [](bool) {};\n"
               "  auto alpha = ready ? made() : std::make_shared<Alpha>();\n  alpha->onTick = [] {};\n"
               "  auto& beta = *presenter.beta;\n  beta.onTick = [] {};\n"
               "  auto other = elsewhere(presenter);\n  other->onTick = [] {};\n}\n}\n"}},
             1,
             {std::string("src/core/G/Views.h:7: EditorView::onGoingToEndChanged") + kUnset,
              std::string("src/core/G/Views.h:19: Gamma::onTick") + kUnset,
              "src/ui/G/Window.cpp:11: this onTick may be Gamma::onTick, but the class of its receiver cannot be "
              "read here",
              "2 hook finding(s) among 5 callback members"}},
        // A receiver is the declaration in scope where it is written: a local `view` of one class
        // sets nothing of another class's `view` that another function declares. Where several
        // declarations remain (a member of an object whose class cannot be read), the receiver is
        // unreadable.
        Case{"AReceiverIsTheDeclarationInScopeWhereItIsWritten",
             "",
             {{"core/G/Views.h",
               "#pragma once\n#include <functional>\nnamespace quarn {\nstruct EditorView {\n"
               "  std::function<void(bool)> onGoingToEndChanged;\n};\n"
               "struct RowLensView {\n  std::function<void(bool)> onGoingToEndChanged;\n};\n"
               "struct TableView {\n  RowLensView* lens();\n};\n"
               "struct LogLens {\n  RowLensView* view;\n};\nstruct TextLens {\n  EditorView* view;\n};\n}\n"},
              {"ui/G/Window.cpp",
               "#include \"core/G/Views.h\"\nnamespace quarn {\n"
               "void focus(EditorView& view) { (void)view; }\n"
               "void wire(TableView& table) {\n  RowLensView* view = table.lens();\n"
               "  view->onGoingToEndChanged = [](bool) {};\n}\n"
               "void follow() {\n  auto lens = pick();\n  lens->view->onGoingToEndChanged = [](bool) {};\n}\n}\n"}},
             1,
             {std::string("src/core/G/Views.h:5: EditorView::onGoingToEndChanged") + kUnset,
              "src/ui/G/Window.cpp:10: this onGoingToEndChanged may be EditorView::onGoingToEndChanged, but the class "
              "of its receiver cannot be read here",
              "1 hook finding(s) among 2 callback members"}},
        Case{
            "EveryHookSetOrListed",
            "Lens::onInspect  nothing takes inspections elsewhere\n",
            {{"ui/L/Lens.h",
              "#pragma once\n#include <functional>\nstruct Lens {\n  std::function<void()> onInspect;\n"
              "  std::function<void()> onShown;\n};\n"},
             {"ui/App/Window.cpp", "#include \"ui/L/Lens.h\"\nvoid show(Lens* lens) {\n  lens->onShown = [] {};\n}\n"}},
            0,
            {"hooks hold: 2 callback members set, 1 left unset on purpose"}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Covers status 2, which no Case expects: a list line that cannot be understood is an error of the
// table and not a finding about the tree.
TEST(HookCheckTest, AListedHookNeedsItsReason) {
  TempDir dir;
  // Names a member but gives no reason after it. The tree holds nothing else, so the result can
  // come only from reading the list.
  writeFile(dir.path() / "UnsetHooks.txt", "View::onInspect\n");
  std::ostringstream out, err;
  // The 2 matters: had the line been accepted, View::onInspect would be no member of this empty
  // tree, and its line would be a finding with status 1.
  EXPECT_EQ(quarn::layers::checkHooks(dir.path(), out, err), 2);
  // Searches `err` for a part of the message, so the text around it stays open, but the file name,
  // the line number 1 and the expected form must all be there.
  EXPECT_NE(err.str().find("UnsetHooks.txt:1: expected a member as Class::member, then the reason it is left unset"),
            std::string::npos)
      << err.str();
}

}  // namespace
