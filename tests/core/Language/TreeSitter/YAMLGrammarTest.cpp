// YAML keeps its syntax tree however long the document and its lines are: the grammar's scanner
// counted rows and columns in 16 bits, and past line or column 32,767 the rest of the tree was one
// error, without outline, folds or breadcrumb. Its tokens keep the scanner's state inside them however
// deep the document nests.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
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

// Every node of the tree, named or not, with its field, range, points and error marks, in one number.
uint64_t treeHash(const TSTree* tree) {
  uint64_t hash = 14695981039346656037ull;
  auto mix = [&](const void* data, size_t size) {
    for (size_t i = 0; i < size; ++i) hash = (hash ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211ull;
  };
  TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree));
  uint32_t depth = 0;
  for (;;) {
    const TSNode node = ts_tree_cursor_current_node(&cursor);
    const char* type = ts_node_type(node);
    mix(type, std::strlen(type));
    const uint32_t fields[] = {ts_node_start_byte(node),
                               ts_node_end_byte(node),
                               ts_node_start_point(node).row,
                               ts_node_start_point(node).column,
                               ts_node_end_point(node).row,
                               ts_node_end_point(node).column,
                               depth,
                               uint32_t(ts_node_is_named(node)) | uint32_t(ts_node_is_missing(node)) << 1 |
                                   uint32_t(ts_node_has_error(node)) << 2 | uint32_t(ts_node_is_error(node)) << 3};
    mix(fields, sizeof fields);
    if (const char* field = ts_tree_cursor_current_field_name(&cursor)) mix(field, std::strlen(field));
    if (ts_tree_cursor_goto_first_child(&cursor)) {
      ++depth;
      continue;
    }
    while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
      if (!ts_tree_cursor_goto_parent(&cursor)) {
        ts_tree_cursor_delete(&cursor);
        return hash;
      }
      --depth;
    }
  }
}

TSPoint pointAt(const std::string& text, size_t at) {
  TSPoint point{0, 0};
  for (size_t i = 0; i < at; ++i)
    point = text[i] == '\n' ? TSPoint{point.row + 1, 0} : TSPoint{point.row, point.column + 1};
  return point;
}

// YAML the scanner's state follows through: implicit keys (on one line and after a flow key over two),
// indentation in small and large steps and back, block scalars with indicators, tabs, flow
// collections, quoted scalars, anchors, tags, directives, documents, comments, broken input, and rows
// and columns past what one and two bytes count.
std::vector<std::string> scannerCorpus() {
  std::vector<std::string> corpus{
      "a: 1\nb:\n  - x\n  - y\nc: {d: e, f: [1, 2]}\n",
      "%YAML 1.2\n%TAG !e! tag:example.com,2000:\n---\n!e!foo \"bar\"\n...\n---\n- &a x\n- *a\n- !!str 3\n",
      "lit: |\n  line one\n   line two\n\n  three\nfold: >-\n  a\n  b\n"
      "keep: |+\n  x\n\nind: |2\n    two more\nlast: z\n",
      "key:\tvalue\n\tbad: tab\n- seq\nx: \"a\\n\\x41\\u0041 \\\n  cont\"\ny: 'it''s'\n",
      "k:\n  \tv: 1\n  w: 2\na:\n \tb: c\n",
      "? complex key\n: complex value\n? [a, b]\n: c\n[a,\n b]: multi\n{x: 1}: y\n- - - deep\n    - back\n",
      "# comment\na: 1 # trailing\nb: x#not\nc:\n  # inside\n  d: 2\n#end",
      "plain multi\n  line scalar\nkey: value with: colon\nurl: http://x.y/z\n- not\n  ok\n",
      "- a\n-\n  - b\n  - c\n- d: 1\n  e: 2\n-   f: 3\n    g: 4\n",
      "a:\n" + std::string(40, ' ') + "b:\n" + std::string(66, ' ') + "c: d\ne: |1\n  f\n",
      "a: &anchor\n  b: c\nd: *anchor\ne: !custom\n  f: g\n\"quoted key\": 1\n'single': 2\n",
      "{a: [b, {c: d}, \"e\"],\n f: 'g',\n ? h\n : i}\n[1, 2,\n 3]\n- ]\n: :\n",
  };
  std::string nested;
  for (int level = 0; level < 40; ++level)
    nested += std::string(size_t(level) * 2, ' ') + "k" + std::to_string(level) + ":\n";
  nested += std::string(80, ' ') + "v\n";
  for (int level = 39; level >= 0; level -= 3) nested += std::string(size_t(level) * 2, ' ') + "back: 1\n";
  corpus.push_back(nested);
  const std::string wide(20'000, 'w');
  corpus.push_back(wide + ": 1\nx: " + wide + "\n" + std::string(200, ' ') + "# far\n- " + wide + ": [a,\n  b]\n");
  std::string tall;
  for (int row = 0; row < 17'000; ++row)
    tall += row % 3 ? "  - " + std::to_string(row) + "\n" : "k" + std::to_string(row) + ":\n";
  corpus.push_back(tall);
  return corpus;
}

// The trees of the corpus, parsed from scratch and again after each of a run of edits, one number a
// document: the numbers they came to before the scanner's state was written small. The incremental
// parse after every edit, which restores the scanner's state from the tree before it, makes the tree a
// parse from scratch makes.
TEST(YAMLGrammarTest, TheCorpusKeepsItsTreesThroughEdits) {
  const std::vector<uint64_t> recorded{0x3255bc80ed6f342eull, 0xa32f08ebf145e724ull, 0xd3439ac0c93220d5ull,
                                       0xe5dfb3856696cba0ull, 0xf1a5103afff88fd8ull, 0x713d8daf30c8f57full,
                                       0x79dc281db5a48012ull, 0xd0b29bb11868c505ull, 0x98e3e021ef400cdcull,
                                       0x9da57caf7fe5ab77ull, 0xa8a97dead67d3ad4ull, 0xcfe3f83b7704c9d0ull,
                                       0x92fd029c8822aa4eull, 0xa722520afb0f1441ull, 0x43f93289e7feae64ull};
  const std::vector<std::string> pieces{
      "\n",           " ",           "  ", "- ", ": ",  "#",  "a",   "1",  "[", "]",  "{",    "}",     ",",
      "\"",           "'",           "|",  ">",  "&x ", "*x", "!t ", "\t", "?", "\\", "\r\n", "---\n", "...\n",
      "key: value\n", "\n  - item\n"};
  const std::vector<std::string> corpus = scannerCorpus();
  const TSLanguage* language = test::builtPack(GrammarPacks::RunTime::yaml).language;
  ParserHandle parser(ts_parser_new());
  ts_parser_set_language(parser.get(), language);
  std::mt19937 random(20'251'217);
  std::vector<uint64_t> found;
  for (size_t index = 0; index < corpus.size(); ++index) {
    SCOPED_TRACE("document " + std::to_string(index));
    std::string text = corpus[index];
    TreeHandle tree(ts_parser_parse_string(parser.get(), nullptr, text.data(), uint32_t(text.size())));
    ASSERT_TRUE(tree);
    uint64_t hash = treeHash(tree.get());
    for (int step = 1; step <= 40; ++step) {
      const size_t at = random() % (text.size() + 1);
      const size_t removed = std::min<size_t>(random() % 3 == 0 ? random() % 6 : 0, text.size() - at);
      const std::string& added = pieces[random() % pieces.size()];
      TSInputEdit edit{};
      edit.start_byte = uint32_t(at);
      edit.old_end_byte = uint32_t(at + removed);
      edit.new_end_byte = uint32_t(at + added.size());
      edit.start_point = pointAt(text, at);
      edit.old_end_point = pointAt(text, at + removed);
      text.replace(at, removed, added);
      edit.new_end_point = pointAt(text, at + added.size());
      ts_tree_edit(tree.get(), &edit);
      tree.reset(ts_parser_parse_string(parser.get(), tree.get(), text.data(), uint32_t(text.size())));
      TreeHandle fresh(ts_parser_parse_string(parser.get(), nullptr, text.data(), uint32_t(text.size())));
      ASSERT_TRUE(tree && fresh);
      const uint64_t incremental = treeHash(tree.get());
      EXPECT_EQ(incremental, treeHash(fresh.get())) << "after edit " << step;
      hash = (hash ^ incremental) * 1099511628211ull;
    }
    found.push_back(hash);
  }
  EXPECT_EQ(found, recorded);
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
