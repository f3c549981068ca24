// YAML keeps its syntax tree however long the document and its lines are: the grammar's scanner
// counted rows and columns in 16 bits, and past line or column 32,767 the rest of the tree was one
// error, without outline, folds or breadcrumb.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Language/TreeSitter/ScannerStateGuard.h"
#include "support/HighlighterHarness.h"

namespace quarn {
namespace {

using test::HighlighterHarness;

std::string describe(const OutlineForest& forest) {
  std::string out;
  for (const auto& node : forest) {
    if (!out.empty()) out += " ";
    out += node->label;
    if (!node->children.empty()) out += "(" + describe(node->children) + ")";
  }
  return out;
}

std::vector<std::string> labels(const std::vector<BreadcrumbSegment>& segments) {
  std::vector<std::string> out;
  for (const auto& segment : segments) out.push_back(segment.label);
  return out;
}

// The text parsed by a tree-sitter highlighter over a real document, with what its parse reported.
struct ParsedYAML {
  explicit ParsedYAML(const std::string& text) : h(text, test::builtPack(GrammarPacks::RunTime::yaml)) {
    TreeSitterHighlighter::setParseObserverForTesting(
        [this](const TreeSitterHighlighter::ParseReport& parsed) { report = parsed; });
    settled = h.settle();
    TreeSitterHighlighter::setParseObserverForTesting({});
  }

  HighlighterHarness h;
  std::optional<TreeSitterHighlighter::ParseReport> report;
  bool settled = false;
};

void expectWholeTree(const ParsedYAML& parsed) {
  ASSERT_TRUE(parsed.settled);
  ASSERT_TRUE(parsed.report);
  EXPECT_EQ(parsed.report->refusal, std::nullopt);
  EXPECT_FALSE(parsed.report->syntaxErrors);
}

TEST(YAMLGrammarTest, AFortyThousandLineDocumentIsOneTreeToItsLastKey) {
  // Fifteen lines a service, and three outline entries: the outline stays within its walk budget.
  constexpr int kServices = 2'700;
  std::string text;
  for (int i = 0; i < kServices; ++i) {
    text += "service" + std::to_string(i) + ":\n  ports: [80, 443]\n  args: |\n";
    for (int line = 0; line < 12; ++line) text += "    --flag" + std::to_string(line) + "\n";
  }
  ASSERT_GT(std::count(text.begin(), text.end(), '\n'), 40'000);
  ParsedYAML parsed(text);
  expectWholeTree(parsed);

  const OutlineForest outline = parsed.h.highlighter->outline();
  ASSERT_EQ(outline.size(), size_t(kServices));
  EXPECT_EQ(outline.back()->label, "service" + std::to_string(kServices - 1));
  EXPECT_EQ(describe(outline.back()->children), "ports args");
  const int64_t lastValue = int64_t(text.rfind("--flag11"));
  EXPECT_EQ(labels(parsed.h.highlighter->breadcrumb(lastValue)),
            (std::vector<std::string>{"service" + std::to_string(kServices - 1), "args"}));
}

TEST(YAMLGrammarTest, StructureGoesOnAfterALineLongerThan32767Columns) {
  const std::string wide(40'000, 'x');
  std::string flow = "[1";
  while (flow.size() < 40'000) flow += ", 1";
  struct Case {
    const char* name;
    std::string longLine;
  };
  const std::vector<Case> cases{
      {"a plain value", "first: " + wide + "\n"},
      {"a flow sequence", "first: " + flow + "]\n"},
      {"a value after a long quoted key", "\"" + wide + "\": value\n"},
      {"a value after a long anchor", "first: &" + wide + " value\n"},
      {"a comment past column 32,767", "first: 1" + std::string(40'000, ' ') + "# note\n"},
      {"a comment just past column 32,767", "first: " + std::string(32'767 - 7, 'x') + " # note\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = c.longLine + "second:\n  nested:\n    - name: a\n  other: b\nlast: " + wide + "\n";
    ParsedYAML parsed(text);
    expectWholeTree(parsed);
    OutlineForest outline = parsed.h.highlighter->outline();
    if (outline.size() != 3) {
      ADD_FAILURE() << "the outline has " << outline.size() << " entries at the top";
      continue;
    }
    outline.erase(outline.begin());
    EXPECT_EQ(describe(outline), "second(nested([0](name)) other) last");
    EXPECT_EQ(labels(parsed.h.highlighter->breadcrumb(int64_t(text.find("name: a") + 6))),
              (std::vector<std::string>{"second", "nested", "[0]", "name"}));
  }
}

// The levels of block indentation that do not fit the scanner's state are left out of it, never
// written past the parser's buffer; 250 levels of short columns fit whole.
TEST(YAMLGrammarTest, IndentationDeeperThanTheScannerStateHoldsIsLeftOut) {
  for (int levels : {250, 1'000}) {
    SCOPED_TRACE(levels);
    std::string text;
    for (int i = 0; i < levels; ++i) text += std::string(size_t(i), ' ') + "a:\n";
    text += std::string(size_t(levels), ' ') + "b\n";
    ScannerStateGuard::clear();
    TSTree* tree = test::parseInPieces(test::builtPack(GrammarPacks::RunTime::yaml).language, text);
    ASSERT_TRUE(tree);
    EXPECT_FALSE(ScannerStateGuard::overflowed());
    if (levels == 250) {
      EXPECT_FALSE(ts_node_has_error(ts_tree_root_node(tree)));
    }
    ts_tree_delete(tree);
  }
}

}  // namespace
}  // namespace quarn
