// Documents that nest very deeply never end the program: the parser survives every shape that the
// system's runtime died of, and what nests deeper than its language allows is refused before a
// parse, with no structure, the fallback colours and a reason.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Language/JSONWindowedLexer.h"
#include "Language/TreeSitter/NestingScan.h"
#include "support/HighlighterHarness.h"

namespace quarn {
namespace {

using RunTime = GrammarPacks::RunTime;

std::string repeated(std::string_view piece, int64_t times) {
  std::string out;
  out.reserve(piece.size() * size_t(times));
  for (int64_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Each level one space deeper than the last.
std::string indented(std::string_view line, int64_t levels, std::string_view last = "") {
  std::string out;
  for (int64_t i = 0; i < levels; ++i) out += std::string(size_t(i), ' ') + std::string(line) + "\n";
  return out + std::string(size_t(levels), ' ') + std::string(last);
}

struct Shape {
  const char* name;
  std::function<const GrammarPack&()> pack;
  std::function<std::string()> text;
  bool refused;
  // The start of the reason, when it matters which bound refused the shape.
  const char* reason = "";
};

// YAML mappings whose values are sequences at the key's own column, each entry a mapping one level
// deeper: two levels of YAML's scanner per two columns.
std::string sequencesBesideMappings(int64_t steps) {
  std::string out = "a:\n";
  for (int64_t i = 0; i < steps; ++i) out += std::string(size_t(2 * i), ' ') + "- k" + std::to_string(i) + ":\n";
  return out + std::string(size_t(2 * steps), ' ') + "- z\n";
}

// A few levels, a flow sequence that never closes, then block mappings one column deeper each: the
// parser drops the bracket, and the mappings nest as block structure.
std::string mappingsAfterAnUnclosedBracket(int64_t levels) {
  std::string out = "k:\n" + std::string(50, ' ') + "k:\n" + std::string(100, ' ') + "k:\n" + std::string(100, ' ') +
                    "- [\n";
  for (int64_t i = 0; i < levels; ++i) out += std::string(size_t(i), ' ') + "k:\n";
  return out;
}

const GrammarPack& json() { return GrammarPacks::json(); }
std::function<const GrammarPack&()> built(RunTime language) {
  return [language]() -> const GrammarPack& { return test::builtPack(language); };
}

std::vector<Shape> shapes() {
  std::vector<Shape> table;
  for (int64_t depth : {1'000, 10'000, 100'000, 1'000'000}) {
    const bool refused = depth > NestingLimits::kDefaultLevels;
    const std::string d = std::to_string(depth);
    auto add = [&](std::string name, std::function<const GrammarPack&()> pack, std::function<std::string()> text) {
      static std::vector<std::string> names;
      names.push_back(name + " " + d);
      table.push_back({names.back().c_str(), std::move(pack), std::move(text), refused});
    };
    add("JSON unclosed objects", json, [=] { return repeated("{\"a\":", depth); });
    add("JSON unclosed keys", json, [=] { return repeated("{\"backgroundColor\": ", depth); });
    add("JSON closed objects", json, [=] { return repeated("{\"a\":", depth) + "1" + repeated("}", depth); });
    add("JSON unclosed arrays", json, [=] { return repeated("[1,", depth); });
    add("JSON closed arrays", json, [=] { return repeated("[", depth) + repeated("]", depth); });
    add("YAML flow sequences", built(RunTime::yaml), [=] { return repeated("[", depth); });
    add("XML unclosed elements", built(RunTime::xml), [=] { return repeated("<a>", depth); });
    add("XML closed elements", built(RunTime::xml), [=] { return repeated("<a>", depth) + repeated("</a>", depth); });
    add("HTML unclosed elements", built(RunTime::html), [=] { return repeated("<div>", depth); });
    add("C unclosed braces", built(RunTime::c), [=] { return "void f() " + repeated("{", depth); });
    add("C closed braces", built(RunTime::c), [=] { return "void f() " + repeated("{", depth) + repeated("}", depth); });
    add("Python unclosed parentheses", built(RunTime::python), [=] { return "x = " + repeated("(", depth); });
  }
  // Indentation: each level costs a line as long as the depth, so these stay shallower.
  table.push_back({"Python indentation 1,000", built(RunTime::python), [] { return indented("if x:", 1'000, "pass\n"); },
                   false});
  table.push_back({"Python indentation 3,000", built(RunTime::python), [] { return indented("if x:", 3'000, "pass\n"); },
                   false});
  table.push_back({"YAML block mappings 200", built(RunTime::yaml), [] { return indented("a:", 199, "b\n"); }, false});
  table.push_back({"YAML block mappings 201", built(RunTime::yaml), [] { return indented("a:", 200, "b\n"); }, true});
  table.push_back({"YAML block mappings 3,000", built(RunTime::yaml), [] { return indented("a:", 3'000); }, true});
  table.push_back({"YAML compact sequences 300", built(RunTime::yaml), [] { return repeated("- ", 300) + "a\n"; },
                   true});
  // A comment line in the middle closes none of YAML's levels.
  table.push_back({"YAML block mappings 300 with a comment", built(RunTime::yaml), [] {
                     std::string out;
                     for (int64_t i = 0; i < 300; ++i) {
                       out += std::string(size_t(i), ' ') + "a:\n";
                       if (i == 150) out += "# comment\n";
                     }
                     return out + std::string(300, ' ') + "b\n";
                   },
                   true, "Indented deeper than 200"});
  table.push_back({"YAML block mappings 190 between comments", built(RunTime::yaml), [] {
                     std::string out;
                     for (int64_t i = 0; i < 190; ++i) out += std::string(size_t(i), ' ') + "a:\n# comment\n\n";
                     return out;
                   },
                   false});
  table.push_back({"YAML sequences beside mappings 130", built(RunTime::yaml), [] { return sequencesBesideMappings(130); },
                   true, "Indented deeper than 200"});
  table.push_back({"YAML mappings after an unclosed bracket 260", built(RunTime::yaml),
                   [] { return mappingsAfterAnUnclosedBracket(260); }, true, "Indented deeper than 200"});
  // Closers inside quotes close nothing.
  table.push_back({"YAML flow sequences around quoted closers", built(RunTime::yaml),
                   [] { return repeated("[']', ", 100'000); }, true, "Nested deeper"});
  table.push_back({"Python lists around quoted closers", built(RunTime::python),
                   [] { return "x = " + repeated("[']', ", 100'000); }, true, "Nested deeper"});
  table.push_back({"C initialisers around quoted closers", built(RunTime::c),
                   [] { return "int x[] = " + repeated("{']', ", 100'000); }, true, "Nested deeper"});
  table.push_back({"C++ initialisers around raw strings", built(RunTime::cpp),
                   [] { return "auto x = " + repeated("{R\"(})\", ", 100'000); }, true, "Nested deeper"});
  table.push_back({"JavaScript arrays around quoted closers", built(RunTime::javascript),
                   [] { return "x = " + repeated("[\"]\", `]`, ", 100'000); }, true, "Nested deeper"});
  table.push_back({"JavaScript template code", built(RunTime::javascript),
                   [] { return "x = `" + repeated("${[", 100'000); }, true, "Nested deeper"});
  table.push_back({"Rust arrays around quoted closers", built(RunTime::rust),
                   [] { return "let x = " + repeated("[']', r#\"]\"#, ", 100'000); }, true, "Nested deeper"});
  table.push_back({"Go composites around quoted closers", built(RunTime::go),
                   [] { return "var x = " + repeated("[]T{'}', `}`, ", 100'000); }, true, "Nested deeper"});
  table.push_back({"Swift interpolation", built(RunTime::swift),
                   [] { return "let x = \"" + repeated("\\((", 100'000); }, true, "Nested deeper"});
  table.push_back({"TOML arrays around quoted closers", built(RunTime::toml),
                   [] { return "a = " + repeated("[']', \"]\", ", 100'000); }, true, "Nested deeper"});
  table.push_back({"CSS blocks around quoted closers", built(RunTime::css),
                   [] { return repeated("a { content: '}'; ", 100'000); }, true, "Nested deeper"});
  table.push_back({"Shell command substitution in quotes", built(RunTime::bash),
                   [] { return "echo \"" + repeated("$(", 100'000); }, true, "Nested deeper"});
  table.push_back({"Shell heredocs past the scanner's state", built(RunTime::bash), [] {
                     std::string words;
                     std::string bodies;
                     for (int i = 0; i < 300; ++i) {
                       words += " <<D" + std::to_string(i);
                       bodies += "D" + std::to_string(i) + "\n";
                     }
                     return "cat" + words + "\n" + bodies;
                   },
                   false});
  // A heredoc word that takes the shell scanner's state past its buffer: no tree, and the reason.
  table.push_back({"Shell heredoc word past the scanner's state", built(RunTime::bash),
                   [] {
                     const std::string word(1'013, 'D');
                     return "cat <<" + word + "\nbody\n" + word + "\n" + repeated("echo after\n", 1'000);
                   },
                   true, "Nested deeper than its grammar"});
  // Markup inside attribute values and scripts is no markup.
  table.push_back({"XML end tags in attribute values 200,000", built(RunTime::xml),
                   [] { return repeated("<a x=\"</\">", 200'000); }, true, "Nested deeper"});
  table.push_back({"XML empty-element ends in attribute values 200,000", built(RunTime::xml),
                   [] { return repeated("<a x='/>'>", 200'000); }, true, "Nested deeper"});
  table.push_back({"HTML end tags in attribute values 200,000", built(RunTime::html),
                   [] { return repeated("<div title=\"</div>\">", 200'000); }, true, "Nested deeper"});
  table.push_back({"HTML end tags in scripts", built(RunTime::html),
                   [] { return repeated("<div><script>'</div>'</script>", 20'000); }, true, "Nested deeper"});
  // Within every bound of nesting, yet a tree of 140 bytes per byte of text.
  table.push_back({"C 1,000,000 additions", built(RunTime::c), [] { return "int x = " + repeated("1+", 1'000'000) + "1;\n"; },
                   true, "Parsing"});
  // No brackets at all, yet as deep a parse stack: a chain of prefix operators left unfinished.
  table.push_back({"JavaScript 100,000 negations", built(RunTime::javascript), [] { return repeated("!", 100'000); },
                   false});
  table.push_back({"Python 100,000 nots", built(RunTime::python), [] { return "x = " + repeated("not ", 100'000); },
                   false});
  return table;
}

// The application's budgets, with the parse's time read in its steps rather than on a clock: whether
// a shape runs out of time does not depend on how busy the machine is (markup 10,000 levels deep
// takes about as long as the budget allows), and a shape whose steps run away still stops.
test::ParseBudgetOverride budgetInSteps() {
  auto now = std::make_shared<std::chrono::nanoseconds>(0);
  return {&ParseLimits::forDocument, [now] { return *now += std::chrono::milliseconds(1); }};
}

// Parses the shape and asks every question a window asks; the mismatches, if any.
std::string check(const Shape& shape) {
  std::string text = shape.text();
  test::HighlighterHarness h(text, shape.pack(), test::bundleResources(), budgetInSteps());
  if (!h.highlighter || !h.settle()) return "no parse within the tests' patience";
  const int64_t size = int64_t(text.size());
  TreeSitterHighlighter& highlighter = *h.highlighter;
  highlighter.spans({0, std::min<int64_t>(size, 4'096)});
  highlighter.spans({std::max<int64_t>(size - 4'096, 0), size});
  const auto folds = highlighter.foldableRegions();
  highlighter.breadcrumb(size - 1);
  highlighter.ancestors(size / 2);
  const int64_t depth = highlighter.containerDepth(size / 2);
  highlighter.outline();
  const bool refused = highlighter.refusal().has_value();
  if (refused != shape.refused) return refused ? "refused: " + *highlighter.refusal() : "parsed";
  if (refused && !highlighter.refusal()->starts_with(shape.reason)) return "refused: " + *highlighter.refusal();
  if (refused && (!folds.empty() || depth != 0)) return "structure while refused";
  return {};
}

TEST(DeepNestingTest, NoShapeEndsTheProgram) {
  // A shape that killed the process would take the whole test program with it: run them in a child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::ostringstream failures;
        for (const Shape& shape : shapes()) {
          std::fprintf(stderr, "%s\n", shape.name);
          if (std::string failed = check(shape); !failed.empty()) failures << shape.name << ": " << failed << "\n";
        }
        std::fprintf(stderr, "%s", failures.str().c_str());
        std::exit(failures.str().empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Brackets inside strings and comments do not count, as each language quotes and comments; text that
// never closes counts as code. Markup counts open elements, HTML's void ones open none and its
// scripts hold text. YAML's markers open levels of their own, and lines a scanner skips close none.
TEST(DeepNestingTest, WhatTheScanCounts) {
  struct Case {
    const char* text;
    NestingLimits limits;
    int64_t levels;
    int64_t indentation;
  };
  auto rules = [](const LexicalRules& lexical) {
    NestingLimits limits;
    limits.lexical = &lexical;
    return limits;
  };
  NestingLimits markup = rules(LexicalRules::markup());
  markup.countsTags = true;
  NestingLimits html = markup;
  html.hasVoidElements = true;
  const NestingLimits yaml = rules(LexicalRules::yaml());
  const NestingLimits python = rules(LexicalRules::python());
  const NestingLimits c = rules(LexicalRules::c());
  const std::vector<Case> cases{
      {R"({"a": [1, [2]], "b": "[[[[\"[["})", {}, 3, 1},
      {"{\n  \"a\": [\n    1\n  ]\n}\n", {}, 2, 3},
      {"[\"]]\n[", {}, 1, 1},
      {"// ]]\n/* ]] \" */ [[", {}, 2, 0},
      {"<a><b/><c x=\"<\"></c><!-- <d> --><?pi?></a>", markup, 2, 1},
      {"<a x=\"</\"><a x='/>'><a x=\"</a>\">", markup, 3, 1},
      {"<a><!-- </a></a> --><b>", markup, 2, 1},
      {"<a x=\"</a></a>", markup, 1, 1},
      {"<div><br><img src=x><p>text</p></div>", html, 2, 1},
      {"<div><br/><p>", html, 2, 1},
      {"<div><script>'</div></div>'</script><p><p>", html, 3, 1},
      {"<div><br><img src=x><p>text</p></div>", markup, 4, 1},
      {R"(x = [']', "]", ''']
]]''', r'\\', [
)", python, 2, 1},
      {R"(x = f"]]" [f"{[[1]]}")", python, 4, 1},
      {"# it's ]]\nx = [[", python, 2, 1},
      {R"(int x[] = {']', '\'', 1'000, "]"}; /* ' */ [[)", c, 2, 1},
      {"a = '\n[[", c, 2, 1},
      {"- - - a\n-1\n", yaml, 0, 5},
      {"a:\n  b:\n    c: [d]\n  e: f\n", yaml, 1, 3},
      {"a: [']', \"]\", it's]\n", yaml, 1, 1},
      {"a:\n  b:\n# comment\n\n    c:\n", yaml, 0, 3},
      {"a:\n- b:\n  - c:\n", yaml, 0, 5},
      {"a:\n  b: \"x\ny\"\n  c:\n    d:\n", yaml, 0, 3},
  };
  for (const Case& c : cases) {
    ArrayByteReader reader(Bytes(c.text, c.text + std::char_traits<char>::length(c.text)));
    NestingScan::Result result = NestingScan::measure(reader, c.limits);
    EXPECT_EQ(result.levels, c.levels) << c.text;
    EXPECT_EQ(result.indentationLevels, c.indentation) << c.text;
  }
}

// Past the limit a JSON document is coloured by the windowed lexer and has no structure; an edit that
// brings it back within the limit brings the syntax tree back.
TEST(DeepNestingTest, ARefusedDocumentUsesTheFallbackUntilAnEditFixesIt) {
  const int64_t levels = NestingLimits::kDefaultLevels + 1;
  const std::string deep = repeated("[", levels) + "1" + repeated("]", levels);
  test::HighlighterHarness h(deep, json());
  ASSERT_TRUE(h.highlighter);
  h.highlighter->setFallback(std::make_shared<JSONWindowedLexer>());
  ASSERT_TRUE(h.settle());
  ASSERT_TRUE(h.highlighter->refusal());
  EXPECT_EQ(*h.highlighter->refusal(), "Nested deeper than 10,000 levels: no syntax tree");
  EXPECT_EQ(h.highlighter->spans({levels - 1, levels + 1}),
            (std::vector<HighlightSpan>{{{levels - 1, levels}, HighlightKind::punctuation},
                                        {{levels, levels + 1}, HighlightKind::number}}));
  EXPECT_TRUE(h.highlighter->foldableRegions().empty());
  EXPECT_EQ(h.highlighter->containerDepth(levels), 0);

  // One level less: parsed again.
  h.editing.controller->replaceBytes({int64_t(deep.size()) - 1, int64_t(deep.size())}, Bytes{}, "Edit");
  h.editing.controller->replaceBytes({0, 1}, Bytes{}, "Edit");
  ASSERT_TRUE(h.settle());
  EXPECT_FALSE(h.highlighter->refusal());
  EXPECT_EQ(h.highlighter->containerDepth(levels - 1), NestingLimits::kDefaultLevels);
}

}  // namespace
}  // namespace quarn
