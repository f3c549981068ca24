#include "Markdown/MarkdownPieces.h"

#include <gtest/gtest.h>

#include "Markdown/MarkdownParser.h"

using namespace quarn;

namespace {

constexpr size_t kPiece = 64;

// Feeds the text in deltas of `step` bytes; checks after each that the tail stays bounded and
// each piece is bounded (with room for a closing fence line).
struct Fed {
  std::vector<std::string> pieces;
  std::string tail;
};

Fed feed(std::string_view text, size_t step, size_t pieceBytes = kPiece) {
  MarkdownPieces pieces(pieceBytes);
  Fed fed;
  for (size_t at = 0; at < text.size(); at += step) {
    pieces.append(text.substr(at, step));
    for (std::string& piece : pieces.takeSealed()) {
      EXPECT_LE(piece.size(), 5 * pieceBytes) << piece;
      fed.pieces.push_back(std::move(piece));
    }
    EXPECT_LT(pieces.tail().size(), 5 * pieceBytes);
  }
  fed.tail = pieces.tail();
  return fed;
}

std::vector<MarkdownBlock> blocksOf(const Fed& fed) {
  std::vector<MarkdownBlock> blocks;
  std::vector<std::string> all = fed.pieces;
  all.push_back(fed.tail);
  for (const std::string& piece : all) {
    std::vector<MarkdownBlock> parsed = MarkdownParser::parseDocument(piece);
    blocks.insert(blocks.end(), parsed.begin(), parsed.end());
  }
  return blocks;
}

std::string repeated(const std::string& unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

}  // namespace

// Cut only where later text cannot reach back: every kind of block, fed a byte at a time and in
// larger deltas, parses in pieces to exactly the blocks of the whole text, a code fence with blank
// lines inside included.
TEST(MarkdownPiecesTest, PiecesParseToTheBlocksOfTheWholeText) {
  const std::vector<std::pair<const char*, std::string>> texts = {
      {"paragraphs", repeated("A paragraph with *emphasis* and `code`.\nIts second line.\n\n", 20)},
      {"headings and rules", repeated("# Title\n\nText under it.\n\n---\n\n", 15)},
      {"fences with blank lines",
       repeated("Before.\n\n```cpp\nint a;\n\n\nint b;\n```\n\nAfter.\n\n~~~~\n``` not a close\n\n~~~~\n\n", 8)},
      {"lists apart", repeated("- one\n- two\n  - nested\n\n1. first\n2. second\n\n", 12)},
      {"quotes and tables", repeated("> quoted\n> more\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n", 12)},
      {"CR LF line ends", repeated("Line one\r\nLine two\r\n\r\n", 30)},
  };
  for (const auto& [name, text] : texts) {
    const std::vector<MarkdownBlock> whole = MarkdownParser::parseDocument(text);
    for (size_t step : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(100), text.size()}) {
      SCOPED_TRACE(std::string(name) + ", deltas of " + std::to_string(step));
      const Fed fed = feed(text, step);
      EXPECT_GT(fed.pieces.size(), 1u);
      EXPECT_EQ(blocksOf(fed), whole);
    }
  }
}

// What runs on without a place to cut is cut anyway, at a bound: a long code block in several
// blocks of the same language whose code joins to the original, a paragraph without blank lines
// at line ends, and one endless line inside itself, never inside a character.
TEST(MarkdownPiecesTest, TextWithoutBlankLinesIsCutAtABound) {
  std::string code;
  for (int i = 0; i < 200; ++i) code += "line " + std::to_string(i) + " of code\n";
  code.pop_back();
  for (size_t step : {size_t(1), size_t(5), size_t(4096)}) {
    SCOPED_TRACE(step);
    const Fed fed = feed("```python\n" + code + "\n```\n", step);
    EXPECT_GT(fed.pieces.size(), 10u);
    std::string joined;
    for (const MarkdownBlock& block : blocksOf(fed)) {
      const auto* codeBlock = std::get_if<MarkdownBlock::CodeBlock>(&block.value);
      ASSERT_NE(codeBlock, nullptr);
      EXPECT_EQ(codeBlock->language, "python");
      joined += (joined.empty() ? "" : "\n") + codeBlock->code;
    }
    EXPECT_EQ(joined, code);
  }

  const Fed paragraph = feed(repeated("words and words\n", 100), 3);
  EXPECT_GT(paragraph.pieces.size(), 5u);
  for (const std::string& piece : paragraph.pieces) EXPECT_EQ(piece.back(), '\n');

  // Two-byte characters on one line, fed in odd deltas.
  const std::string line = repeated("\u00e9", 1000);
  const Fed endless = feed(line, 7);
  std::string joined;
  for (const std::string& piece : endless.pieces) {
    EXPECT_EQ(piece.size() % 2, 0u) << "cut inside a character";
    joined += piece;
  }
  EXPECT_EQ(joined + endless.tail, line);
}

// A CR LF pair split between two deltas is one line end; a lone CR is one too.
TEST(MarkdownPiecesTest, LineEndsBecomeLineFeedsAcrossDeltas) {
  MarkdownPieces pieces;
  for (std::string_view delta : {"a\r", "\nb\r", "c\r\n", "\r", "\nd"}) pieces.append(delta);
  EXPECT_EQ(pieces.tail(), "a\nb\nc\n\nd");
  EXPECT_TRUE(pieces.takeSealed().empty());
}
