/*
 * Checks the list of highlight rules in both its roles: as a JSON file that is loaded, changed and
 * saved, and as the source of decorations for a stretch of text. The file tests work in a
 * temporary home and compare what is on disk with what a second model reads back, including files
 * that cannot be parsed or replaced. The decoration tests hand their rules straight to the model
 * and check byte offsets, precedence and patterns that fail. The last one goes through the
 * provider, which reads the window from the document for the model.
 */
#include "Decorations/RuleModel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "Decorations/RuleDecorationProvider.h"
#include "support/ScopedEnvironment.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::readFile;
using quarn::test::TempDir;
using quarn::test::writeFile;

namespace {

using Style = Decoration::Style;

DecorationColor literal(double red, double green, double blue) {
  return DecorationColor::literalColor({red, green, blue, 1});
}
const DecorationColor kFallback = DecorationColor::of(DecorationColor::Kind::ruleFallback);
const DecorationColor kRed = literal(1, 0, 0);

// Sorted because a directory iterator gives its entries in no particular order.
std::vector<std::filesystem::path> namesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Points the home and data folders into a temporary directory, so the default path leads there and
// not to the rules of whoever runs the tests. This has to happen before a test builds its first
// model.
class RuleModelFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment.set("HOME", home.path().string());
    environment.set("XDG_DATA_HOME", (home / "data").string());
    environment.set("XDG_RUNTIME_DIR", std::nullopt);
  }
  // Where the default path should lead. The fixture does not create it, so a test can see when the
  // model does.
  std::filesystem::path folder() const { return home / "data" / "Quarn"; }

  TempDir home;
  quarn::test::ScopedEnvironment environment;
};

}  // namespace

TEST_F(RuleModelFileTest, AddCreatesTheFolderAndACompactArray) {
  EXPECT_EQ(RuleModel::defaultURL(), folder() / "decoration-rules.json");
  RuleModel model(RuleModel::defaultURL());
  EXPECT_TRUE(model.rules().empty());
  // Building a model and reading its rules must leave the disk alone; the folder appears with the
  // first save.
  EXPECT_FALSE(std::filesystem::exists(folder()));

  EXPECT_EQ(model.add({"ERROR", "#ff0000", true, false}), std::nullopt);
  // The whole text is compared, so the order of the keys and the absence of spaces are part of the
  // check.
  EXPECT_EQ(readFile(model.url),
            R"([{"pattern":"ERROR","colorHex":"#ff0000","underline":true,"caseInsensitive":false}])");
  // Open to the owner only.
  EXPECT_EQ(std::filesystem::status(folder()).permissions(), std::filesystem::perms(0700));

  // A pattern that does not compile is not added and nothing is written.
  EXPECT_EQ(model.add({"(", "#00ff00", false, false}), std::nullopt);
  // The call above returned no problem although the rule was refused, so a caller learns of the
  // refusal from the list, not from the result.
  EXPECT_EQ(model.rules().size(), 1u);

  // The colour is not checked on adding, unlike the pattern. The quotes and the accented letter
  // must survive being written and read back.
  EXPECT_EQ(model.add({"w\u00e4rn \"x\"", "nonsense", false, true}), std::nullopt);
  RuleModel reread(RuleModel::defaultURL());
  EXPECT_EQ(reread.rules(), (std::vector<DecorationRule>{{"ERROR", "#ff0000", true, false},
                                                         {"w\u00e4rn \"x\"", "nonsense", false, true}}));

  EXPECT_EQ(reread.removeAll(), std::nullopt);
  EXPECT_TRUE(reread.rules().empty());
  EXPECT_EQ(readFile(model.url), "[]");
  // The rules file is alone in the folder, so no helper file is left behind by the saves.
  EXPECT_EQ(namesIn(folder()), (std::vector<std::filesystem::path>{"decoration-rules.json"}));
}

TEST_F(RuleModelFileTest, AFileThatDoesNotLoadIsKeptAsideBeforeTheNextSave) {
  // Only the second element is incomplete, for want of "caseInsensitive", but the whole file is
  // refused and the good first rule is not loaded either.
  const std::string damaged = R"([{"pattern":"a","colorHex":"#fff","underline":true,"caseInsensitive":false},)"
                              R"({"pattern":"b","colorHex":"#fff","underline":true}])";
  std::filesystem::create_directories(folder());
  writeFile(RuleModel::defaultURL(), damaged);

  RuleModel model(RuleModel::defaultURL());
  EXPECT_TRUE(model.rules().empty());
  // The copy exists before anything is saved. The checks below dereference the path, so the test
  // stops here without one.
  ASSERT_TRUE(model.keptAsidePath());
  EXPECT_EQ(model.keptAsidePath()->parent_path(), folder());
  EXPECT_EQ(model.keptAsidePath()->filename().string().rfind("decoration-rules.json.corrupt-", 0), 0u);
  EXPECT_EQ(readFile(*model.keptAsidePath()), damaged);

  EXPECT_EQ(model.add({"x", "#000", false, false}), std::nullopt);
  EXPECT_EQ(readFile(*model.keptAsidePath()), damaged);
  // Just the newly added rule: nothing from the damaged file finds its way into the new one.
  EXPECT_EQ(RuleModel(RuleModel::defaultURL()).rules().size(), 1u);

  // A blank file holds nothing to keep.
  writeFile(folder() / "blank.json", " \n");
  RuleModel blank(folder() / "blank.json");
  EXPECT_TRUE(blank.rules().empty());
  EXPECT_FALSE(blank.keptAsidePath());
}

TEST(RuleModelTest, ParsingNeedsAllFourKeysOfEveryElement) {
  // The closing brace is left off so that a case can append further keys before it closes the
  // object.
  const std::string good = R"({"pattern":"p","colorHex":"#fff","underline":false,"caseInsensitive":true)";
  struct Case {
    std::string json;
    // No value means the text was refused, which differs from 0, a valid empty list. One bad
    // element is enough to refuse the whole array, as with the 3 after a good rule.
    std::optional<size_t> rules;
  };
  const Case cases[] = {
      {"[]", 0},
      {"[" + good + "}]", 1},
      {"[" + good + R"(,"extra":[1]},)" + good + "}]", 2},  // other keys are ignored
      {"[" + good + "}," + good + R"(,"underline":1}])", std::nullopt},
      {R"([{"pattern":"p","colorHex":"#fff","caseInsensitive":true}])", std::nullopt},
      {R"([{"pattern":1,"colorHex":"#fff","underline":false,"caseInsensitive":true}])", std::nullopt},
      {R"([{"pattern":"p","colorHex":null,"underline":false,"caseInsensitive":true}])", std::nullopt},
      {"[" + good + "},3]", std::nullopt},
      {"{}", std::nullopt},
      {"[" + good + "}", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto parsed = RuleModel::parse(c.json);
    EXPECT_EQ(parsed ? std::optional<size_t>(parsed->size()) : std::nullopt, c.rules) << c.json;
  }
}

TEST(RuleModelTest, AFailedSaveIsReportedAndTheListKeepsTheChange) {
  TempDir dir;
  // Opens the directory to other users, so that the part run without privileges can reach the
  // folders inside.
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  for (bool damaged : {false, true}) {
    const auto folder = dir / (damaged ? "damaged" : "plain");
    std::filesystem::create_directory(folder);
    if (damaged) writeFile(folder / "decoration-rules.json", "not json");
    // Reading and entering stay allowed but creating or renaming files does not. A privileged user
    // would not be held back by this, hence the run without privileges.
    std::filesystem::permissions(folder, std::filesystem::perms(0555));
    auto result = quarn::test::runWithoutPrivileges([&] {
      RuleModel model(folder / "decoration-rules.json");
      auto problem = model.add({"x", "#000", false, false});
      // Packs both results into one string, the problem or "saved", then a bar and the number of
      // rules.
      return problem.value_or("saved") + "|" + std::to_string(model.rules().size());
    });
    // Write permission returns before the first assertion, which may leave the test, so that the
    // temporary directory can still be emptied.
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->rfind("Highlight rules could not be saved: ", 0), 0u) << *result;
    // The rule stays in the list although it never reached the disk.
    EXPECT_EQ(result->substr(result->size() - 2), "|1") << *result;
    if (damaged) {
      // Nothing replaced the file that could not be set aside.
      EXPECT_NE(result->find("\"decoration-rules.json\" could not be set aside"), std::string::npos) << *result;
      EXPECT_EQ(readFile(folder / "decoration-rules.json"), "not json");
    } else {
      EXPECT_FALSE(std::filesystem::exists(folder / "decoration-rules.json"));
    }
  }
}

TEST(RuleModelTest, DecoratesEveryRuleOverTheWindow) {
  struct Case {
    const char* what;
    std::vector<DecorationRule> rules;
    std::string text;
    int64_t base;
    std::vector<Decoration> expected;
  };
  // Expected offsets are the base plus the byte position. In "x ERROR 42" the word starts at byte
  // 2, giving 102 to 107. In the multi-byte case two, four and one bytes stand before the x, so it
  // is at 10 + 7 = 17. In the last but one, both rules match at 5 and the first listed wins, while
  // only the caseless one matches at 0.
  const Case cases[] = {
      {"underline or text colour, offsets from the base",
       {{"ERROR", "#ff0000", true, false}, {"[0-9]+", "#0000ff", false, false}},
       "x ERROR 42",
       100,
       {{{102, 107}, Style::underline(kRed)}, {{108, 110}, Style::textColor(literal(0, 0, 1))}}},
      {"a colour that does not parse paints in the fallback",
       {{"b", "red", true, false}},
       "abc",
       0,
       {{{1, 2}, Style::underline(kFallback)}}},
      {"only the non-empty matches of a pattern that also matches nothing",
       {{"a*", "#ff0000", true, false}},
       "baab",
       0,
       {{{1, 3}, Style::underline(kRed)}}},
      {"the earlier rule wins on the same byte; a later-starting overlap goes",
       {{"ab", "#ff0000", true, false}, {"abc", "#0000ff", true, false}, {"bcd", "#0000ff", true, false}},
       "abcd",
       0,
       {{{0, 2}, Style::underline(kRed)}}},
      {"a pattern that does not compile is skipped",
       {{"(", "#ff0000", true, false}, {"c", "#ff0000", true, false}},
       "abc",
       0,
       {{{2, 3}, Style::underline(kRed)}}},
      {"byte offsets after multi-byte and invalid characters",
       {{"x", "#ff0000", true, false}},
       "\u00e9\U0001F600\xff"
       "x",
       10,
       {{{17, 18}, Style::underline(kRed)}}},
      {"the same pattern with and without case",
       {{"warn", "#ff0000", true, false}, {"warn", "#0000ff", false, true}},
       "WARN warn",
       0,
       {{{0, 4}, Style::textColor(literal(0, 0, 1))}, {{5, 9}, Style::underline(kRed)}}},
      {"an empty window", {{"x", "#ff0000", true, false}}, "", 0, {}},
  };
  for (const Case& c : cases) {
    // The rules are passed in, so the path does not have to exist.
    RuleModel model("/nonexistent/rules.json", c.rules);
    EXPECT_EQ(model.decorations(c.text, c.base), c.expected) << c.what;
  }
}

TEST(RuleModelTest, ACatastrophicRuleGivesNothingAndTheOthersStillDecorate) {
  RuleModel model("/nonexistent/rules.json", {{"(a+)+$", "#ff0000", true, false}, {"!", "#ff0000", false, false}});
  const std::string text = std::string(262'144, 'a') + "!";
  // The stopped pattern costs only its own matches; the "!" right after the a's is still found.
  EXPECT_EQ(model.decorations(text, 0), (std::vector<Decoration>{{{262'144, 262'145}, Style::textColor(kRed)}}));
  // Tried again on the next request.
  EXPECT_EQ(model.decorations("aa", 0), (std::vector<Decoration>{{{0, 2}, Style::underline(kRed)}}));
}

TEST(RuleModelTest, TheProviderLooksAtMostAQuarterMebibyteFromTheRangeStart) {
  std::string document(400 * 1024, '.');
  document.replace(10, 4, "HERE");
  document.replace(300 * 1024, 4, "HERE");
  auto reader = std::make_shared<ArrayByteReader>(quarn::test::toBytes(document));
  auto model = std::make_shared<RuleModel>("/nonexistent/rules.json",
                                           std::vector<DecorationRule>{{"HERE", "#ff0000", true, false}});
  RuleDecorationProvider provider(model, reader);
  auto at = [](int64_t start) { return Decoration{{start, start + 4}, Style::underline(kRed)}; };

  EXPECT_EQ(provider.decorations({0, int64_t(document.size())}), (std::vector<Decoration>{at(10)}));
  // The window now runs from 200 to 456 KiB, so it takes in the second word and leaves out the one
  // at byte 10. From 0 it ends at 256 KiB, short of the second.
  EXPECT_EQ(provider.decorations({200 * 1024, int64_t(document.size())}), (std::vector<Decoration>{at(300 * 1024)}));
  EXPECT_TRUE(provider.decorations({0, 12}).empty());  // the range's end cuts the match
  EXPECT_TRUE(provider.decorations({12, 12}).empty());
  // A range that starts at the document's end has no bytes to look at and gives nothing.
  EXPECT_TRUE(provider.decorations({int64_t(document.size()), int64_t(document.size()) + 10}).empty());

  RuleDecorationProvider none(std::make_shared<RuleModel>("/nonexistent/rules.json", std::vector<DecorationRule>{}),
                              reader);
  EXPECT_TRUE(none.decorations({0, 100}).empty());
}
