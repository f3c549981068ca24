#include "Markdown/MarkdownParser.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "support/MarkdownNotation.h"

using namespace quarn;

namespace {

struct BlockCase {
  const char* input;
  const char* blocks;
};

const BlockCase kBlockCases[] = {
    {"", ""},
    {"  \n\t\n", ""},
    // Headings: at most six "#", a space after the run, closing "#" runs dropped.
    {"####### word", R"-(p("####### word"))-"},
    {"###", "h3()"},
    {"## Title ##", R"-(h2("Title"))-"},
    {"# Title#", R"-(h1("Title"))-"},
    {"#\tTitle", "p(\"#\tTitle\")"},
    {"  # Title \u3000", R"-(h1("Title"))-"},
    {"# *a* b", R"-(h1(em("a"), " b"))-"},
    // Fences: the whole info text is the language; only the same character, at least as long, closes.
    {"``` one two \ncode\n```", R"-(code(one two; "code"))-"},
    {"```\na\n````\nafter", R"-(code(-; "a"), p("after"))-"},
    {"```\na\n~~~\n  b", R"-(code(-; "a\n~~~\n  b"))-"},
    {"~~~\n  keep indent\n   ~~~  ", R"-(code(-; "  keep indent"))-"},
    {"``\nx", R"-(p("``\nx"))-"},
    // Thematic breaks come before lists and end paragraphs; there are no Setext headings.
    {"- - -", "hr"},
    {"***", "hr"},
    {" * * * * * * * * * * * *", "hr"},
    {"---------------- -x", R"-(p("---------------- -x"))-"},
    {"_\t_ _", "p(em(\"\t\"), \" _\")"},
    {"para\n---", R"-(p("para"), hr)-"},
    // List markers.
    {"-word", R"-(p("-word"))-"},
    {"1234567890. x", R"-(p("1234567890. x"))-"},
    {"3) x", R"-(list(3. [p("x")]))-"},
    {"007. a\n0. b", R"-(list(7. [p("a")] [p("b")]))-"},
    {"- a\n+ b\n* c", R"-(list(• [p("a")] [p("b")] [p("c")]))-"},
    {"- a\n1. b", R"-(list(• [p("a")]), list(1. [p("b")]))-"},
    {"- a\n  - b", R"-(list(• [p("a"), list(• [p("b")])]))-"},
    {"- a\n  more\nb", R"-(list(• [p("a\nmore")]), p("b"))-"},
    {"1. a\n\n2. b\n\nafter", R"-(list(1. [p("a")] [p("b")]), p("after"))-"},
    {"- ```\n  code\n  ```", R"-(list(• [code(-; "code")]))-"},
    {"- a\n  - b\n- c", R"-(list(• [p("a"), list(• [p("b")])] [p("c")]))-"},
    {"- \n- x", R"-(list(• [] [p("x")]))-"},
    // The content column counts a tab as 1, continuation indent counts it as 4.
    {"\t- a\n\t- b", R"-(list(• [p("a"), list(• [p("b")])]))-"},
    {"- a\n\tb", R"-(list(• [p("a\nb")]))-"},
    {"  - a\n - b", R"-(list(• [p("a")]), list(• [p("b")]))-"},
    // Tables: cells keep their own counts; a line without "|" ends the table.
    {"| a | b |\n|---|:-:|\n| 1 | 2 | 3 |\n| 4 |\nend", R"-(table(["a", "b"] | ["1", "2", "3"] ["4"]), p("end"))-"},
    {"a|b\n-|-", R"-(table(["a", "b"] |))-"},
    {"|\u00a0a\u00a0|*b*|\n| --- | --- |", R"-(table(["a", em("b")] |))-"},
    {"a | b\n| x |", R"-(p("a | b\n| x |"))-"},
    {"a | b\n|:|", R"-(p("a | b\n|:|"))-"},
    {"a | b\n---|---\n\n| c |", R"-(table(["a", "b"] |), p("| c |"))-"},
    // Quotes nest; there is no lazy continuation.
    {"> > q", R"-(quote(quote(p("q"))))-"},
    {">a\n  > b\nc", R"-(quote(p("a\nb")), p("c"))-"},
    {"> # h\n>\n> - x", R"-(quote(h1("h"), list(• [p("x")])))-"},
    // HTML blocks run to the next blank line.
    {"<div>\n  x\n\ny", R"-(html("<div>\n  x"), p("y"))-"},
    {"</p>", R"-(html("</p>"))-"},
    {"<!-- c -->", R"-(html("<!-- c -->"))-"},
    {"<éa>", R"-(html("<éa>"))-"},
    {"< not", R"-(p("< not"))-"},
    {"<1>", R"-(p("<1>"))-"},
    // What interrupts a paragraph, and what does not.
    {"a\n# h\nb\n```\nc", R"-(p("a"), h1("h"), p("b"), code(-; "c"))-"},
    {"a\n> q", R"-(p("a"), quote(p("q")))-"},
    {"a\n- x", R"-(p("a"), list(• [p("x")]))-"},
    {"a\n| b |\n|---|", R"-(p("a\n| b |\n|---|"))-"},
    {"a\n<div>", R"-(p("a\n<div>"))-"},
    {"  lead\n\tkept", "p(\"  lead\\n\tkept\")"},
};

TEST(MarkdownParserTest, BlocksFollowTheRecognisersInTheirOrder) {
  for (const BlockCase& c : kBlockCases) {
    EXPECT_EQ(describe(MarkdownParser::parseDocument(c.input)), c.blocks) << "input: " << c.input;
  }
}

TEST(MarkdownParserTest, LineEndsAreNormalisedBeforeSplitting) {
  EXPECT_EQ(MarkdownParser::normalizedLineEnds("a\r\nb\rc\r\r\nd\n"), "a\nb\nc\n\nd\n");
  EXPECT_EQ(MarkdownParser::splitLines(""), std::vector<std::string_view>{""});
  EXPECT_EQ(MarkdownParser::splitLines("a\n\nb\n"), (std::vector<std::string_view>{"a", "", "b", ""}));
  EXPECT_EQ(MarkdownParser::parseDocument("# a\r\nb\rc"), MarkdownParser::parseDocument("# a\nb\nc"));
  EXPECT_EQ(MarkdownParser::parseBlocks(std::vector<std::string>{"- a", "  b"}),
            MarkdownParser::parseDocument("- a\n  b"));
}

struct InlineCase {
  const char* input;
  const char* inlines;
};

const InlineCase kInlineCases[] = {
    {"snake_case_name", R"-("snake", em("case"), "name")-"},
    {"a **word** b", R"-("a ", strong("word"), " b")-"},
    {"***word***", R"-(strong("*word"), "*")-"},
    {"\\*word\\*", R"-("*word*")-"},
    {"\\a\\\\b\\", R"-("a\\b\\")-"},
    {"**a*", R"-("*", em("a"))-"},
    {"*a_b*c_", R"-(em("a_b"), "c_")-"},
    {"__init__", R"-(strong("init"))-"},
    {"**", R"-("**")-"},
    {"~~gone~~ ~one~ ~~", R"-(strike("gone"), " ~one~ ~~")-"},
    // Code spans: closed only by a run at least as long; extra closing backticks are text.
    {"``a`b", R"-("`", code("a"), "b")-"},
    {"`a``", R"-(code("a"), "`")-"},
    {"`a\\`b`", R"-(code("a\\`b"))-"},
    {"\\``a`", R"-("`", code("a"))-"},
    {"`*a*` *b*", R"-(code("*a*"), " ", em("b"))-"},
    {"``", R"-("``")-"},
    // Links and images.
    {"[a b](http://x y)", R"-(link("a b"; "http://x y"))-"},
    {"[a] (u)", R"-("[a] (u)")-"},
    {"![*a*](img.png) x", R"-(image("*a*"; "img.png"), " x")-"},
    {"[*a* `c`](u)", R"-(link(em("a"), " ", code("c"); "u"))-"},
    {"[a [b] c](u)", R"-(link("a [b] c"; "u"))-"},
    {"[a\\]b](u(v)w)", R"-(link("a]b"; "u(v"), "w)")-"},
    {"[a](u", R"-("[a](u")-"},
    {"![a](u", R"-("![a](u")-"},
    {"*[a*](u)", R"-(em("[a"), "](u)")-"},
    {"[*a](u)*", R"-(link("*a"; "u"), "*")-"},
};

TEST(MarkdownParserTest, InlineRulesApplyInTheirOrderAndTextStaysOneNode) {
  for (const InlineCase& c : kInlineCases) {
    EXPECT_EQ(describe(MarkdownParser::parseInline(c.input)), c.inlines) << "input: " << c.input;
  }
}

// The inline rules as written, searching forward at every attempt; the parser must agree with it.
class DirectInlineRules {
 public:
  static std::vector<Inline> parse(const std::string& s, int level = 1) {
    std::vector<Inline> out;
    std::string pending;
    auto flush = [&] {
      if (!pending.empty()) out.push_back(Inline::text(pending));
      pending.clear();
    };
    const bool nests = level < MarkdownParser::kMaxNestingLevels;
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
      char c = s[i];
      if (c == '\\') {
        pending += i + 1 < n ? s[i + 1] : '\\';
        i += i + 1 < n ? 2 : 1;
        continue;
      }
      if (c == '`') {
        size_t run = runLength(s, i, '`');
        for (size_t j = i + run; j < n;) {
          if (s[j] == '\\') {
            j += 2;
          } else if (s[j] == '`' && runLength(s, j, '`') >= run) {
            flush();
            out.push_back(Inline::code(s.substr(i + run, j - i - run)));
            i = j + run;
            goto next;
          } else {
            ++j;
          }
        }
      }
      if ((c == '!' && i + 1 < n && s[i + 1] == '[') || (c == '[' && nests)) {
        size_t open = c == '!' ? i + 1 : i;
        size_t close = matchBracket(s, open);
        if (close != std::string::npos && close + 1 < n && s[close + 1] == '(') {
          size_t paren = s.find(')', close + 2);
          if (paren != std::string::npos) {
            flush();
            std::string url = s.substr(close + 2, paren - close - 2);
            std::string inner = s.substr(open + 1, close - open - 1);
            out.push_back(c == '!' ? Inline::image(inner, url) : Inline::link(parse(inner, level + 1), url));
            i = paren + 1;
            continue;
          }
        }
      }
      if ((c == '*' || c == '_') && nests) {
        size_t width = runLength(s, i, c) >= 2 ? 2 : 1;
        for (size_t j = i + width; j < n;) {
          if (s[j] == '\\') {
            j += 2;
          } else if (runLength(s, j, c) >= width) {
            flush();
            auto children = parse(s.substr(i + width, j - i - width), level + 1);
            out.push_back(width == 2 ? Inline::strong(children) : Inline::emphasis(children));
            i = j + width;
            goto next;
          } else {
            ++j;
          }
        }
      }
      if (c == '~' && nests && runLength(s, i, '~') >= 2 && i + 2 < n) {
        for (size_t j = i + 2; j < n;) {
          if (s[j] == '\\') {
            j += 2;
          } else if (runLength(s, j, '~') >= 2) {
            flush();
            out.push_back(Inline::strike(parse(s.substr(i + 2, j - i - 2), level + 1)));
            i = j + 2;
            goto next;
          } else {
            ++j;
          }
        }
      }
      pending += c;
      ++i;
    next:;
    }
    flush();
    return out;
  }

 private:
  static size_t runLength(const std::string& s, size_t at, char c) {
    size_t k = at;
    while (k < s.size() && s[k] == c) ++k;
    return k - at;
  }
  static size_t matchBracket(const std::string& s, size_t open) {
    int depth = 0;
    for (size_t k = open; k < s.size(); ++k) {
      if (s[k] == '\\') {
        ++k;
      } else if (s[k] == '[') {
        ++depth;
      } else if (s[k] == ']' && --depth == 0) {
        return k;
      }
    }
    return std::string::npos;
  }
};

TEST(MarkdownParserTest, InlineScanningAgreesWithTheDirectRulesOnRandomText) {
  const std::string alphabet = "**__~~``[]()!\\a \n";
  std::mt19937 random(20240611);
  for (int round = 0; round < 200000; ++round) {
    std::string text(random() % 14, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    ASSERT_EQ(describe(MarkdownParser::parseInline(text)), describe(DirectInlineRules::parse(text)))
        << "input: " << text;
  }
  for (const InlineCase& c : kInlineCases) {
    EXPECT_EQ(describe(DirectInlineRules::parse(c.input)), c.inlines) << "input: " << c.input;
  }
}

// Deeper than the cap, markers are text: nothing recurses once per marker.
TEST(MarkdownParserTest, NestingStopsAtTheCap) {
  const int cap = MarkdownParser::kMaxNestingLevels;
  auto blocks = MarkdownParser::parseDocument(std::string(cap + 6, '>') + " x");
  int quotes = 0;
  const std::vector<MarkdownBlock>* level = &blocks;
  while (level->size() == 1 && std::holds_alternative<MarkdownBlock::Blockquote>(level->front().value)) {
    level = &std::get<MarkdownBlock::Blockquote>(level->front().value).blocks;
    ++quotes;
  }
  EXPECT_EQ(quotes, cap - 1);
  EXPECT_EQ(describe(*level), R"-(p(">>>>>>> x"))-");

  std::string lists;
  for (int k = 0; k < cap + 6; ++k) lists += "- ";
  blocks = MarkdownParser::parseDocument(lists + "x");
  int depth = 0;
  level = &blocks;
  while (level->size() == 1 && std::holds_alternative<MarkdownBlock::List>(level->front().value)) {
    level = &std::get<MarkdownBlock::List>(level->front().value).items.front();
    ++depth;
  }
  EXPECT_EQ(depth, cap - 1);
  EXPECT_EQ(describe(*level), R"-(p("- - - - - - - x"))-");

  std::string links = "a";
  for (int k = 0; k < cap + 6; ++k) links = "[" + links + "](u)";
  auto inlines = MarkdownParser::parseInline(links);
  EXPECT_EQ(describe(inlines), describe(DirectInlineRules::parse(links)));
  depth = 0;
  const std::vector<Inline>* run = &inlines;
  while (run->size() == 1 && std::holds_alternative<Inline::Link>(run->front().value)) {
    run = &std::get<Inline::Link>(run->front().value).text;
    ++depth;
  }
  EXPECT_EQ(depth, cap - 1);
  ASSERT_EQ(run->size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Inline::Text>(run->front().value));
}

TEST(MarkdownParserTest, PathologicalInputsEndInPlainShapes) {
  const size_t size = size_t(1) << 20;
  auto single = [](const std::vector<Inline>& inlines) -> std::string {
    if (inlines.size() != 1 || !std::holds_alternative<Inline::Text>(inlines[0].value)) return "not one text";
    return std::get<Inline::Text>(inlines[0].value).text;
  };
  EXPECT_EQ(single(MarkdownParser::parseInline(std::string(size, '['))), std::string(size, '['));
  EXPECT_EQ(single(MarkdownParser::parseInline(std::string(size, '`'))), std::string(size, '`'));
  EXPECT_EQ(single(MarkdownParser::parseInline(std::string(size, '[') + std::string(size, ']'))),
            std::string(size, '[') + std::string(size, ']'));
  // Every "**" closes the "**" before it, leaving empty spans.
  auto stars = MarkdownParser::parseInline(std::string(size, '*'));
  ASSERT_EQ(stars.size(), size / 4);
  EXPECT_EQ(stars.back(), Inline::strong({}));

  std::string lines;
  for (size_t k = 0; k < 100'000; ++k) lines += "- \n";
  auto list = MarkdownParser::parseDocument(lines);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(std::get<MarkdownBlock::List>(list[0].value).items.size(), 100'000u);
}

TEST(MarkdownParserTest, InlineWorkGrowsInProportionToTheTextForEveryShape) {
  // Openers and closers nested `depth` deep.
  auto nested = [](size_t depth, bool mixed) {
    const char* open[] = {"[", "*", "_", "**", "__", "~~"};
    const char* close[] = {"](u)", "*", "_", "**", "__", "~~"};
    const size_t kinds = mixed ? 6 : 1;
    std::string text;
    for (size_t k = 0; k < depth; ++k) text += open[k % kinds];
    text += "a";
    for (size_t k = depth; k-- > 0;) text += close[k % kinds];
    return text;
  };
  auto repeated = [](std::string unit) {
    return std::function<std::string(size_t)>([unit](size_t size) {
      std::string text;
      while (text.size() < size) text += unit;
      return text;
    });
  };
  // Openers without closers, closers far away, runs, escapes, nesting down to the cap, and one
  // nest as deep as the text allows.
  std::vector<std::pair<std::string, std::function<std::string(size_t)>>> shapes;
  for (std::string unit : {"*a _b ", "*", "**", "_", "*_", "a*", "*a\n", "**a*", "__a_", "~~a", "~~~", "`a", "``a`",
                           "`", "[", "[a", "[a]", "[a](", "[a](b ", "![", "![a](", "[*", "*[", "[*a](", "*[a](b)",
                           "\\*", "\\", "]", ")"}) {
    shapes.emplace_back(unit, repeated(unit));
  }
  for (size_t depth : {12, 64, 200}) {
    shapes.emplace_back("nested " + std::to_string(depth), repeated(nested(depth, false) + " "));
    shapes.emplace_back("mixed " + std::to_string(depth), repeated(nested(depth, true) + " "));
  }
  shapes.emplace_back("one nest", [&](size_t size) { return nested(size / 5, false); });
  shapes.emplace_back("one mixed nest", [&](size_t size) { return nested(size / 4, true); });
  shapes.emplace_back("openers then closers", [](size_t size) {
    return std::string(size / 2, '[') + std::string(size / 2, ']');
  });
  for (const auto& [name, make] : shapes) {
    auto steps = [&](size_t size) {
      const std::string text = make(size);
      uint64_t count = 0;
      MarkdownParser::parseInline(text, count);
      return std::pair(double(count), double(text.size()));
    };
    const auto [small, smallSize] = steps(size_t(1) << 16);
    const auto [large, largeSize] = steps(size_t(1) << 19);
    // At most a few steps per character on each of the nesting levels a text can have.
    EXPECT_LE(large / largeSize, 3.0 * MarkdownParser::kMaxNestingLevels) << name;
    // Eight times the text, eight times the work (give or take what a short text saves near its
    // nesting cap).
    EXPECT_LE(large / small, 1.1 * largeSize / smallSize) << name;
  }
}

}  // namespace
