/*
 * Checks the JSON lexer that colours a byte range by reading only a window around it. Short texts
 * pin which tokens are found and how they are classed, and long ones pin where the window starts
 * and ends and what happens to tokens cut by it. Further tests compare short reads with whole
 * reads, bound how many bytes are requested for a row, and run the lexer behind a highlighter over
 * a buffer that is then edited.
 */
#include "Language/JSONWindowedLexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/HighlightPrinting.h"
#include "support/TestBuffers.h"
#include "support/TestProviders.h"

namespace quarn {
namespace {

using K = HighlightKind;

std::shared_ptr<ArrayByteReader> readerOf(const std::string& text) {
  return std::make_shared<ArrayByteReader>(Bytes(text.begin(), text.end()));
}

// Kinds without a letter of their own give "?", so an unexpected kind shows up as a failed
// comparison.
std::string letter(HighlightKind kind) {
  switch (kind) {
    case K::string: return "s";
    case K::number: return "n";
    case K::constant: return "c";
    case K::key: return "k";
    case K::punctuation: return "p";
    default: return "?";
  }
}

// Spans as "kind:text", which reads better than offsets where the text is short.
std::vector<std::string> described(const std::string& text, const std::vector<HighlightSpan>& spans) {
  std::vector<std::string> out;
  for (const HighlightSpan& span : spans)
    out.push_back(letter(span.kind) + ":" +
                  text.substr(size_t(span.range.lower), size_t(span.range.upper - span.range.lower)));
  return out;
}

struct TokenCase {
  const char* name;
  std::string text;
  ByteRange range;  // the whole text when empty
  std::vector<std::string> expected;
};

TEST(JSONWindowedLexerTest, Tokens) {
  // The lexer takes what it recognises and skips the rest: "truex" yields true, and "nul" yields
  // nothing. A token belongs to the range if it overlaps it and is then reported whole, so {3, 4}
  // in "[12345]" gives all five digits. A string is a key when a colon follows, even one outside
  // the range, which itself is not reported.
  const std::vector<TokenCase> cases{
      {"key before two blanks and a colon",
       R"({"name"  : "x", "n": 1})",
       {},
       {"p:{", R"(k:"name")", "p::", R"(s:"x")", "p:,", R"(k:"n")", "p::", "n:1", "p:}"}},
      {"key with a line feed before its colon", "{\"a\"\n: 1}", {}, {"p:{", R"(k:"a")", "p::", "n:1", "p:}"}},
      {"number, partial literals", "[-12.5e+3, truex, nul]", {}, {"p:[", "n:-12.5e+3", "p:,", "c:true", "p:,", "p:]"}},
      {"all three literals", "[true,false,null]", {}, {"p:[", "c:true", "p:,", "c:false", "p:,", "c:null", "p:]"}},
      {"escaped quotation mark", R"(["a\"b", 1])", {}, {"p:[", R"(s:"a\"b")", "p:,", "n:1", "p:]"}},
      {"backslash as the window's last byte", R"(["c\)", {}, {"p:[", R"(s:"c\)"}},
      {"string followed only by blanks", "\"end\"  \n", {}, {R"(s:"end")"}},
      {"token reaching into the range is whole", "[12345]", {3, 4}, {"n:12345"}},
      {"token at the range end is not lexed", "[1, 2]", {0, 2}, {"p:[", "n:1"}},
      {"colon past the range still makes a key", R"({"a": 1})", {0, 2}, {"p:{", R"(k:"a")"}},
      {"empty range", "[1]", {1, 1}, {}},
      {"range at the end", "[1]", {3, 9}, {}},
      {"range past the end", "[1]", {7, 9}, {}},
  };
  JSONWindowedLexer lexer;
  for (const TokenCase& c : cases) {
    auto reader = readerOf(c.text);
    // A row without a range gets the whole text. The row for an empty range uses {1, 1}, which
    // differs from the default and so reaches the lexer unchanged.
    const ByteRange range = c.range == ByteRange{} ? ByteRange{0, int64_t(c.text.size())} : c.range;
    EXPECT_EQ(described(c.text, lexer.spans(range, *reader)), c.expected) << c.name;
  }
}

struct WindowCase {
  const char* name;
  std::string text;
  ByteRange range;
  std::vector<HighlightSpan> expected;
};

TEST(JSONWindowedLexerTest, WindowEdges) {
  // The window ends 4,096 bytes after the range, which cuts long tokens there.
  const std::string digits(100'000, '1');
  // The line feed is at offset 50,000, within 65,536 bytes of the range, so lexing starts right
  // after it at 50,001.
  const std::string twoLines = std::string(50'000, '1') + "\n" + std::string(50'000, '2');
  // A string far longer than the look-behind: lexing starts inside it.
  const std::string longString = "\"" + std::string(70'000, 'x') + ":1\"";
  // The closing quotation mark is at offset 5,001, but the window for {0, 1} ends at 4,097. The
  // string is coloured up to there.
  const std::string unclosed = "\"" + std::string(5'000, 'a') + "\"";
  // With no line start near enough, the window opens 65,536 bytes before the range: 80,000 -
  // 65,536 = 14,464. In the long string it opens at 4,465, after the opening quotation mark, so
  // the lexer takes the content for JSON and reports the ":" at 70,001 and the "1" at 70,002 as
  // tokens.
  const std::vector<WindowCase> cases{
      {"middle of a 100,000-byte line", digits, {80'000, 80'010}, {{{80'000 - 65'536, 80'010 + 4'096}, K::number}}},
      {"line start within the look-behind", twoLines, {80'000, 80'010}, {{{50'001, 80'010 + 4'096}, K::number}}},
      {"range at offset 0", digits, {0, 1}, {{{0, 1 + 4'096}, K::number}}},
      {"window starting inside a string",
       longString,
       {70'001, 70'003},
       {{{70'001, 70'002}, K::punctuation}, {{70'002, 70'003}, K::number}}},
      {"closing quotation mark beyond the window", unclosed, {0, 1}, {{{0, 1 + 4'096}, K::string}}},
  };
  JSONWindowedLexer lexer;
  for (const WindowCase& c : cases) {
    auto reader = readerOf(c.text);
    EXPECT_EQ(lexer.spans(c.range, *reader), c.expected) << c.name;
  }
}

TEST(JSONWindowedLexerTest, ShortReadsGiveTheSameSpans) {
  std::string text = "[";
  // Each object takes at least 35 bytes, so 2,000 of them reach well past the end of the range at
  // 30,000.
  for (int i = 0; i < 2'000; ++i) text += R"({"id": )" + std::to_string(i) + R"(, "ok": true, "s": "a\"b"},)";
  text += "null]";
  const ByteRange range{20'000, 30'000};
  JSONWindowedLexer lexer;
  auto whole = readerOf(text);
  test::ScriptedReader trickle(Bytes(text.begin(), text.end()), 7);
  std::vector<HighlightSpan> expected = lexer.spans(range, *whole);
  // Two empty results would be equal too, and the comparison would prove nothing.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(lexer.spans(range, trickle), expected);
}

// Each row of each frame asks: the look-behind reads back only to the line's start, and nothing is
// read beyond the window.
TEST(JSONWindowedLexerTest, ARowOfAPrettyPrintedDocumentReadsLittleMoreThanItsWindow) {
  std::string text = "[\n";
  for (int i = 0; i < 20'000; ++i) text += "  {\"id\": " + std::to_string(i) + ", \"ok\": true},\n";
  text += "  null\n]\n";
  struct CountingReader final : DocumentByteReader {
    explicit CountingReader(const std::string& text) : inner(Bytes(text.begin(), text.end())) {}
    int64_t byteCount() const override { return inner.byteCount(); }
    int64_t read(int64_t from, std::span<uint8_t> into) override {
      // Counts the bytes requested, not those returned, so a request that runs past the end of the
      // text counts in full.
      asked += int64_t(into.size());
      return inner.read(from, into);
    }
    ArrayByteReader inner;
    int64_t asked = 0;
  } counting(text);
  auto whole = readerOf(text);
  JSONWindowedLexer lexer;
  struct Case {
    int64_t lower;
    int64_t upper;
  };
  for (const Case& c : {Case{300'000, 300'200}, Case{300'010, 300'020}, Case{5, 90}, Case{0, 40}}) {
    // The reader is shared by all the cases, so the count has to start again for each.
    counting.asked = 0;
    EXPECT_EQ(lexer.spans({c.lower, c.upper}, counting), lexer.spans({c.lower, c.upper}, *whole)) << c.lower;
    // The allowance is two first pieces of look-behind, the range itself and the look-ahead. It
    // does not grow with the document, which is over half a megabyte here.
    EXPECT_LE(counting.asked, 2 * JSONWindowedLexer::kFirstLookBehindPiece + (c.upper - c.lower) +
                                  JSONWindowedLexer::kLookAhead)
        << c.lower;
  }
}

TEST(JSONWindowedLexerTest, HighlighterSeesEditsWithoutBeingTold) {
  auto buffer = test::openIndexed("[1]");
  WindowedLexerHighlighter highlighter(buffer, std::make_shared<JSONWindowedLexer>());
  EXPECT_EQ(highlighter.spans({0, 3}),
            (std::vector<HighlightSpan>{{{0, 1}, K::punctuation}, {{1, 2}, K::number}, {{2, 3}, K::punctuation}}));
  // The highlighter gets no call about this edit. The text becomes ["a": 1], and the next request
  // must show the new key and the number at its new place, so spans kept from the first request
  // would fail.
  buffer->insert("\"a\": ", 1);
  EXPECT_EQ(described(test::contentOf(*buffer), highlighter.spans({0, buffer->byteCount()})),
            (std::vector<std::string>{"p:[", R"(k:"a")", "p::", "n:1", "p:]"}));
}

}  // namespace
}  // namespace quarn
