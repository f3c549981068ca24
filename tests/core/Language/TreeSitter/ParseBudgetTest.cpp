// Every parse has a budget of time and memory: past it a document of any language gets its fallback
// highlighter and the reason, is not parsed again on every edit, and is parsed again once it has
// shrunk. A tree that many incremental parses kept within its budget is never refused for the
// memory those parses counted twice.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Language/JSONWindowedLexer.h"
#include "Language/TreeSitter/ParseBudget.h"
#include "support/HighlighterHarness.h"

namespace quarn {
namespace {

using RunTime = GrammarPacks::RunTime;
using namespace std::chrono_literals;

std::string repeated(std::string_view piece, int64_t times) {
  std::string out;
  for (int64_t i = 0; i < times; ++i) out += piece;
  return out;
}

struct Document {
  const char* name;
  std::function<const GrammarPack&()> pack;
  std::string text;
};

std::function<const GrammarPack&()> built(RunTime language) {
  return [language]() -> const GrammarPack& { return test::builtPack(language); };
}

// About 200 KB of ordinary text in every language, whose tree takes several MiB.
std::vector<Document> documents() {
  const int64_t n = 5'000;
  return {
      {"JSON", []() -> const GrammarPack& { return GrammarPacks::json(); },
       "[" + repeated("{\"a\": [1, 2, 3], \"b\": \"x\"},\n", n) + "{}]\n"},
      {"YAML", built(RunTime::yaml), repeated("- a: 1\n  b: [1, 2]\n", n)},
      {"TOML", built(RunTime::toml), repeated("[[t]]\na = 1\nb = [1, 2]\n", n)},
      {"XML", built(RunTime::xml), "<r>" + repeated("<a b=\"1\"><c>text</c></a>\n", n) + "</r>\n"},
      {"Go", built(RunTime::go), "package p\n" + repeated("func f() { x := []int{1, 2}; _ = x }\n", n)},
      {"Shell", built(RunTime::bash), repeated("echo $(ls -l) | grep x\n", n)},
      {"HTML", built(RunTime::html), repeated("<div class=\"a\"><p>text</p></div>\n", n)},
      {"CSS", built(RunTime::css), repeated("a .b { color: red; margin: 0 1px; }\n", n)},
      {"Python", built(RunTime::python), repeated("def f(x):\n    return [x, 1, 2]\n", n)},
      {"JavaScript", built(RunTime::javascript), repeated("function f(x) { return [x, 1, 2]; }\n", n)},
      {"Rust", built(RunTime::rust), repeated("fn f(x: u8) -> [u8; 2] { [x, 1] }\n", n)},
      {"C", built(RunTime::c), repeated("int f(int x) { return x + 1; }\n", n)},
      {"C++", built(RunTime::cpp), repeated("int f(int x) { return std::max(x, 1); }\n", n)},
      {"Swift", built(RunTime::swift), repeated("func f(x: Int) -> Int { return x + 1 }\n", n)},
  };
}

// A clock that moves one second each time it is read: the parse's time is counted in its steps.
ParseClock steppingClock() {
  auto now = std::make_shared<std::chrono::nanoseconds>(0);
  return [now] { return *now += 1s; };
}

ParseLimits limits(std::chrono::nanoseconds time, int64_t memoryBytes) {
  ParseLimits made;
  made.time = time;
  made.memoryBytes = memoryBytes;
  return made;
}

// Past its memory or its time, a document of every language has no tree, the reason, and its fallback.
TEST(ParseBudgetTest, ADocumentPastItsBudgetFallsBack) {
  struct Budget {
    const char* name;
    ParseLimits limits;
    const char* reason;
  };
  const std::vector<Budget> budgets{
      {"memory", limits(1h, int64_t(1) << 20), "Parsing needs more than 1 MiB: no syntax tree"},
      {"time", limits(40s, int64_t(1) << 30), "Parsing takes longer than 40 s: no syntax tree"},
  };
  for (const Budget& budget : budgets) {
    for (const Document& document : documents()) {
      SCOPED_TRACE(std::string(document.name) + " past its " + budget.name);
      test::HighlighterHarness h(document.text, document.pack(), test::bundleResources(),
                                 {[&](int64_t) { return budget.limits; }, steppingClock()});
      ASSERT_TRUE(h.highlighter);
      if (&document.pack() == &GrammarPacks::json()) h.highlighter->setFallback(std::make_shared<JSONWindowedLexer>());
      ASSERT_TRUE(h.settle());
      ASSERT_TRUE(h.highlighter->refusal());
      EXPECT_EQ(*h.highlighter->refusal(), budget.reason);
      EXPECT_TRUE(h.highlighter->foldableRegions().empty());
      const bool coloured = !h.highlighter->spans({0, 64}).empty();
      EXPECT_EQ(coloured, &document.pack() == &GrammarPacks::json());
    }
  }
}

// Within the application's limits the same documents are parsed.
TEST(ParseBudgetTest, OrdinaryDocumentsAreParsedWithinTheirBudget) {
  for (const Document& document : documents()) {
    SCOPED_TRACE(document.name);
    test::HighlighterHarness h(document.text, document.pack());
    ASSERT_TRUE(h.highlighter);
    ASSERT_TRUE(h.settle());
    EXPECT_FALSE(h.highlighter->refusal()) << *h.highlighter->refusal();
    EXPECT_FALSE(h.highlighter->spans({0, 64}).empty());
  }
}

// A refused document is not parsed again on every edit: each attempt would cost the whole budget
// again. Once it has shrunk to half its size it is.
TEST(ParseBudgetTest, ARefusedDocumentIsParsedAgainOnlyOnceItHasShrunk) {
  const std::string text = repeated("int f(int x) { return x + 1; }\n", 5'000);
  int64_t parses = 0;
  test::HighlighterHarness h(text, test::builtPack(RunTime::c), test::bundleResources(),
                             {[&](int64_t size) {
                                ++parses;
                                return limits(1h, size > 10'000 ? int64_t(1) << 20 : int64_t(1) << 30);
                              },
                              {}});
  ASSERT_TRUE(h.settle());
  ASSERT_TRUE(h.highlighter->refusal());
  EXPECT_EQ(parses, 1);

  h.editing.controller->replaceBytes({0, 0}, Bytes{'\n'}, "Edit");
  ASSERT_TRUE(h.settle());
  h.editing.controller->replaceBytes({0, int64_t(text.size()) / 2}, Bytes{}, "Edit");
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(parses, 1);
  EXPECT_TRUE(h.highlighter->refusal());

  h.editing.controller->replaceBytes({0, h.editing.buffer->byteCount() - 64}, Bytes{}, "Edit");
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(parses, 2);
  EXPECT_FALSE(h.highlighter->refusal());
  EXPECT_FALSE(h.highlighter->spans({0, 64}).empty());
}

// Incremental parses count what they add, not what they let go of: after many edits in place the
// count passes the budget although the tree does not, and the next parse measures the tree afresh
// instead of refusing it.
TEST(ParseBudgetTest, EditsInPlaceNeverRefuseATreeThatFits) {
  const std::string text = repeated("int f(int x) { return x + 1; }\n", 2'000);
  int64_t treeBytes = 0;
  {
    // What one whole parse of the text holds, read from a parse of it alone.
    ParseMeter meter(limits(1h, int64_t(1) << 30));
    ParserHandle parser(ts_parser_new());
    ts_parser_set_language(parser.get(), test::builtPack(RunTime::c).language);
    TreeHandle tree(ts_parser_parse_string(parser.get(), nullptr, text.data(), uint32_t(text.size())));
    treeBytes = meter.memoryBytes();
  }
  ASSERT_GT(treeBytes, 0);
  test::HighlighterHarness h(text, test::builtPack(RunTime::c), test::bundleResources(),
                             {[&](int64_t) { return limits(1h, treeBytes * 3 / 2); }, {}});
  ASSERT_TRUE(h.settle());
  ASSERT_FALSE(h.highlighter->refusal());
  // Each edit rewrites a whole function in the middle of the file.
  const int64_t middle = int64_t(text.size()) / 2 / 31 * 31;
  for (int round = 0; round < 40; ++round) {
    const std::string replacement = "int g(int y) { return y - " + std::to_string(round % 10) + "; }\n";
    h.editing.controller->replaceBytes({middle, middle + 31}, Bytes(replacement.begin(), replacement.end()), "Edit");
    ASSERT_TRUE(h.settle());
    ASSERT_FALSE(h.highlighter->refusal()) << "round " << round << ": " << *h.highlighter->refusal();
  }
}

// The meter counts what tree-sitter holds for the parse on its own thread, and nothing of other
// threads' parses.
TEST(ParseBudgetTest, TheMeterCountsWhatTheParseHolds) {
  const std::string text = repeated("int f(int x) { return x + 1; }\n", 1'000);
  ParserHandle parser(ts_parser_new());
  ts_parser_set_language(parser.get(), test::builtPack(RunTime::c).language);
  ParseMeter meter(limits(1h, int64_t(1) << 30));
  TreeHandle tree(ts_parser_parse_string(parser.get(), nullptr, text.data(), uint32_t(text.size())));
  const int64_t held = meter.memoryBytes();
  // Every function holds a few nodes of tens of bytes.
  EXPECT_GT(held, 1'000 * 100);
  EXPECT_LT(held, int64_t(text.size()) * 100);
  tree.reset();
  EXPECT_LT(meter.memoryBytes(), held / 4);
  EXPECT_FALSE(meter.refusal());
}

// A parse from scratch whose first eighth already foretells twice its budget stops there, before it
// has spent the budget; one that fits is never stopped by the forecast.
TEST(ParseBudgetTest, AParseForetellingTwiceItsBudgetStopsEarly) {
  const std::string text = repeated("int f(int x) { return x + 1; }\n", 5'000);
  auto parseWithin = [&](int64_t memoryBytes) {
    ParseLimits within = limits(1h, memoryBytes);
    within.documentBytes = int64_t(text.size());
    ParseMeter meter(within);
    TreeHandle tree(test::parseInPieces(test::builtPack(RunTime::c).language, text, meter.options()));
    return std::make_tuple(tree != nullptr, meter.memoryBytes(), meter.refusal());
  };
  const auto [parsed, treeBytes, none] = parseWithin(int64_t(1) << 30);
  ASSERT_TRUE(parsed);
  ASSERT_FALSE(none);

  const auto [fits, fitBytes, fitRefusal] = parseWithin(treeBytes + treeBytes / 10);
  EXPECT_TRUE(fits);
  EXPECT_FALSE(fitRefusal);

  const auto [stopped, spent, refusal] = parseWithin(treeBytes / 4);
  EXPECT_FALSE(stopped);
  ASSERT_TRUE(refusal);
  EXPECT_TRUE(refusal->starts_with("Parsing needs more than")) << *refusal;
  EXPECT_LT(spent, treeBytes / 4);
}

}  // namespace
}  // namespace quarn
