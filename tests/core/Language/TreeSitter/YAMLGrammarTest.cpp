// YAML keeps its syntax tree however long the document and its lines are: the grammar's scanner
// counted rows and columns in 16 bits, and past line or column 32,767 the rest of the tree was one
// error, without outline, folds or breadcrumb. Its tokens keep the scanner's state inside them however
// deep the document nests.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Language/TreeSitter/ParseBudget.h"
#include "Language/TreeSitter/ScannerStateGuard.h"
#include "Language/TreeSitter/TreeSitterHandles.h"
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

// What tree-sitter holds for the text's tree, parsed from scratch.
int64_t treeBytes(const std::string& text) {
  ParseLimits limits;
  limits.time = std::chrono::hours(1);
  limits.memoryBytes = int64_t(1) << 30;
  ParseMeter meter(limits);
  TreeHandle tree(test::parseInPieces(test::builtPack(GrammarPacks::RunTime::yaml).language, text, meter.options()));
  EXPECT_TRUE(tree && !ts_node_has_error(ts_tree_root_node(tree.get())));
  return meter.memoryBytes();
}

// The runtime keeps the scanner's state inside each token the scanner makes, up to 24 bytes, and in a
// block of its own past that. Manifests nested a dozen levels deep cost what they cost at the top.
TEST(YAMLGrammarTest, AManifestNestedDeepCostsWhatItCostsAtTheTop) {
  const std::string manifest = R"(- name: api
  spec:
    containers:
      - image: example/api:2.1
        env:
          - name: MODE
            value: fast
)";
  auto manifests = [&](int wrappers) {
    std::string text;
    for (int level = 0; level < wrappers; ++level) text += std::string(size_t(level) * 2, ' ') + "level:\n";
    const std::string indent(size_t(wrappers) * 2, ' ');
    for (int i = 0; i < 300; ++i) {
      for (size_t line = 0; line < manifest.size();) {
        const size_t end = manifest.find('\n', line) + 1;
        text += indent + manifest.substr(line, end - line);
        line = end;
      }
    }
    return text;
  };
  const int64_t atTheTop = treeBytes(manifests(0));
  const int64_t sixLevelsDown = treeBytes(manifests(6));
  EXPECT_LT(sixLevelsDown, atTheTop + atTheTop / 50) << "at the top " << atTheTop;
}

}  // namespace
}  // namespace quarn
