/*
 * Tests a Markdown parser by turning the trees it returns into text with describe and comparing
 * that text. Fixed tables give inputs with their expected trees, and two small parsers written
 * straight from the rules, one for inline text and one for blocks, are compared with the real one
 * on random text. These two are also run over the fixed tables, which ties random agreement to the
 * hand-written results. The last tests use large repetitive inputs and check node counts or step
 * counts at two sizes, so that memory and work follow the text length or a reader's limits.
 */
#include "Markdown/MarkdownParser.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cctype>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "Encoding/UnicodeCharacters.h"
#include "support/MarkdownNotation.h"

using namespace quarn;

namespace {

// A document and the text describe must give for its blocks. The real parser and DirectBlockRules
// are both checked against it, so a rule change needs the row, the parser and the reference to
// change together.
struct BlockCase {
  const char* input;
  const char* blocks;
};

// In the expected notation, code(-; ...) is a code block without a language, a bullet marks an
// unordered list, a number such as 3. is the start of an ordered one, and each bracket pair inside
// a list is one item, empty for an item without content. The raw strings use the delimiter "-"
// because the expected texts themselves contain a quote followed by a closing parenthesis, which
// would end a plain raw string early.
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
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the input is
    // printed because the rows have no names.
    EXPECT_EQ(describe(MarkdownParser::parseDocument(c.input)), c.blocks) << "input: " << c.input;
  }
}

TEST(MarkdownParserTest, LineEndsAreNormalisedBeforeSplitting) {
  // The pair CR LF counts as one line end, but a CR before another CR stands alone: "c\r\r\nd" has
  // two line ends and so an empty line between c and d.
  EXPECT_EQ(MarkdownParser::normalizedLineEnds("a\r\nb\rc\r\r\nd\n"), "a\nb\nc\n\nd\n");
  // A split gives one more line than there are line feeds. The empty text is therefore one empty
  // line, not zero lines, and the three feeds of the next check give four lines, the last one
  // empty.
  EXPECT_EQ(MarkdownParser::splitLines(""), std::vector<std::string_view>{""});
  EXPECT_EQ(MarkdownParser::splitLines("a\n\nb\n"), (std::vector<std::string_view>{"a", "", "b", ""}));
  EXPECT_EQ(MarkdownParser::parseDocument("# a\r\nb\rc"), MarkdownParser::parseDocument("# a\nb\nc"));
  EXPECT_EQ(MarkdownParser::parseBlocks(std::vector<std::string>{"- a", "  b"}),
            MarkdownParser::parseDocument("- a\n  b"));
}

// A run of inline text and its expected nodes. DirectInlineRules is checked against the same rows.
struct InlineCase {
  const char* input;
  const char* inlines;
};

// The first opener from the left that finds a closer wins. In "***word***" the opener is two stars
// wide, the first run of at least two after it closes it, and the third star on each side is left
// over: one inside the strong node and one as text behind it. In "**a*" the double opener finds no
// closer, so one star becomes text and the second is tried again as a single opener.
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
    // Escaped characters and openers that failed must join the text around them, so a row such as
    // "a\\b\\" expects one text node and not several neighbours.
    EXPECT_EQ(describe(MarkdownParser::parseInline(c.input)), c.inlines) << "input: " << c.input;
  }
}

// Links and images keep their strings apart from the node; a parsed document still copies, moves
// and compares as a plain value, whoever goes first.
TEST(MarkdownParserTest, ParsedLinksAndImagesAreIndependentValues) {
  // The text mixes a link that has child nodes with an image whose description is empty and one
  // whose is not, so copying has to reach nested nodes and both strings.
  const std::string text = "see [the *guide*](docs/a-rather-long-path/guide.md) and ![](p.png) ![a diagram](d.svg)";
  const std::string expected = describe(MarkdownParser::parseInline(text));
  ASSERT_EQ(expected,
            "\"see \", link(\"the \", em(\"guide\"); \"docs/a-rather-long-path/guide.md\"), \" and \", "
            "image(\"\"; \"p.png\"), \" \", image(\"a diagram\"; \"d.svg\")");

  // The optional makes it possible to destroy the source vector while its copies live on. A copy
  // that still leaned on the source's storage would then show in the comparisons below.
  std::optional<std::vector<Inline>> original = MarkdownParser::parseInline(text);
  std::vector<Inline> copy = *original;
  std::vector<Inline> assigned = MarkdownParser::parseInline("[x](y)");
  // The target already holds a link, so this covers assignment over live nodes and not just
  // construction of new ones.
  assigned = copy;
  std::vector<Inline> moved = std::move(*original);
  original.reset();
  for (const std::vector<Inline>* nodes : {&copy, &assigned, &moved}) EXPECT_EQ(describe(*nodes), expected);
  EXPECT_EQ(copy, moved);

  // The first node changes from text to a link here, so the assignment has to replace one kind of
  // node by another.
  copy.front() = assigned[1];
  EXPECT_EQ(describe({copy.front()}), describe({moved[1]}));
  // The two images differ in nothing but their URL, so equality has to look at the strings
  // themselves.
  EXPECT_NE(MarkdownParser::parseInline("![a](b)"), MarkdownParser::parseInline("![a](c)"));
}

// The inline rules as written, searching forward at every attempt; the parser must agree with it.
class DirectInlineRules {
 public:
  // Walks the text once from the left and at each position tries an escape, a code span, a link or
  // image, emphasis and strikethrough, in that order. An attempt without a closer has no effect:
  // control falls to the bottom, one character becomes text, and the next position starts afresh.
  // Content is cut out and parsed by itself one level down, so a delimiter inside a span cannot
  // pair with one outside it.
  static std::vector<Inline> parse(const std::string& s, int level = 1) {
    std::vector<Inline> out;
    std::string pending;
    // Has to run before a node is appended, or the text in front of a span would end up behind it.
    // Skipping an empty buffer keeps empty text nodes out of the result.
    auto flush = [&] {
      if (!pending.empty()) out.push_back(Inline::text(pending));
      pending.clear();
    };
    // At the last level, links, emphasis and strikethrough stay text because they would need a
    // deeper parse. Code spans and images are still made there, as they hold plain strings and no
    // child nodes.
    const bool nests = level < MarkdownParser::kMaxNestingLevels;
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
      char c = s[i];
      if (c == '\\') {
        // The backslash goes and the byte after it is kept as text, whatever it is; a backslash at
        // the very end stands for itself. For a multi-byte character just its first byte is taken
        // here, and the rest follow as ordinary text.
        pending += i + 1 < n ? s[i + 1] : '\\';
        i += i + 1 < n ? 2 : 1;
        continue;
      }
      if (c == '`') {
        size_t run = runLength(s, i, '`');
        // When no run is long enough, one backtick becomes text and the next position tries a run
        // shorter by one. In "``a`b" the run of two fails, then the run of one at index 1 closes
        // at index 3 and gives the code "a".
        for (size_t j = i + run; j < n;) {
          if (s[j] == '\\') {
            // An escaped backtick cannot close the span, yet the backslash stays in the content,
            // because the code text is copied from the source unchanged.
            j += 2;
          } else if (s[j] == '`' && runLength(s, j, '`') >= run) {
            flush();
            out.push_back(Inline::code(s.substr(i + run, j - i - run)));
            // Moves on by the opener's length, not the closer's, so "`a``" leaves one backtick to
            // be read again as possible markup.
            i = j + run;
            // A continue here would go on with the inner search loop; the jump ends the whole step
            // of the outer loop.
            goto next;
          } else {
            ++j;
          }
        }
      }
      if ((c == '!' && i + 1 < n && s[i + 1] == '[') || (c == '[' && nests)) {
        size_t open = c == '!' ? i + 1 : i;
        // Brackets are matched before emphasis inside them is looked at, so in "[*a](u)*" the link
        // wins and the first star is text within it.
        size_t close = matchBracket(s, open);
        if (close != std::string::npos && close + 1 < n && s[close + 1] == '(') {
          // The URL ends at the first closing parenthesis, with no nesting and no escapes.
          // "(u(v)w)" therefore gives the URL "u(v" and leaves "w)" as text.
          size_t paren = s.find(')', close + 2);
          if (paren != std::string::npos) {
            flush();
            std::string url = s.substr(close + 2, paren - close - 2);
            std::string inner = s.substr(open + 1, close - open - 1);
            // An image keeps the text between its brackets as written, so "![*a*](img.png)" has
            // the stars in its description, while the text of a link is parsed into nodes.
            out.push_back(c == '!' ? Inline::image(inner, url) : Inline::link(parse(inner, level + 1), url));
            i = paren + 1;
            continue;
          }
        }
      }
      if ((c == '*' || c == '_') && nests) {
        // A run of three or more still opens with two, and the rest of the run becomes part of the
        // content or closes the span at once. Four stars are thus an empty strong node.
        size_t width = runLength(s, i, c) >= 2 ? 2 : 1;
        // The search looks at characters alone and does not step over links or code. That is why
        // "*[a*](u)" ends its emphasis inside the brackets.
        for (size_t j = i + width; j < n;) {
          if (s[j] == '\\') {
            j += 2;
          } else if (runLength(s, j, c) >= width) {
            flush();
            // The width of the closer may exceed that of the opener: in "*a**b" the first of the
            // two stars closes the emphasis, and the second is read again.
            auto children = parse(s.substr(i + width, j - i - width), level + 1);
            out.push_back(width == 2 ? Inline::strong(children) : Inline::emphasis(children));
            i = j + width;
            goto next;
          } else {
            ++j;
          }
        }
      }
      // One tilde has no meaning of its own, so there is no single-width attempt to fall back to
      // as there is for stars.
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
    // The empty statement is there because, before C++23, a label cannot stand directly in front
    // of a closing brace.
    next:;
    }
    flush();
    return out;
  }

 private:
  // Gives 0 when another character stands at the position, which lets the callers test for a
  // delimiter and its length in one comparison.
  static size_t runLength(const std::string& s, size_t at, char c) {
    size_t k = at;
    while (k < s.size() && s[k] == c) ++k;
    return k - at;
  }
  // Expects an opening bracket at open, which brings the depth to 1. In "[a [b] c](u)" the depth
  // goes 1, 2, 1, 0 and the result is index 8. A bracket after a backslash is skipped, and npos
  // means that the text ended first.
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
  // The emphasis, tilde and backtick characters stand in the string twice and so are drawn twice
  // as often as the others, which makes runs of two or more common in texts of at most 13
  // characters.
  const std::string alphabet = "**__~~``[]()!\\a \n";
  std::mt19937 random(20240611);
  for (int round = 0; round < 200000; ++round) {
    std::string text(random() % 14, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    // ASSERT stops at the first disagreement, since one difference in the rules would otherwise be
    // reported in a great many rounds.
    ASSERT_EQ(describe(MarkdownParser::parseInline(text)), describe(DirectInlineRules::parse(text)))
        << "input: " << text;
  }
  // Agreement on random text shows just that two parsers behave alike. This loop pins the
  // reference to the expected results as well.
  for (const InlineCase& c : kInlineCases) {
    EXPECT_EQ(describe(DirectInlineRules::parse(c.input)), c.inlines) << "input: " << c.input;
  }
}

// The block rules as written: each block is found among the lines of its own level, and a quote or
// a list item parses its lines again as a document of their own. The parser must agree with it.
class DirectBlockRules {
 public:
  // The order of the branches is part of the rules. A break is tested before a list because "- -
  // -" also starts with a valid item marker, and blank lines go first because the later tests read
  // t[0].
  static std::vector<MarkdownBlock> parse(const std::vector<std::string>& lines, int level = 1) {
    std::vector<MarkdownBlock> blocks;
    const bool nests = level < MarkdownParser::kMaxNestingLevels;
    size_t i = 0;
    // Each branch takes at least one line, so the loop ends for any input.
    while (i < lines.size()) {
      // The trimmed copy serves the tests that ignore indentation. The full line is kept for
      // lists, which measure the indent, and for paragraphs, whose leading blanks stay in the
      // text.
      const std::string line = lines[i], t = leadingTrim(line);
      if (t.empty()) {
        ++i;
      } else if (auto open = fence(t)) {
        std::vector<std::string> code;
        // Lines are kept with their indentation, and a fence that is not closed runs to the end of
        // this level's lines. For a fence in a quote or an item that is the end of the quote or
        // item, not of the document.
        for (++i; i < lines.size() && !closesFence(lines[i], t[0], open->first); ++i) code.push_back(lines[i]);
        // Steps over the closing line, which is absent when the lines ran out.
        if (i < lines.size()) ++i;
        blocks.push_back(MarkdownBlock::codeBlock(open->second, joined(code)));
      } else if (auto title = heading(t)) {
        // Inline text is parsed from its own first level, so the depth of the surrounding blocks
        // does not count against the nesting of spans.
        blocks.push_back(MarkdownBlock::heading(title->first, MarkdownParser::parseInline(title->second)));
        ++i;
      } else if (isBreak(t)) {
        blocks.push_back(MarkdownBlock::thematicBreak());
        ++i;
      } else if (nests && t[0] == '>') {
        std::vector<std::string> quoted;
        for (; i < lines.size() && leadingTrim(lines[i]).starts_with('>'); ++i) {
          std::string rest = leadingTrim(lines[i]).substr(1);
          // At most one space goes with the marker. Further blanks are indentation for the inner
          // parse, which needs them to tell whether a line still belongs to an item inside the
          // quote.
          quoted.push_back(rest.starts_with(' ') ? rest.substr(1) : rest);
        }
        blocks.push_back(MarkdownBlock::blockquote(parse(quoted, level + 1)));
      } else if (line.find('|') != std::string::npos && i + 1 < lines.size() && isDelimiterRow(lines[i + 1])) {
        std::vector<std::vector<std::vector<Inline>>> rows;
        // The header cells are not counted against the delimiter row: "x|y" above "---" is a table
        // with two headers, even though the second line has a single cell and no bar.
        std::vector<std::vector<Inline>> headers = cells(line);
        for (i += 2; i < lines.size() && lines[i].find('|') != std::string::npos && !isBlank(lines[i]); ++i) {
          rows.push_back(cells(lines[i]));
        }
        blocks.push_back(MarkdownBlock::table(headers, rows));
      } else if (auto first = nests ? marker(line) : std::nullopt) {
        std::vector<std::vector<MarkdownBlock>> items;
        // An item joins the list when its marker is of the same kind and has exactly this indent.
        // With "  - a" and then " - b" the indents are 2 and 1, so two lists result. After the
        // first item the break test is not repeated: "- a" followed by "- - -" gives a second
        // item.
        const size_t base = indent(line);
        for (auto item = first; item && item->ordered == first->ordered && indent(lines[i]) == base;
             item = i < lines.size() ? marker(lines[i]) : std::nullopt) {
          // For an item without content the column equals the line's length, and substr then gives
          // an empty string.
          std::vector<std::string> itemLines{lines[i].substr(item->column)};
          // Blank lines are taken into the item whatever follows them. That is how "1. a", a blank
          // line and "2. b" stay one list: the blank belongs to the first item and is dropped from
          // its end below.
          for (++i; i < lines.size() && (isBlank(lines[i]) || indent(lines[i]) >= item->column); ++i) {
            // A line of blanks becomes an empty one, even inside a fence, so that trailing blank
            // lines can be recognised and removed by the loop after this.
            itemLines.push_back(isBlank(lines[i]) ? "" : withoutIndent(lines[i], item->column));
          }
          while (!itemLines.empty() && itemLines.back().empty()) itemLines.pop_back();
          items.push_back(parse(itemLines, level + 1));
        }
        // The first marker gives the start number and later numbers are ignored, so "007."
        // followed by "0." is a list that starts at 7.
        blocks.push_back(MarkdownBlock::list(first->ordered, first->start, items));
      } else if (t.size() > 1 && t[0] == '<' && (t[1] == '/' || t.starts_with("<!--") || isLetterAt(t, 1))) {
        std::vector<std::string> html;
        // Nothing but a blank line ends the block, so headings, fences and markers inside it
        // remain raw text.
        for (; i < lines.size() && !isBlank(lines[i]); ++i) html.push_back(lines[i]);
        blocks.push_back(MarkdownBlock::htmlBlock(joined(html)));
      } else {
        std::vector<std::string> text{line};
        // The same nests value is passed on, because at the last level a quote or item marker is
        // plain text and must not end the paragraph either.
        for (++i; i < lines.size() && !interrupts(lines[i], nests); ++i) text.push_back(lines[i]);
        blocks.push_back(MarkdownBlock::paragraph(MarkdownParser::parseInline(joined(text))));
      }
    }
    return blocks;
  }

 private:
  // The column counts bytes from the line's start to the item's content, so a tab before the
  // marker counts as 1, while indent counts it as 4. For "\t- a" the column is 3, and an equally
  // indented next line has indent 4, which makes it part of the item instead of a sibling.
  struct Marker {
    bool ordered;
    int64_t start;
    size_t column;
  };

  // Spaces and tabs alone count here. A line that holds just a no-break space is not blank and
  // starts a paragraph.
  static bool isBlank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }
  // Decodes a whole UTF-8 character, so "é" after "<" counts as a letter. U8_NEXT gives a negative
  // value for malformed bytes, which must be ruled out before u_isalpha. It also advances the
  // position, but that is a local copy.
  static bool isLetterAt(const std::string& text, int32_t at) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), at, int32_t(text.size()), c);
    return c >= 0 && u_isalpha(c);
  }
  static std::string leadingTrim(const std::string& line) {
    return isBlank(line) ? "" : line.substr(line.find_first_not_of(" \t"));
  }
  // Removes wider Unicode blanks too, such as the ideographic space behind a heading. The result
  // is a copy because callers pass temporaries like t.substr(run), whose characters are gone once
  // the statement ends.
  static std::string trimmed(std::string_view text) { return std::string(UnicodeCharacters::trimmedBlanks(text)); }
  static std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t k = 0; k < lines.size(); ++k) text += (k > 0 ? "\n" : "") + lines[k];
    return text;
  }
  // A tab adds 4 wherever it stands and does not go to the next tab stop, so a space and a tab
  // give 5.
  static size_t indent(const std::string& line) {
    size_t width = 0;
    for (size_t k = 0; k < line.size() && (line[k] == ' ' || line[k] == '\t'); ++k) width += line[k] == ' ' ? 1 : 4;
    return width;
  }
  // A tab is removed whole even when fewer columns are left to remove: at width 2, "\tb" becomes
  // "b" and not "  b". Removal stops at the first character that is not a blank, so content is not
  // cut.
  static std::string withoutIndent(const std::string& line, size_t width) {
    size_t k = 0;
    for (size_t removed = 0; removed < width && k < line.size() && (line[k] == ' ' || line[k] == '\t'); ++k) {
      removed += line[k] == ' ' ? 1 : 4;
    }
    return line.substr(k);
  }
  // The opening run's length and the language.
  static std::optional<std::pair<size_t, std::optional<std::string>>> fence(const std::string& t) {
    // Needs a non-empty text. The search gives npos when the whole line is one run, which the next
    // line turns into the full length.
    size_t run = t.find_first_not_of(t[0]);
    run = run == std::string::npos ? t.size() : run;
    if ((t[0] != '`' && t[0] != '~') || run < 3) return std::nullopt;
    // Backticks in the info text are allowed, so a line like "```a```" opens a block whose
    // language is "a```".
    const std::string info = trimmed(t.substr(run));
    return std::pair(run, info.empty() ? std::nullopt : std::optional(info));
  }
  // Text behind the run keeps a line from closing: "``` x" inside an open block is code. The
  // indent does not matter, and because run is at least 3, an empty line cannot pass.
  static bool closesFence(const std::string& line, char marker, size_t run) {
    const std::string t = trimmed(leadingTrim(line));
    return t.size() >= run && t.find_first_not_of(marker) == std::string::npos;
  }
  static std::optional<std::pair<int, std::string>> heading(const std::string& t) {
    // For a line of hashes alone the search gives npos, and min turns that into the length, so
    // "###" is a level 3 heading without text.
    size_t hashes = std::min(t.find_first_not_of('#'), t.size());
    // The character after the run has to be a space; a tab makes the line a paragraph.
    if (hashes == 0 || hashes > 6 || (hashes < t.size() && t[hashes] != ' ')) return std::nullopt;
    std::string text = trimmed(t.substr(hashes));
    while (!text.empty() && text.back() == '#') text.pop_back();
    // The second trim removes the space that stood before the closing hashes: "Title ##" becomes
    // "Title " and then "Title". The closing run needs no space in front of it, so "Title#" loses
    // its hash too.
    return std::pair(int(hashes), trimmed(text));
  }
  // Spaces between the marks are ignored but tabs are not, so "_\t_ _" is no break. Checking the
  // count first also makes reading marks[0] valid.
  static bool isBreak(const std::string& t) {
    std::string marks;
    for (char c : t) {
      if (c != ' ') marks += c;
    }
    return marks.size() >= 3 && (marks[0] == '-' || marks[0] == '*' || marks[0] == '_') &&
           marks.find_first_not_of(marks[0]) == std::string::npos;
  }
  static std::optional<Marker> marker(const std::string& line) {
    const size_t p = std::min(line.find_first_not_of(" \t"), line.size());
    // The space after the marker is required, so "-" alone on a line is text, while "- " is an
    // item with no content.
    if (p + 1 < line.size() && (line[p] == '-' || line[p] == '*' || line[p] == '+') && line[p + 1] == ' ') {
      return Marker{false, 1, p + 2};
    }
    // The cast in the loop below is needed because isdigit is undefined for negative values, which
    // bytes above 127 have where char is signed.
    size_t q = p;
    while (q < line.size() && std::isdigit(uint8_t(line[q]))) ++q;
    if (q == p || q - p > 9 || q + 1 >= line.size() || (line[q] != '.' && line[q] != ')') || line[q + 1] != ' ') {
      return std::nullopt;
    }
    // The limit of nine digits checked above keeps stoll from throwing on a number that is too
    // large.
    return Marker{true, std::stoll(line.substr(p, q - p)), q + 2};
  }
  // Drops at most one bar on each side and splits at the rest, so "| 1 | 2 | 3 |" gives three
  // cells. A backslash does not protect a bar. There is at least one cell, an empty one for an
  // empty line.
  static std::vector<std::string> cellTexts(const std::string& line) {
    std::string t = trimmed(line);
    if (t.starts_with('|')) t.erase(0, 1);
    if (t.ends_with('|')) t.pop_back();
    std::vector<std::string> out;
    for (size_t from = 0;;) {
      const size_t bar = t.find('|', from);
      out.push_back(
          trimmed(std::string_view(t).substr(from, bar == std::string::npos ? std::string::npos : bar - from)));
      if (bar == std::string::npos) return out;
      from = bar + 1;
    }
  }
  static std::vector<std::vector<Inline>> cells(const std::string& line) {
    std::vector<std::vector<Inline>> out;
    for (const std::string& cell : cellTexts(line)) out.push_back(MarkdownParser::parseInline(cell));
    return out;
  }
  // Colons may stand anywhere in a cell as long as there is a dash too. An empty line yields one
  // empty cell and is therefore refused.
  static bool isDelimiterRow(const std::string& line) {
    for (const std::string& cell : cellTexts(line)) {
      if (cell.empty() || cell.find_first_not_of("-:") != std::string::npos || cell.find('-') == std::string::npos) {
        return false;
      }
    }
    return true;
  }
  // Tables and HTML blocks are not asked for here, so they need a blank line or some other block
  // between themselves and a paragraph above. The caller relies on a blank line counting as an
  // interruption.
  static bool interrupts(const std::string& line, bool nests) {
    const std::string t = leadingTrim(line);
    return t.empty() || heading(t) || fence(t) || isBreak(t) || (nests && (t[0] == '>' || marker(line)));
  }
};

// Lines made of markers, indents and text that start, continue and end every kind of block, at
// depths up to past the nesting cap.
std::vector<std::string> randomBlockLines(std::mt19937& random, int round) {
  static const std::vector<std::string> prefixes = {"> ", ">", "- ", "* ", "+ ", "1. ", "2) ", " ", "  ", "    ", "\t"};
  static const std::vector<std::string> contents = {
      "a",     "b c", "```",       "~~~",   "````", "``` x", "# h", "##",  "- - -", "***", "x|y",
      "| a |", "-|-", "|---|:-:|", "<div>", "</p>", "",      "   ", "*a*", "-",     ":",   "1."};
  std::vector<std::string> lines(random() % 10);
  // Every tenth round builds lines with dozens of prefixes, which short random lines would not
  // reach by chance.
  const size_t depth = round % 10 == 0 ? 60 + random() % 8 : random() % 4;
  for (std::string& line : lines) {
    // In a deep round the lines differ by at most two prefixes, so neighbours often share most of
    // their nesting and some blocks continue. In the other rounds each line draws 0 to 3 prefixes
    // by itself.
    for (size_t k = depth > 4 ? depth - random() % 3 : random() % 4; k > 0; --k) {
      line += prefixes[random() % prefixes.size()];
    }
    line += contents[random() % contents.size()];
  }
  return lines;
}

TEST(MarkdownParserTest, BlockParsingAgreesWithTheDirectRulesOnRandomText) {
  std::mt19937 random(20250105);
  for (int round = 0; round < 30000; ++round) {
    const std::vector<std::string> lines = randomBlockLines(random, round);
    // The reference takes its inline nodes from MarkdownParser itself, so this comparison is about
    // block structure; the inline rules have their own reference above.
    ASSERT_EQ(describe(MarkdownParser::parseBlocks(lines)), describe(DirectBlockRules::parse(lines)))
        << "input: " << ::testing::PrintToString(lines);
  }
  for (const BlockCase& c : kBlockCases) {
    std::vector<std::string> lines;
    // The reference takes strings, so the views into the input are copied one by one.
    for (std::string_view line : MarkdownParser::splitLines(c.input)) lines.emplace_back(line);
    EXPECT_EQ(describe(DirectBlockRules::parse(lines)), c.blocks) << "input: " << c.input;
  }
}

// The same lines as one document, ended by LF or CR LF. Lines of a block that follow each other
// in the text are taken as one stretch of it, and must give what joining them one by one gives,
// at the top level and inside quotes and items, where each line lost a prefix.
TEST(MarkdownParserTest, DocumentParsingAgreesWithParsingItsLines) {
  std::mt19937 random(20250106);
  for (int round = 0; round < 30000; ++round) {
    const std::vector<std::string> lines = randomBlockLines(random, round);
    const char* end = round % 3 == 0 ? "\r\n" : "\n";
    std::string document;
    // The line end goes between lines and not after the last, so the document splits back into the
    // same lines. With no lines the document is empty, and both calls must give no blocks.
    for (size_t k = 0; k < lines.size(); ++k) document += (k > 0 ? end : "") + lines[k];
    ASSERT_EQ(describe(MarkdownParser::parseDocument(document)), describe(MarkdownParser::parseBlocks(lines)))
        << "input: " << ::testing::PrintToString(document);
  }
}

// Deeper than the cap, markers are text: nothing recurses once per marker.
TEST(MarkdownParserTest, NestingStopsAtTheCap) {
  const int cap = MarkdownParser::kMaxNestingLevels;
  auto blocks = MarkdownParser::parseDocument(std::string(cap + 6, '>') + " x");
  int quotes = 0;
  const std::vector<MarkdownBlock>* level = &blocks;
  while (level->size() == 1 && std::holds_alternative<MarkdownBlock::Blockquote>(level->front().value)) {
    // Points into blocks, which therefore must stay unchanged while the walk goes on.
    level = &std::get<MarkdownBlock::Blockquote>(level->front().value).blocks;
    ++quotes;
  }
  // The document itself is level 1, which leaves room for one quote less than the cap. Of the cap
  // + 6 markers, 7 are left over as the text checked next.
  EXPECT_EQ(quotes, cap - 1);
  EXPECT_EQ(describe(*level), R"-(p(">>>>>>> x"))-");

  std::string lists;
  for (int k = 0; k < cap + 6; ++k) lists += "- ";
  // The closing x matters: a line made of dashes and spaces alone would be a thematic break and
  // not a list.
  blocks = MarkdownParser::parseDocument(lists + "x");
  int depth = 0;
  // The assignment to blocks destroyed the tree that level pointed into, so it has to be set again
  // before the walk.
  level = &blocks;
  while (level->size() == 1 && std::holds_alternative<MarkdownBlock::List>(level->front().value)) {
    level = &std::get<MarkdownBlock::List>(level->front().value).items.front();
    ++depth;
  }
  EXPECT_EQ(depth, cap - 1);
  EXPECT_EQ(describe(*level), R"-(p("- - - - - - - x"))-");

  std::string links = "a";
  // Wraps from the inside out, so the text contains as many links as rounds, each one the whole
  // content of the next.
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
  // The brackets beyond the cap come back as one text node, not as a row of pieces.
  EXPECT_TRUE(std::holds_alternative<Inline::Text>(run->front().value));
}

TEST(MarkdownParserTest, PathologicalInputsEndInPlainShapes) {
  const size_t size = size_t(1) << 20;
  // Returns a fixed phrase for any other shape, so that a wrong result fails the string comparison
  // instead of throwing from std::get.
  auto single = [](const std::vector<Inline>& inlines) -> std::string {
    if (inlines.size() != 1 || !std::holds_alternative<Inline::Text>(inlines[0].value)) return "not one text";
    return std::get<Inline::Text>(inlines[0].value).text;
  };
  EXPECT_EQ(single(MarkdownParser::parseInline(std::string(size, '['))), std::string(size, '['));
  EXPECT_EQ(single(MarkdownParser::parseInline(std::string(size, '`'))), std::string(size, '`'));
  // The brackets balance, but no parenthesis follows, so no link may come of them.
  EXPECT_EQ(single(MarkdownParser::parseInline(std::string(size, '[') + std::string(size, ']'))),
            std::string(size, '[') + std::string(size, ']'));
  // Every "**" closes the "**" before it, leaving empty spans.
  auto stars = MarkdownParser::parseInline(std::string(size, '*'));
  // Four stars make one empty strong node, an opener and its closer of two each.
  ASSERT_EQ(stars.size(), size / 4);
  EXPECT_EQ(stars.back(), Inline::strong({}));

  std::string lines;
  // Each line is an item without content, and together they must form one list and not one list
  // per line.
  for (size_t k = 0; k < 100'000; ++k) lines += "- \n";
  auto list = MarkdownParser::parseDocument(lines);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(std::get<MarkdownBlock::List>(list[0].value).items.size(), 100'000u);
}

// Inline nodes in the blocks, at any depth.
size_t inlineNodes(const std::vector<Inline>& inlines) {
  size_t count = 0;
  for (const Inline& node : inlines) {
    ++count;
    // A link is picked by its type because its nodes are in a member called text, a name that the
    // plain text node uses for a string. The other kinds with child nodes are found by their
    // children member, and the rest count as one.
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, Inline::Link>) {
            count += inlineNodes(v.text);
          } else if constexpr (requires { v.children; }) {
            count += inlineNodes(v.children);
          }
        },
        node.value);
  }
  return count;
}
size_t inlineNodes(const std::vector<MarkdownBlock>& blocks) {
  size_t count = 0;
  for (const MarkdownBlock& block : blocks) {
    // Headings and paragraphs go to the overload for inline nodes, lists and quotes come back to
    // this one. Code, HTML and breaks add nothing.
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, MarkdownBlock::Heading> || std::is_same_v<T, MarkdownBlock::Paragraph>) {
            count += inlineNodes(v.content);
          } else if constexpr (std::is_same_v<T, MarkdownBlock::List>) {
            for (const auto& item : v.items) count += inlineNodes(item);
          } else if constexpr (std::is_same_v<T, MarkdownBlock::Blockquote>) {
            count += inlineNodes(v.blocks);
          } else if constexpr (std::is_same_v<T, MarkdownBlock::Table>) {
            for (const auto& cell : v.headers) count += inlineNodes(cell);
            for (const auto& row : v.rows)
              for (const auto& cell : row) count += inlineNodes(cell);
          }
        },
        block.value);
  }
  return count;
}

// A text of `unit` repeated after `head` until it holds `size` bytes.
struct RepeatedShape {
  // The head comes once and opens the context, such as a table's header rows or a heading's
  // marker, in which the units are repeated.
  const char* head;
  const char* unit;

  // The result may exceed size by less than one unit. The unit must not be empty, or the loop
  // would not end.
  std::string text(size_t size) const {
    std::string out = head;
    while (out.size() < size) out += unit;
    return out;
  }
};

// Parsed for a reader's policy, a document makes inline nodes only for what the reader can show:
// a paragraph of spans, a run of tiny paragraphs, list items and a long table make as many at four
// times the length, and the whole parse makes more at each length.
TEST(MarkdownParserTest, APolicyParseMakesRunsOnlyForWhatTheReaderShows) {
  MarkdownRenderPolicy policy;
  policy.maxBlockChars = 1'000;
  policy.maxRenderedBlocks = 40;
  const RepeatedShape shapes[] = {{"", "*a"},           {"", "*a* `b` [c](d) ![e](f) \u00e9\U0001F600 "},
                          {"", "*a*\n\n"},     {"", "- *a* b\n"},
                          {"# ", "*a*"},        {"| h | i |\n|---|:-:|\n", "| *a* | b |\n"},
                          {"> ", "*a*\n> \n> "}, {"x", "**"},
                          {"x", "~~"},          {"", "[]()"},
                          {"", "![]()"}};
  for (const RepeatedShape& shape : shapes) {
    SCOPED_TRACE(std::string(shape.head) + shape.unit);
    // Both lengths are far beyond what the limits above let through, so a count that still grows
    // between them means that hidden text was turned into nodes.
    const std::string shorter = shape.text(128 * 1024), longer = shape.text(512 * 1024);
    const size_t bounded = inlineNodes(MarkdownParser::parseDocument(shorter, policy).blocks);
    EXPECT_EQ(inlineNodes(MarkdownParser::parseDocument(longer, policy).blocks), bounded);
    // Without this check the equality above would also hold for a shape that makes few nodes at
    // any length.
    EXPECT_GT(inlineNodes(MarkdownParser::parseDocument(shorter)), bounded);
  }
}

// Blocks, list items and table rows held in the blocks, at any depth.
size_t heldNodes(const std::vector<MarkdownBlock>& blocks) {
  size_t count = 0;
  for (const MarkdownBlock& block : blocks) {
    ++count;
    if (auto* list = std::get_if<MarkdownBlock::List>(&block.value)) {
      // The added 1 is for the item itself, so that a list of empty items is not counted as a
      // single block.
      for (const auto& item : list->items) count += 1 + heldNodes(item);
    } else if (auto* quote = std::get_if<MarkdownBlock::Blockquote>(&block.value)) {
      count += heldNodes(quote->blocks);
    } else if (auto* table = std::get_if<MarkdownBlock::Table>(&block.value)) {
      count += table->rows.size();
    }
  }
  return count;
}

// Parsed for a reader's policy, a document holds only the blocks, items and rows the reader can
// show, as many at four times the length, and counts all of them as the whole parse does, so the
// reader can say how many it left out.
TEST(MarkdownParserTest, APolicyParseHoldsOnlyTheBlocksTheReaderCanShowAndCountsTheRest) {
  MarkdownRenderPolicy policy;
  policy.maxRenderedBlocks = 40;
  const RepeatedShape shapes[] = {{"", "*a*\n\n"},
                          {"", "- a\n"},
                          {"", "1. a\n\n   b\n"},
                          {"", "- \n"},
                          {"", ">\n\n"},
                          {"", "> a\n>\n> - b\n\n"},
                          {"- ", "> a\n  >\n  > b\n"},
                          {"", "# h\n```\nc\n```\n<div>\n\n---\n"},
                          {"| h | i |\n|---|---|\n", "| *a* | b |\n"},
                          {"", "| h |\n|---|\n| a |\n\n"}};
  for (const RepeatedShape& shape : shapes) {
    SCOPED_TRACE(std::string(shape.head) + shape.unit);
    const std::string shorter = shape.text(128 * 1024), longer = shape.text(512 * 1024);
    // Parses the longer text, so blockCount has to cover many blocks that are not in the result.
    const MarkdownReading reading = MarkdownParser::parseDocument(longer, policy);
    EXPECT_EQ(heldNodes(reading.blocks), heldNodes(MarkdownParser::parseDocument(shorter, policy).blocks));
    const std::vector<MarkdownBlock> whole = MarkdownParser::parseDocument(longer);
    EXPECT_GT(heldNodes(whole), heldNodes(reading.blocks));
    // The count is compared with one taken from the full tree, so counting without keeping must
    // follow the same rules as counting what was kept.
    EXPECT_EQ(reading.blockCount, MarkdownRenderPolicy::renderedBlockCount(whole));
  }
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
    // The closers go in reverse order so that the innermost opener is closed first. The decrement
    // inside the condition lets the unsigned index reach 0 without wrapping round.
    for (size_t k = depth; k-- > 0;) text += close[k % kinds];
    return text;
  };
  auto repeated = [](std::string unit) {
    // The unit is captured by value because the returned function outlives the parameter. The
    // std::function type is what allows different lambdas in one list.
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
  // The space after each nest keeps the closers of one from running together with the openers of
  // the next.
  for (size_t depth : {12, 64, 200}) {
    shapes.emplace_back("nested " + std::to_string(depth), repeated(nested(depth, false) + " "));
    shapes.emplace_back("mixed " + std::to_string(depth), repeated(nested(depth, true) + " "));
  }
  // A link level takes 5 bytes, one for the opener and four for "](u)", so size / 5 levels fill
  // the text. The mixed kinds average 3.5 bytes a level, and size / 4 levels stay a little below
  // the size asked for.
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
      // The real length is returned because the makers overshoot or fall short of the size, which
      // would distort the ratios.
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

namespace {

// Takes a view so that a unit can contain a NUL, provided it is built with an explicit length as
// the last shape does. The result may run past size by part of a unit, and an empty unit would
// loop for ever.
std::string repeated(std::string_view unit, size_t size) {
  std::string text;
  while (text.size() < size) text += unit;
  return text;
}

// The innermost content begins at column 2 * depth. For the 80 levels used below that is 160, so a
// following line with 170 spaces is indented far enough for all of the items.
std::string nestedItems(size_t depth) {
  std::string text;
  for (size_t k = 0; k < depth; ++k) text += "- ";
  return text + "a\n";
}

// Inputs known to make Markdown parsers slow, each made at about `size` bytes.
const std::vector<std::pair<std::string, std::function<std::string(size_t)>>>& pathologicalShapes() {
  // Built at the first call and kept, so returning a reference is valid. The names appear in the
  // failure messages.
  static const std::vector<std::pair<std::string, std::function<std::string(size_t)>>> shapes = {
      {"nested brackets", [](size_t n) { return std::string(n / 2, '[') + "a" + std::string(n / 2, ']'); }},
      {"nested block quotes", [](size_t n) { return repeated("> ", n) + "a"; }},
      {"quote lines past the nesting cap", [](size_t n) { return repeated(std::string(80, '>') + " a\n", n); }},
      {"nested list items on one line", [](size_t n) { return repeated("- ", n) + "a"; }},
      {"lines inside deeply nested items",
       [](size_t n) { return nestedItems(80) + repeated(std::string(170, ' ') + "b\n", n); }},
      {"blank lines inside deeply nested items",
       [](size_t n) { return nestedItems(80) + repeated("\n\n\n\n\n\n\n\n" + std::string(170, ' ') + "b\n", n); }},
      {"items of deepening lists",
       [](size_t n) {
         std::string text;
         // Two more spaces per line match the content column of the item before, so each line
         // opens a list inside the last one, until the depth wraps from 89 to 0 and the nesting
         // starts over.
         for (size_t depth = 0; text.size() < n; depth = (depth + 1) % 90)
           text += std::string(2 * depth, ' ') + "- a\n";
         return text;
       }},
      {"quotes and items in turn", [](size_t n) { return repeated("> - > - > - > - > - a\n", n); }},
      {"nested strong and emphasis", [](size_t n) { return repeated("*a **a ", n / 2) + repeated(" a** a*", n / 2); }},
      {"emphasis openers without closers", [](size_t n) { return repeated("_a ", n); }},
      {"emphasis closers without openers", [](size_t n) { return repeated("a_ ", n); }},
      {"runs of emphasis", [](size_t n) { return repeated("*a", n); }},
      {"mismatched openers and closers", [](size_t n) { return repeated("*a_ ", n); }},
      {"openers and closers multiple of three", [](size_t n) { return "a**b" + repeated("c* ", n); }},
      {"lines of one star", [](size_t n) { return repeated("*\n", n); }},
      {"lines of stars and a word", [](size_t n) { return repeated("* * * x\n", n); }},
      {"link openers without closers", [](size_t n) { return repeated("[a", n); }},
      {"link closers without openers", [](size_t n) { return repeated("a]", n); }},
      {"link openers and emphasis closers", [](size_t n) { return repeated("[ a_", n); }},
      {"brackets and parentheses", [](size_t n) { return repeated("[ (](", n); }},
      {"unclosed links with angle brackets", [](size_t n) { return repeated("[a](<b", n); }},
      {"unclosed links", [](size_t n) { return repeated("[a](b", n); }},
      {"image openers", [](size_t n) { return repeated("![", n); }},
      {"lines of image openers", [](size_t n) { return repeated("![a\n", n); }},
      {"link reference definitions", [](size_t n) { return repeated("[a]: /url\n", n) + "[a]"; }},
      {"backtick runs of growing length",
       [](size_t n) {
         std::string text;
         // A run closes on any that is at least as long, so the next run can close the one before
         // it and leaves backticks that open again: the run of two closes the run of one and has
         // one left.
         for (size_t run = 1; text.size() < n; ++run) text += "e" + std::string(run, '`');
         return text;
       }},
      {"fence lines", [](size_t n) { return repeated("```\n", n); }},
      {"fences of growing length",
       [](size_t n) {
         std::string text;
         // Each line is longer than the last and so can close it. The lines pair up as 3 with 4, 5
         // with 6, and so on, into empty code blocks.
         for (size_t run = 3; text.size() < n; ++run) text += std::string(run, '`') + "\n";
         return text;
       }},
      {"unclosed comments", [](size_t n) { return "</" + repeated("<!-- ", n); }},
      {"table rows", [](size_t n) { return "a|b\n-|-\n" + repeated("|x|y\n", n); }},
      {"a wide table", [](size_t n) { return repeated("|a", n / 2) + "\n" + repeated("|-", n / 2) + "\n"; }},
      {"strikethrough openers", [](size_t n) { return repeated("~~a", n); }},
      {"escaped delimiters", [](size_t n) { return repeated("\\*a", n); }},
      {"NUL characters", [](size_t n) { return repeated(std::string("a\0*", 3), n); }},
  };
  return shapes;
}

}  // namespace

TEST(MarkdownParserTest, DocumentWorkGrowsInProportionToTheTextWhateverItsNesting) {
  const size_t small = size_t(1) << 17, large = 4 * small;
  for (const auto& [name, make] : pathologicalShapes()) {
    auto stepsPerByte = [&](size_t size) {
      const std::string text = make(size);
      uint64_t steps = 0;
      MarkdownParser::parseDocument(text, steps);
      // Divides by the length actually made, since many shapes pass the requested size by a unit
      // or a fixed head.
      return double(steps) / double(text.size());
    };
    const double atSmall = stepsPerByte(small), atLarge = stepsPerByte(large);
    // A few steps a byte, however deep the text nests: no line is read again on each level.
    EXPECT_LE(atSmall, 12.0) << name;
    // Four times the text, four times the work.
    EXPECT_LE(atLarge, 1.1 * atSmall) << name;
  }
}
