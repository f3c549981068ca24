/*
 * Checks what is derived from a syntax tree beyond colours: breadcrumbs, container depth,
 * ancestors, foldable regions and outlines. Each test parses a small text with one grammar and
 * puts offsets found by searching that text to the structure object, which is handed the tree with
 * each call. Small helpers flatten the answers to strings so that whole results compare in one
 * line. Other tests pin the limits on nodes visited, entries made and name lengths, and run the
 * walks on very deep trees with a small stack. The last test compares the descent to a node with
 * tree-sitter's own.
 */
#include "Language/TreeSitter/TreeSitterStructure.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

#include "Language/TreeSitter/SyntaxNodes.h"
#include "support/TestGrammars.h"

namespace quarn {
namespace {

using RunTime = GrammarPacks::RunTime;
using test::ParsedText;
using Segments = std::vector<BreadcrumbSegment>;

// An outline written as "label:kind(children...)" entries, enough to compare whole forests.
std::string describe(const OutlineForest& forest) {
  std::string out;
  for (const auto& node : forest) {
    if (!out.empty()) out += " ";
    out += node->label;
    if (node->kind) out += ":" + std::string(toString(*node->kind));
    if (!node->children.empty()) out += "(" + describe(node->children) + ")";
  }
  return out;
}

std::vector<std::string> labels(const Segments& segments) {
  std::vector<std::string> out;
  for (const auto& segment : segments) out.push_back(segment.label);
  return out;
}

std::vector<std::string> types(const std::vector<StructureNode>& nodes) {
  std::vector<std::string> out;
  for (const auto& node : nodes) out.push_back(node.type);
  return out;
}

TEST(TreeSitterStructureTest, JSONBreadcrumbNamesKeysAndIndexes) {
  ParsedText doc(GrammarPacks::json(), R"({"servers":[{"name":"x"}]})");
  // Finds the x itself and not the quote before it, so the deepest ancestor is the string's
  // content.
  int64_t inX = doc.offsetOf("x\"");
  EXPECT_EQ(doc.structure.breadcrumb(doc.tree(), inX), (Segments{{"servers", doc.offsetOf("\"servers")},
                                                                 {"[0]", doc.offsetOf("{\"name")},
                                                                 {"name", doc.offsetOf("\"name")}}));
  // Counts the object, the array and the inner object. Pairs appear among the ancestors but are
  // not containers.
  EXPECT_EQ(doc.structure.containerDepth(doc.tree(), inX), 3);
  EXPECT_EQ(
      types(doc.structure.ancestors(doc.tree(), inX)),
      (std::vector<std::string>{"document", "object", "pair", "array", "object", "pair", "string", "string_content"}));
  // Negative offsets count as 0; offsets past tree-sitter's positions give nothing.
  EXPECT_EQ(doc.structure.ancestors(doc.tree(), -5), doc.structure.ancestors(doc.tree(), 0));
  EXPECT_TRUE(doc.structure.ancestors(doc.tree(), 4'294'967'295).empty());
  EXPECT_TRUE(doc.structure.breadcrumb(doc.tree(), 4'294'967'295).empty());
  EXPECT_EQ(doc.structure.containerDepth(doc.tree(), 4'294'967'295), 0);
  EXPECT_EQ(doc.structure.containerDepth(doc.tree(), INT64_MAX), 0);
}

TEST(TreeSitterStructureTest, JSONArrayIndexesComeFromTheElementNotTheComma) {
  ParsedText doc(GrammarPacks::json(), R"({"a":[10, 20, {"b":[true]}]})");
  EXPECT_EQ(labels(doc.structure.breadcrumb(doc.tree(), doc.offsetOf("20"))), (std::vector<std::string>{"a", "[1]"}));
  // The comma belongs to the array and to no element, so the path stops at the key rather than
  // borrowing a neighbour's index.
  EXPECT_EQ(labels(doc.structure.breadcrumb(doc.tree(), doc.offsetOf(", 20"))), (std::vector<std::string>{"a"}));
  EXPECT_EQ(labels(doc.structure.breadcrumb(doc.tree(), doc.offsetOf("true"))),
            (std::vector<std::string>{"a", "[2]", "b", "[0]"}));
  // Plain numbers get an entry too, which is why [0] and [1] appear without children.
  EXPECT_EQ(describe(doc.structure.outline(doc.tree())), "a([0] [1] [2](b([0])))");
}

// The index of an element is found among a long array's balanced runs, not counted from the first
// element, so a caret move near the end of 100,000 elements steps to a few hundred nodes.
TEST(TreeSitterStructureTest, ArrayIndexesCostStepsLogarithmicInTheArraysLength) {
  std::string text = "{\"items\": [";
  // The separator is left out before the first element. The line breaks keep each element on a row
  // of its own.
  for (int i = 0; i < 100'000; ++i) text += std::string(i ? ",\n" : "") + "{\"v\": " + std::to_string(i) + "}";
  text += "]}";
  ParsedText doc(GrammarPacks::json(), text);
  struct Case {
    std::string needle;
    std::string index;
  };
  // The closing brace is part of the needle, so the search for 0 or 50000 cannot stop at a longer
  // number that begins alike.
  for (const Case& c : {Case{"{\"v\": 0}", "[0]"}, Case{"{\"v\": 50000}", "[50000]"}, Case{"{\"v\": 99999}", "[99999]"}}) {
    const int64_t element = doc.offsetOf(c.needle);
    // The counter is shared and keeps running, so the difference between two readings gives the
    // cost of the one call between them.
    const int64_t before = syntaxSteps.load();
    // The value starts six bytes into the element, after the brace, the three bytes of the key,
    // the colon and the space.
    const Segments segments = doc.structure.breadcrumb(doc.tree(), element + 6);
    const int64_t steps = syntaxSteps.load() - before;
    EXPECT_EQ(segments, (Segments{{"items", 1}, {c.index, element}, {"v", element + 1}})) << c.needle;
    // A scan from the first element would take at least 50,000 steps for the middle case, so this
    // bound tells the two methods apart.
    EXPECT_LT(steps, 1'000) << c.needle;
  }
}

TEST(TreeSitterStructureTest, FoldsSpanAtLeastTwoLines) {
  ParsedText oneLine(GrammarPacks::json(), R"({"a": [1, 2]})");
  EXPECT_TRUE(oneLine.structure.foldableRegions(oneLine.tree()).empty());

  ParsedText spread(GrammarPacks::json(), "{\"a\": [1,\n 2],\n \"b\": {}\n}\n");
  std::vector<StructureNode> regions = spread.structure.foldableRegions(spread.tree());
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0], (StructureNode{"object", {0, int64_t(spread.text.size()) - 1}, 0, 3}));
  EXPECT_EQ(regions[1].type, "array");
  EXPECT_EQ(regions[1].startLine, 0);
  EXPECT_EQ(regions[1].endLine, 1);
}

TEST(TreeSitterStructureTest, TheFoldWalkLooksAtTheFirst10000NodesOnly) {
  // Five thousand numbers and their commas come before the nested object in pre-order.
  std::string text = "[";
  for (int i = 0; i < 5'000; ++i) text += "1,";
  text += "{\n\"a\": 1\n}\n]";
  ParsedText doc(GrammarPacks::json(), text);
  std::vector<StructureNode> regions = doc.structure.foldableRegions(doc.tree());
  // The array is met at the start of the walk, so it is reported. The object comes after 10,000
  // numbers and commas and is not reached.
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].type, "array");

  std::string early = "[{\n\"a\": 1\n},";
  for (int i = 0; i < 5'000; ++i) early += "1,";
  early += "1]";
  ParsedText earlyDoc(GrammarPacks::json(), early);
  // With the object in front both are found. The array still folds although the walk stops before
  // its last elements, because its extent is read from its own node.
  EXPECT_EQ(types(earlyDoc.structure.foldableRegions(earlyDoc.tree())), (std::vector<std::string>{"array", "object"}));
}

TEST(TreeSitterStructureTest, OutlinesStopAfter10000Entries) {
  std::string text = "{";
  // Makes k0 to k10000, one entry more than the limit, so exactly the last key has to be missing.
  for (int i = 0; i < 10'001; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  text += "}";
  ParsedText doc(GrammarPacks::json(), text);
  OutlineForest outline = doc.structure.outline(doc.tree());
  ASSERT_EQ(outline.size(), 10'000u);
  EXPECT_EQ(outline.front()->label, "k0");
  EXPECT_EQ(outline.back()->label, "k9999");
  EXPECT_EQ(outline.back()->byteOffset, doc.offsetOf("\"k9999\""));
}

TEST(TreeSitterStructureTest, KeysOf4096BytesOrMoreAreNotRead) {
  // The limit counts the quotes: 4,093 letters make 4,095 bytes and can be read, while the second
  // key has one letter more, makes 4,096 and cannot.
  std::string longest(4'093, 'k');  // with its quotes, 4,095 bytes
  ParsedText doc(GrammarPacks::json(), "{\"" + longest + "\": 1, \"" + longest + "k\": {\"inner\": 2}}");
  OutlineForest outline = doc.structure.outline(doc.tree());
  ASSERT_EQ(outline.size(), 2u);
  EXPECT_EQ(outline[0]->label, longest);
  // An unreadable key keeps its place as a question mark and still shows its children.
  EXPECT_EQ(describe({outline[1]}), "?(inner)");
  // The breadcrumb leaves the unreadable key out.
  EXPECT_EQ(labels(doc.structure.breadcrumb(doc.tree(), doc.offsetOf("2}"))), (std::vector<std::string>{"inner"}));
}

TEST(TreeSitterStructureTest, WithoutATreeEveryAnswerIsEmpty) {
  ParsedText doc(GrammarPacks::json(), R"({"a": [1]})");
  // A null tree stands for a document with no parse to answer from, so each query has to check it
  // before touching a node.
  EXPECT_TRUE(doc.structure.foldableRegions(nullptr).empty());
  EXPECT_TRUE(doc.structure.ancestors(nullptr, 3).empty());
  EXPECT_TRUE(doc.structure.breadcrumb(nullptr, 3).empty());
  EXPECT_TRUE(doc.structure.outline(nullptr).empty());
  EXPECT_EQ(doc.structure.containerDepth(nullptr, 3), 0);
}

TEST(TreeSitterStructureTest, HTMLFoldsWithoutBreadcrumbOrOutline) {
  ParsedText doc(test::builtPack(RunTime::html), "<html>\n<body>\n<p>hi</p>\n</body>\n</html>\n");
  // The html and body elements span several lines; the paragraph sits on one line and does not
  // fold.
  EXPECT_EQ(types(doc.structure.foldableRegions(doc.tree())), (std::vector<std::string>{"element", "element"}));
  EXPECT_TRUE(doc.structure.breadcrumb(doc.tree(), doc.offsetOf("hi")).empty());
  EXPECT_TRUE(doc.structure.outline(doc.tree()).empty());
  // All three nested elements count as containers, even the paragraph that does not fold.
  EXPECT_EQ(doc.structure.containerDepth(doc.tree(), doc.offsetOf("hi")), 3);
}

TEST(TreeSitterStructureTest, SymbolOutlinesOfProgrammingLanguages) {
  struct Case {
    RunTime language;
    std::string text;
    const char* outline;
  };
  // The expected strings are in the form that describe writes. They also pin what is left out: the
  // lambda in Python and the plain constant b in JavaScript give no entry. In the last Swift row
  // the 260 letters alone push the keyword past the first 256 bytes, so the struct falls back to
  // class.
  const Case cases[] = {
      // A function in a class is a method; a function in that method is a function again.
      {RunTime::python, "class A:\n    def m(self):\n        def inner():\n            pass\n\ndef f():\n    pass\n",
       "A:class(m:method(inner:function)) f:function"},
      // Symbols inside blocks and expressions are lifted to the enclosing entry.
      {RunTime::python, "if True:\n    def g():\n        x = [lambda: 1]\n", "g:function"},
      {RunTime::rust, "struct P { x: i32 }\nimpl P {\n    fn new() -> P { P { x: 0 } }\n    fn get(&self) {}\n}\n",
       "P:struct P:extension(new:method get:method)"},
      {RunTime::rust, "mod m { enum E { A, B } trait T { fn t(&self); } }\nconst C: i32 = 1;\n",
       "m:namespace(E:enum(A:case B:case) T:interface(t:method)) C:constant"},
      // A forward declaration is no entry; a function returning a pointer is named by its own declarator.
      {RunTime::c, "struct S;\nstruct S { int a; };\nint *make(int n) { return 0; }\ntypedef int (*cb)(int);\n",
       "S:struct make:function (*cb)(int):typealias"},
      {RunTime::c, "#define LIMIT 3\nenum Color { RED, GREEN };\n", "LIMIT:constant Color:enum(RED:case GREEN:case)"},
      {RunTime::cpp, "namespace n {\nclass K {\n  void run() {}\n};\n}\nint K::size() const { return 0; }\n",
       "n:namespace(K:class(run:method)) K::size:function"},
      {RunTime::javascript, "const a = () => 1;\nconst b = 2;\nlet c = function () {};\nclass D { m() {} }\n",
       "a:function c:function D:class(m:method)"},
      {RunTime::go,
       "package p\ntype S []int\ntype T struct{}\ntype I interface{}\nfunc F() {}\nfunc (t T) M() {}\nconst K = 1\n",
       "S:typealias T:struct I:interface F:function M:method K:constant"},
      {RunTime::bash, "setup() {\n  inner() { :; }\n}\n", "setup:function(inner:function)"},
      {RunTime::swift,
       "public struct P {}\nactor A {}\nextension String { func f() {} }\nenum E { case a }\n"
       "class C {\n  var v = 1\n  init() {}\n}\nprotocol Q { func q() }\ntypealias N = Int\n",
       "P:struct A:class String:extension(f:method) E:enum(a:case) C:class(v:property init:initializer) "
       "Q:interface(q:method) N:typealias"},
      // The keyword is the first of its words (split at spaces, tabs and line feeds) in the first 256 bytes.
      {RunTime::swift, "@frozen\npublic\tstruct T {}\nfinal class F {}\n", "T:struct F:class"},
      {RunTime::swift, "@available(iOS, deprecated, message: \"" + std::string(260, 'm') + "\")\nstruct Late {}\n",
       "Late:class"},
  };
  for (const Case& c : cases) {
    ParsedText doc(test::builtPack(c.language), c.text);
    EXPECT_EQ(describe(doc.structure.outline(doc.tree())), c.outline) << c.text;
  }
}

TEST(TreeSitterStructureTest, SymbolEntriesJumpToTheirNames) {
  ParsedText c(test::builtPack(RunTime::c), "int *make(int n) { return n; }\n");
  OutlineForest outline = c.structure.outline(c.tree());
  ASSERT_EQ(outline.size(), 1u);
  // The name starts at offset 5, after the return type and the star, so a jump lands on it and not
  // on the start of the declaration.
  EXPECT_EQ(outline[0]->byteOffset, c.offsetOf("make"));
  EXPECT_EQ(outline[0]->selectionRange, (ByteRange{c.offsetOf("make"), c.offsetOf("make") + 4}));
  EXPECT_EQ(outline[0]->line, 0);
  EXPECT_EQ(labels(c.structure.breadcrumb(c.tree(), c.offsetOf("return"))), (std::vector<std::string>{"make"}));

  // An initializer has no name: its entry starts at the declaration.
  ParsedText swift(test::builtPack(RunTime::swift), "class C {\n  init() {}\n}\n");
  OutlineForest classes = swift.structure.outline(swift.tree());
  ASSERT_EQ(classes.size(), 1u);
  ASSERT_EQ(classes[0]->children.size(), 1u);
  const OutlineNode& init = *classes[0]->children[0];
  EXPECT_EQ(init.label, "init");
  // The entry starts at offset 12, after the ten bytes of the first line and two spaces. With no
  // name to select, the selection range stays unset.
  EXPECT_EQ(init.byteOffset, swift.offsetOf("init"));
  EXPECT_EQ(init.line, 1);
  EXPECT_EQ(init.selectionRange, std::nullopt);
  EXPECT_EQ(swift.structure.breadcrumb(swift.tree(), swift.offsetOf("{}")),
            (Segments{{"C", swift.offsetOf("C {")}, {"init", swift.offsetOf("init")}}));
}

TEST(TreeSitterStructureTest, ANameOf4096BytesIsNoSymbolAndItsContentsAreLifted) {
  // The limit is the one for JSON keys, but here no quotes add to the length. The inner function
  // is lifted to the top level rather than lost.
  std::string name(4'096, 'n');
  ParsedText doc(test::builtPack(RunTime::python), "def " + name + "():\n    def inner():\n        pass\n");
  EXPECT_EQ(describe(doc.structure.outline(doc.tree())), "inner:function");
}

TEST(TreeSitterStructureTest, NamedContainersOfTOMLAndXML) {
  ParsedText toml(test::builtPack(RunTime::toml),
                  "[\"quoted key\"]\na = 1\n['literal']\n[servers.alpha]\nip = \"x\"\n[[item]]\n");
  // Table headers lose either kind of quote, a dotted name stays one label, and the plain keys a
  // and ip give no entry.
  EXPECT_EQ(describe(toml.structure.outline(toml.tree())), "quoted key literal servers.alpha item");
  EXPECT_EQ(labels(toml.structure.breadcrumb(toml.tree(), toml.offsetOf("\"x\""))),
            (std::vector<std::string>{"servers.alpha"}));

  ParsedText xml(test::builtPack(RunTime::xml), "<root>\n  <item/>\n  <group><leaf>t</leaf></group>\n</root>\n");
  // A self-closing element gets an entry just as one with content does.
  EXPECT_EQ(describe(xml.structure.outline(xml.tree())), "root(item group(leaf))");
  EXPECT_EQ(labels(xml.structure.breadcrumb(xml.tree(), xml.offsetOf("t<"))),
            (std::vector<std::string>{"root", "group", "leaf"}));
}

TEST(TreeSitterStructureTest, YAMLKeyValues) {
  // Values sit in wrapper nodes, anchored ones beside their anchor; only double quotes are dropped.
  ParsedText doc(test::builtPack(RunTime::yaml),
                 "servers:\n  - name: x\n    port: 1\n  - name: y\n\"quoted\": 2\n'single': 3\n"
                 "anchored: &a\n  inner: 4\n");
  EXPECT_EQ(describe(doc.structure.outline(doc.tree())),
            "servers([0](name port) [1](name)) quoted 'single' anchored(inner)");
  // The y belongs to the second list item, so the path passes through index 1 and then the key
  // inside that item.
  EXPECT_EQ(labels(doc.structure.breadcrumb(doc.tree(), doc.offsetOf("y\n"))),
            (std::vector<std::string>{"servers", "[1]", "name"}));
}

// Runs `body` on a thread with a small stack, so a walk that recursed per tree level would crash.
void onSmallStack(const std::function<void()>& body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer that pthread_create takes, so
  // the body has to travel through the void pointer argument.
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  // The cast only fits the parameter's type, as run turns the pointer back into one to a const
  // function. A failed assertion returns from this helper and not from the calling test.
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)), 0);
  // The join must come before the return: body and the locals it captures by reference belong to
  // the caller and are used by the thread until then.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST(TreeSitterStructureTest, DeepNestingDoesNotExhaustTheStack) {
  const int depth = 100'000;
  ParsedText json(GrammarPacks::json(), std::string(depth, '[') + "\n1\n" + std::string(depth, ']'));
  // The brackets fill offsets 0 to 99,999 and the line feed is at 100,000, so this is the digit
  // inside the innermost array.
  const int64_t innermost = depth + 1;
  OutlineForest outline;
  std::vector<StructureNode> regions;
  int64_t containers = 0;
  size_t crumbs = 0;
  // Just the walks run on the small stack. Their results go into variables of the test, so the
  // comparisons happen on the normal one.
  onSmallStack([&] {
    regions = json.structure.foldableRegions(json.tree());
    outline = json.structure.outline(json.tree());
    containers = json.structure.containerDepth(json.tree(), innermost);
    crumbs = json.structure.breadcrumb(json.tree(), innermost).size();
  });
  EXPECT_EQ(containers, depth);
  // The breadcrumb names the innermost levels only.
  EXPECT_EQ(crumbs, size_t(StructureProvider::kMaxBreadcrumbSegments));
  // The fold walk visits 10,000 nodes: the document and then an array and its bracket per level.
  EXPECT_EQ(regions.size(), 5'000u);
  // One entry per level until the budget is spent.
  int levels = 0;
  // Follows the first child at each level with a loop, since the nesting is too deep to flatten
  // comfortably by recursion.
  for (const OutlineForest* level = &outline; !level->empty(); level = &level->front()->children) ++levels;
  EXPECT_EQ(levels, 10'000);

  // The symbol walk descends through containers that are not symbols without spending budget.
  ParsedText js(test::builtPack(RunTime::javascript),
                "x = " + std::string(depth, '[') + "() => 1" + std::string(depth, ']') + ";\nfunction last() {}\n");
  std::string symbols;
  onSmallStack([&] { symbols = describe(js.structure.outline(js.tree())); });
  // The arrow function is buried in arrays and has no name of its own, so it gives no entry. That
  // last is still found shows that the 100,000 arrays before it did not use up the budget for
  // entries.
  EXPECT_EQ(symbols, "last:function");
}

TEST(SyntaxNodesTest, TheDescentFindsTreeSittersNodeAndItsParents) {
  const std::pair<RunTime, const char*> snippets[] = {
      {RunTime::python, "class A:\n    def m(self, x=[1, (2, 3)]):\n        return {'k': x}  # c\n"},
      {RunTime::html, "<!DOCTYPE html>\n<p class=\"a\">x &amp; <b>y</b></p>\n<script>let z = 1;</script>\n"},
      {RunTime::cpp, "template <class T> struct S { T v; };\nint main() { return S<int>{}.v; }\n"},
  };
  for (const auto& [language, text] : snippets) {
    ParsedText doc(test::builtPack(language), text);
    // Goes one past the last byte on purpose, so the answer at the very end of the text is
    // compared too.
    for (uint32_t offset = 0; offset <= doc.text.size(); ++offset) {
      std::vector<TSNode> path = pathToDescendant(doc.root(), offset);
      // Tree-sitter's own search for the one byte at the offset is the reference for the node at
      // which the path ends.
      TSNode expected = ts_node_descendant_for_byte_range(doc.root(), offset, offset + 1);
      ASSERT_TRUE(isSameNode(path.back(), expected)) << text << " at " << offset;
      // The path runs from the root down, so each node has to be the child of the one before it.
      // Counting starts at 1 because the root has no parent.
      for (size_t i = 1; i < path.size(); ++i)
        ASSERT_TRUE(isSameNode(ts_node_parent(path[i]), path[i - 1])) << text << " at " << offset;
    }
  }
}

}  // namespace
}  // namespace quarn
