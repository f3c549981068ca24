/*
 * Exercises the WindowStructure functions that pick a window's sticky headers, highlighter,
 * decoration providers and outline mode, and that revert a single change. Most tests walk a table
 * of cases, building fresh input for a case where state matters and naming it in the failure
 * message. The provider tests judge a result by dynamic casts to concrete classes, since the
 * functions hand back base pointers. The revert test is the exception: one document is carried
 * through a chain of edits, reverts and undos, so its steps depend on their order.
 */
#include "App/WindowStructure.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "Decorations/RainbowDecorationProvider.h"
#include "Decorations/RuleDecorationProvider.h"
#include "Decorations/RuleModel.h"
#include "Decorations/ValueRecognizer.h"
#include "Editing/EditController.h"
#include "Language/JSONWindowedLexer.h"
#include "Language/PlainHighlightProvider.h"
#include "Language/TreeSitter/TreeSitterHighlighter.h"
#include "Language/WindowedLexer.h"
#include "support/EditingFixtures.h"
#include "support/HighlighterHarness.h"
#include "support/ManualDelayQueue.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"
#include "support/TestGrammars.h"

namespace quarn {
namespace {

using WindowStructure::StickyHeader;

// Reduces headers to the line numbers they start on, so a case can list plain integers. Along the
// way it checks that each header's text equals the whole line at its offset; a mismatch there is
// recorded but does not stop the conversion.
std::vector<int64_t> startLines(const std::vector<StickyHeader>& headers, const PieceTableBuffer& buffer) {
  std::vector<int64_t> lines;
  for (const StickyHeader& header : headers) {
    EXPECT_EQ(header.text, buffer.lineText(buffer.position(header.offset).line)) << "the text of the start line";
    lines.push_back(buffer.position(header.offset).line);
  }
  return lines;
}

TEST(WindowStructureTest, StickyHeadersAreTheOutermostObjectsAndArraysAroundTheTopLine) {
  const std::string shallow =
      "{\n"                                               // 0
      "  \"list\": [\n"                                   // 1
      "    1\n"                                           // 2
      "  ],\n"                                            // 3
      "  \"x\": 2\n"                                      // 4
      "}\n";                                              // 5
  std::string deep = "{\n\"a\":\n";                       // 0, 1: the pair is no container
  for (int depth = 0; depth < 6; ++depth) deep += "[\n";  // 2 ... 7
  deep += "1\n";                                          // 8
  for (int depth = 0; depth < 6; ++depth) deep += "]\n";
  deep += "}\n";

  struct Case {
    const char* name;
    // A reference, so it must name a string that outlives the table, as shallow and deep do; a
    // literal here would leave it dangling.
    const std::string& text;
    int64_t top;
    std::vector<int64_t> expected;
  };
  const std::vector<Case> cases{
      {"the first line has none", shallow, 0, {}},
      {"a container starting on the top line is not sticky", shallow, 1, {0}},
      {"inside both", shallow, 2, {0, 1}},
      {"a container ending on the top line is", shallow, 3, {0, 1}},
      {"after the array", shallow, 4, {0}},
      {"the closing line of the outermost", shallow, 5, {0}},
      {"past the last line", shallow, 40, {}},
      {"pairs are never sticky, and only the five outermost show", deep, 8, {0, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    test::HighlighterHarness harness(c.text, GrammarPacks::json());
    // The headers are derived from the highlighter's structure, so it has to settle before they
    // are asked for. A failure here ends the whole test, not just this case.
    ASSERT_TRUE(harness.settle()) << c.name;
    const PieceTableBuffer& buffer = *harness.editing.buffer;
    EXPECT_EQ(startLines(WindowStructure::stickyHeaders(c.top, buffer, *harness.highlighter), buffer), c.expected)
        << c.name;
  }
}

TEST(WindowStructureTest, TheHighlightProviderFollowsTheNameUnlessTheStartLooksBinary) {
  std::string binary = "{\"a\": 1}";
  // The count-and-character form is needed because a string literal would be cut at its first zero
  // byte.
  binary.append(64, '\0');
  // The case puts a bracket in front, so the first zero byte lands at offset kBinarySampleBytes +
  // 1, beyond the sampled range.
  std::string lateNul(WindowStructure::kBinarySampleBytes, ' ');
  lateNul += std::string(64, '\0');  // past the sample: still text
  struct Case {
    const char* name;
    std::optional<std::filesystem::path> url;
    std::string text;
    bool treeSitter;
  };
  const std::vector<Case> cases{
      {"json", "data.json", "{\"a\": 1}\n", true},
      {"json with a binary start", "data.json", binary, false},
      {"zero bytes past the sample", "data.json", "[" + lateNul + "]", true},
      {"empty json", "data.json", "", true},
      {"untitled", std::nullopt, "{\"a\": 1}\n", false},
      {"plain text", "notes.txt", "hello\n", false},
  };
  for (const Case& c : cases) {
    auto buffer = test::openIndexed(c.text);
    // Declared before the provider, so it is destroyed after this handle to the provider is
    // released.
    test::ManualDelayQueue clock;
    auto provider = WindowStructure::highlightProvider(c.url, buffer, {test::bundleResources(), clock.scheduler()});
    ASSERT_NE(provider, nullptr) << c.name;
    EXPECT_EQ(std::dynamic_pointer_cast<TreeSitterHighlighter>(provider) != nullptr, c.treeSitter) << c.name;
    // Not being a tree-sitter highlighter is not enough; the fallback has to be the plain
    // provider.
    if (!c.treeSitter) {
      EXPECT_TRUE(std::dynamic_pointer_cast<PlainHighlightProvider>(provider)) << c.name;
    }
  }
}

TEST(WindowStructureTest, DecorationProvidersByFileSettingsAndRules) {
  test::TempDir dir;
  auto buffer = test::openIndexed("{\"colour\": \"#ff0000\"}\n");
  test::ManualDelayQueue clock;
  // Taken from the real factory, then checked for the StructureProvider interface, because the
  // rainbow cases below depend on it.
  std::shared_ptr<HighlightProvider> structural =
      WindowStructure::highlightProvider("data.json", buffer, {test::bundleResources(), clock.scheduler()});
  ASSERT_TRUE(std::dynamic_pointer_cast<StructureProvider>(structural));
  // Also highlights JSON, but stands for a highlighter that offers no structure, which separates
  // the file type condition from the highlighter condition.
  auto lexer = std::make_shared<WindowedLexerHighlighter>(buffer, std::make_shared<JSONWindowedLexer>());
  auto plain = std::make_shared<PlainHighlightProvider>();
  auto noRules = std::make_shared<RuleModel>(dir / "none.json", std::vector<DecorationRule>{});
  auto oneRule = std::make_shared<RuleModel>(dir / "one.json", std::vector<DecorationRule>{{"colour", "#00ff00"}});

  enum Kind { rainbow, values, rules };
  struct Case {
    const char* name;
    std::optional<std::filesystem::path> url;
    bool rainbowOn;
    bool valuesOn;
    std::shared_ptr<HighlightProvider> highlighter;
    std::shared_ptr<RuleModel> model;
    std::vector<Kind> expected;
  };
  // Rainbow needs its setting, a JSON name and a structural highlighter together, so the refusing
  // cases drop one at a time. Values and rules depend on neither name nor structure: the untitled
  // case keeps values, and rules appear for a text file with the plain highlighter.
  const std::vector<Case> cases{
      {"everything off: no provider at all", "data.json", false, false, structural, noRules, {}},
      {"no rule model counts as no rules", "data.json", false, false, structural, nullptr, {}},
      {"all three, in order", "data.json", true, true, structural, oneRule, {rainbow, values, rules}},
      {"rainbow needs the setting", "data.json", false, true, structural, noRules, {values}},
      {"rainbow needs a structural highlighter", "data.json", true, false, lexer, noRules, {}},
      {"rainbow needs a JSON file", "data.yaml", true, false, structural, noRules, {}},
      {"an untitled document gets no rainbow", std::nullopt, true, true, structural, noRules, {values}},
      {"an upper-case extension is JSON", "DATA.JSON", true, false, structural, noRules, {rainbow}},
      {"rules alone", "notes.txt", false, false, plain, oneRule, {rules}},
  };
  for (const Case& c : cases) {
    auto providers =
        WindowStructure::decorationProviders(buffer, {c.url, c.rainbowOn, c.valuesOn, c.highlighter, c.model});
    // Kinds are collected in the order returned, so the comparison checks the sequence as well as
    // the presence of providers.
    std::vector<Kind> kinds;
    for (const auto& provider : providers) {
      if (std::dynamic_pointer_cast<RainbowDecorationProvider>(provider)) kinds.push_back(rainbow);
      if (std::dynamic_pointer_cast<ValueRecognizer>(provider)) kinds.push_back(values);
      if (std::dynamic_pointer_cast<RuleDecorationProvider>(provider)) kinds.push_back(rules);
    }
    EXPECT_EQ(kinds, c.expected) << c.name;
  }
}

TEST(WindowStructureTest, OutlineModeOnlyForMarkdownAndPlainTextInTheTextLens) {
  struct Case {
    std::optional<std::filesystem::path> url;
    RibbonDocType type;
  };
  // Only the last suffix counts, in either case, so archive.tar.md is Markdown. A missing name, a
  // missing suffix and an unlisted one such as .log fall back to plain text.
  const std::vector<Case> types{
      {"a.json", RibbonDocType::json},
      {"a.JSON", RibbonDocType::json},
      {"a.xsd", RibbonDocType::xml},
      {"a.plist", RibbonDocType::xml},
      {"a.svg", RibbonDocType::xml},
      {"a.toml", RibbonDocType::toml},
      {"a.tsv", RibbonDocType::csv},
      {"a.csv", RibbonDocType::csv},
      {"a.jsonl", RibbonDocType::ndjson},
      {"a.ndjson", RibbonDocType::ndjson},
      {"notes.MD", RibbonDocType::markdown},
      {"notes.mkd", RibbonDocType::markdown},
      {"notes.mdown", RibbonDocType::markdown},
      {"notes.markdown", RibbonDocType::markdown},
      {"README", RibbonDocType::plainText},
      {std::nullopt, RibbonDocType::plainText},
      {"server.log", RibbonDocType::plainText},
      {"archive.tar.md", RibbonDocType::markdown},
  };
  for (const Case& c : types) {
    EXPECT_EQ(WindowStructure::docTypeForOutline(c.url), c.type) << (c.url ? c.url->string() : "untitled");
  }

  using enum DocumentViewMode;
  EXPECT_TRUE(WindowStructure::outlineModeMayTurnOn(text, true, RibbonDocType::markdown));
  EXPECT_TRUE(WindowStructure::outlineModeMayTurnOn(text, true, RibbonDocType::plainText));
  EXPECT_FALSE(WindowStructure::outlineModeMayTurnOn(text, true, RibbonDocType::json));
  EXPECT_FALSE(WindowStructure::outlineModeMayTurnOn(text, false, RibbonDocType::plainText));
  // These modes are paired with arguments that succeed in text mode, so the mode alone causes the
  // refusal.
  for (DocumentViewMode mode : {bytes, markdownReading, table, log, encoded, terminal})
    EXPECT_FALSE(WindowStructure::outlineModeMayTurnOn(mode, true, RibbonDocType::markdown)) << int(mode);
}

TEST(WindowStructureTest, RevertingTheChangeUnderALine) {
  test::ControllerHarness editing("alpha\nbeta\ngamma\ndelta\n");
  PieceTableBuffer& buffer = *editing.buffer;
  // The range is half-open: beta occupies bytes 6 to 9, and its newline at 10 stays to end the new
  // x line.
  editing.controller->replaceBytes({6, 10}, Bytes{'B', 'E', 'T', 'A', '\n', 'x'}, "Typing");          // lines 1-2
  editing.controller->replaceBytes({buffer.byteOffset(3), buffer.byteOffset(4)}, Bytes{}, "Typing");  // gamma gone
  ASSERT_EQ(editing.text(), "alpha\nBETA\nx\ndelta\n");

  EXPECT_FALSE(WindowStructure::revertChange(buffer, *editing.controller, 0)) << "outside every change";
  EXPECT_EQ(editing.text(), "alpha\nBETA\nx\ndelta\n");

  ASSERT_TRUE(WindowStructure::revertChange(buffer, *editing.controller, 2)) << "the last line of the change";
  EXPECT_EQ(editing.text(), "alpha\nbeta\ndelta\n");
  EXPECT_EQ(editing.undoManager().undoActionName(), "Revert Change");

  // The deleted line is a change without current bytes at line 2.
  ASSERT_TRUE(WindowStructure::revertChange(buffer, *editing.controller, 2));
  // The same line number reaches a different change: the first revert shortened the text by a
  // line, so delta moved from 3 to 2, and the deletion sits just before it.
  EXPECT_EQ(editing.text(), "alpha\nbeta\ngamma\ndelta\n");

  // Each revert is one step of its own.
  editing.undoManager().undo();
  EXPECT_EQ(editing.text(), "alpha\nbeta\ndelta\n");
  editing.undoManager().undo();
  EXPECT_EQ(editing.text(), "alpha\nBETA\nx\ndelta\n");

  buffer.explicitLock = true;
  EXPECT_FALSE(WindowStructure::revertChange(buffer, *editing.controller, 1)) << "a locked document";
  EXPECT_EQ(editing.text(), "alpha\nBETA\nx\ndelta\n");
}

}  // namespace
}  // namespace quarn
