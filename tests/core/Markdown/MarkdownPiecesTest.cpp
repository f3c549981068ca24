#include "Markdown/MarkdownPieces.h"

#include <gtest/gtest.h>

#include <functional>

#include "Markdown/MarkdownParser.h"

using namespace quarn;

namespace {

constexpr size_t kPiece = 64;

// Feeds the text in deltas of `step` bytes; checks after each that the tail stays bounded and
// each piece is bounded (with room for a closing fence line).
struct Fed {
  std::vector<std::string> pieces;
  std::vector<MarkdownPieces::Seam> seams;
  std::string tail;
};

Fed feed(std::string_view text, size_t step, size_t pieceBytes = kPiece) {
  MarkdownPieces pieces(pieceBytes);
  Fed fed;
  for (size_t at = 0; at < text.size(); at += step) {
    pieces.append(text.substr(at, step));
    for (MarkdownPieces::Piece& piece : pieces.takeSealed()) {
      EXPECT_LE(piece.markdown.size(), 5 * pieceBytes) << piece.markdown;
      fed.pieces.push_back(std::move(piece.markdown));
      fed.seams.push_back(piece.seam);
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
      {"tables right after paragraphs",
       repeated("text\n> | a | b |\n> |---|---|\n> | 1 | 2 |\n\nmore\n- | c |\n  |---|\n  | 3 |\n\n<p>\n> | x |\n> |---|\n\n",
                8)},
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

// A line that runs on is cut between its words, never before a character that would open a block
// (a heading's "#", a list's "-" or "1.", a quote's ">", a fence, a table's "|"), so each part is
// read as the text it was: one paragraph; a line with no spaces is cut before a letter.
TEST(MarkdownPiecesTest, ALongLineIsCutBetweenWordsBeforePlainText) {
  const std::string words = "Words " + repeated("# one - two > 1. three ``` four | five * six ", 200);
  const std::string letters = repeated("x-y#z", 300);
  for (const std::string& line : {words, letters}) {
    for (size_t step : {size_t(1), size_t(13), line.size()}) {
      SCOPED_TRACE(line.substr(0, 10) + ", deltas of " + std::to_string(step));
      const Fed fed = feed(line, step);
      ASSERT_GT(fed.pieces.size(), 5u);
      std::string joined;
      for (size_t k = 0; k < fed.pieces.size(); ++k) {
        const std::string& piece = fed.pieces[k];
        EXPECT_EQ(fed.seams[k], (MarkdownPieces::Seam{MarkdownPieces::Seam::Kind::inLine, false}));
        if (line == words) {
          EXPECT_EQ(piece.back(), ' ');
        }
        const std::string& next = k + 1 < fed.pieces.size() ? fed.pieces[k + 1] : fed.tail;
        EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(next.front()))) << next.substr(0, 20);
        const std::vector<MarkdownBlock> blocks = MarkdownParser::parseDocument(piece);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<MarkdownBlock::Paragraph>(blocks[0].value));
        joined += piece;
      }
      EXPECT_EQ(joined + fed.tail, line);
    }
  }
}

// Each piece tells how the text goes on after it: at a blank line, at a line end inside a
// paragraph or list, inside code (the fence closed and opened again) or inside a line.
TEST(MarkdownPiecesTest, EachPieceTellsWhereItWasCut) {
  using Kind = MarkdownPieces::Seam::Kind;
  struct Case {
    const char* name;
    std::string text;
    MarkdownPieces::Seam seam;
  };
  const std::vector<Case> cases = {
      {"paragraphs apart", repeated("Some words.\n\n", 40), {Kind::block, false}},
      {"one paragraph of lines", repeated("a short line\n", 60), {Kind::lineEnd, false}},
      {"code", "```\n" + repeated("code line\n", 60) + "```\n", {Kind::lineEnd, true}},
      {"a line of code", "```\n" + repeated("code ", 200) + "\n```\n", {Kind::inLine, true}},
      {"a line of text", repeated("text ", 200), {Kind::inLine, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fed fed = feed(c.text, 5);
    ASSERT_GT(fed.pieces.size(), 2u);
    // The last piece of code may end where its fence closes.
    for (size_t k = 0; k + 1 < fed.pieces.size(); ++k) EXPECT_EQ(fed.seams[k], c.seam) << k;
    // No piece ends in a fence with nothing in it.
    for (const MarkdownBlock& block : blocksOf(fed)) {
      const auto* code = std::get_if<MarkdownBlock::CodeBlock>(&block.value);
      EXPECT_TRUE(!code || !code->code.empty());
    }
  }
}

// Blocks parsed from two pieces go on as one in the whole text only where the cut fell inside a
// paragraph or inside code, at the same depth of quotes; a cut at a blank line, or between blocks
// of other kinds, keeps them apart.
TEST(MarkdownPiecesTest, BlocksJoinAcrossACutOnlyWhereTheWholeTextHasOne) {
  using Kind = MarkdownPieces::Seam::Kind;
  const MarkdownPieces::Seam line{Kind::lineEnd, false}, inLine{Kind::inLine, false}, block{Kind::block, false},
      fence{Kind::lineEnd, true}, table{Kind::lineEnd, false, true};
  struct Case {
    const char* before;
    const char* after;
    MarkdownPieces::Seam seam;
    bool joins;
  };
  const std::vector<Case> cases = {
      {"# Title\n\nsome text\n", "more text\n", line, true},
      {"some text\n", "more text\n", inLine, true},
      {"some text\n", "more text\n", block, false},
      {"> quoted\n", "> more quoted\n", line, true},
      {"> > deep\n", "> shallow\n", line, false},
      {"> quoted\n", "not quoted\n", line, false},
      {"- an item\n", "- another item\n", line, false},
      {"- an item\n", "text\n", line, false},
      {"# Title\n", "text\n", line, false},
      {"| a | b |\n|---|---|\n| 1 | 2 |\n", "| 3 | 4 |\n", line, false},
      {"| a | b |\n|---|---|\n| 1 | 2 |\n", "| a | b |\n|---|---|\n| 3 | 4 |\n", table, true},
      {"| a | b |\n|---|---|\n| 1 | 2 |\n", "text\n", table, false},
      {"```\ncode\n```\n", "```\nmore code\n```\n", fence, true},
      {"```\ncode\n```\n", "```\nmore code\n```\n", line, false},
      {"text\n", "```\ncode\n```\n", fence, false},
      {"", "text\n", line, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + "|" + c.after);
    EXPECT_EQ(MarkdownPieces::joins(MarkdownParser::parseDocument(c.before), MarkdownParser::parseDocument(c.after),
                                    c.seam),
              c.joins);
  }
}

// A long table is cut between its rows before a piece holds more cells than a reader shows of one
// text, also after other tables and after a heading; each rest repeats the header, which the
// reader leaves out, so the pieces show every row once under one header and join as one table.
TEST(MarkdownPiecesTest, ALongTableIsCutBetweenItsRowsWithinTheCellBudget) {
  std::string rows;
  for (int64_t n = 1; n <= 50'000; ++n) rows += "| " + std::to_string(n) + " | " + std::to_string(n * n) + " | x |\n";
  const std::string table = "| n | square | note |\n|---|:---:|---|\n" + rows;
  std::string small;
  for (int k = 0; k < 6; ++k) small += "| a | b |\n|---|---|\n" + repeated("| 1 | 2 |\n", 150) + "\n";
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"a table alone", table},
      {"after a heading", "## Results\n" + table + "\nafter\n"},
      {"after other tables", small + table},
  };
  MarkdownRenderPolicy unbounded;
  unbounded.maxReadingBytes = unbounded.maxRenderedBlocks = unbounded.maxBlockChars = int64_t(1) << 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fed fed = feed(c.text, 1000, MarkdownPieces::kPieceBytes);
    std::vector<std::string> all = fed.pieces;
    all.push_back(fed.tail);
    std::vector<MarkdownBlock> shown;
    int64_t tablePieces = 0;
    for (size_t k = 0; k < all.size(); ++k) {
      MarkdownReading reading = MarkdownParser::parseDocument(all[k], unbounded);
      if (k > 0) MarkdownPieces::continuesTable(reading.blocks, fed.seams[k - 1]);
      int64_t cells = 0;
      for (const MarkdownBlock& block : reading.blocks) {
        if (const auto* t = std::get_if<MarkdownBlock::Table>(&block.value)) {
          cells += int64_t(t->rows.size() + (t->headers.empty() ? 0 : 1)) * 3;
        }
      }
      EXPECT_LE(cells, MarkdownRenderPolicy::kMaxTableCells) << "piece " << k;
      if (k > 0 && fed.seams[k - 1].inTable) {
        ++tablePieces;
        std::vector<MarkdownBlock> before = MarkdownParser::parseDocument(all[k - 1], unbounded).blocks;
        EXPECT_TRUE(MarkdownPieces::joins(before, reading.blocks, fed.seams[k - 1])) << "piece " << k;
        // Joined, a table's rows go on in the one before.
        auto& last = std::get<MarkdownBlock::Table>(shown.back().value);
        auto& rest = std::get<MarkdownBlock::Table>(reading.blocks.front().value);
        last.rows.insert(last.rows.end(), rest.rows.begin(), rest.rows.end());
        reading.blocks.erase(reading.blocks.begin());
      }
      shown.insert(shown.end(), reading.blocks.begin(), reading.blocks.end());
    }
    EXPECT_GT(tablePieces, 70);
    EXPECT_TRUE(shown == MarkdownParser::parseDocument(c.text));
  }
}

// One row far wider than the rest widens the piece it is in, not every piece after it: the rows
// after it still go some hundreds to a piece, each piece within the cell budget and every row shown.
TEST(MarkdownPiecesTest, AWideRowWidensOnlyThePieceItIsIn) {
  std::string wide = "|";
  for (int k = 0; k < 900; ++k) wide += " w |";
  const std::string text =
      "| a | b |\n|---|---|\n" + repeated("| 1 | 2 |\n", 300) + wide + "\n" + repeated("| 3 | 4 |\n", 20'000);
  const Fed fed = feed(text, 1000, MarkdownPieces::kPieceBytes);
  std::vector<std::string> all = fed.pieces;
  all.push_back(fed.tail);
  EXPECT_LT(all.size(), 100u);
  MarkdownRenderPolicy unbounded;
  unbounded.maxReadingBytes = unbounded.maxRenderedBlocks = unbounded.maxBlockChars = int64_t(1) << 40;
  size_t rows = 0;
  for (size_t k = 0; k < all.size(); ++k) {
    MarkdownReading reading = MarkdownParser::parseDocument(all[k], unbounded);
    if (k > 0) MarkdownPieces::continuesTable(reading.blocks, fed.seams[k - 1]);
    ASSERT_EQ(reading.blocks.size(), 1u) << "piece " << k;
    const auto& table = std::get<MarkdownBlock::Table>(reading.blocks.front().value);
    size_t columns = table.headers.size();
    for (const auto& row : table.rows) columns = std::max(columns, row.size());
    EXPECT_LE(int64_t(table.rows.size() + (table.headers.empty() ? 0 : 1)) * int64_t(columns),
              MarkdownRenderPolicy::kMaxTableCells)
        << "piece " << k;
    rows += table.rows.size();
  }
  EXPECT_EQ(rows, 20'301u);
}

// A table in a quote or a list item is cut between its rows as one outside: the rest repeats its
// header, which the reader leaves out, and goes on in a quote as deep or in the item. A table
// begins wherever the parser begins one: also in a quote opened or closed right after a
// paragraph, and after a list marker; never inside an HTML block.
TEST(MarkdownPiecesTest, AQuotedTableIsCutBetweenItsRowsToo) {
  auto table = [](const std::string& quotes, const std::string& first = "") {
    return (first.empty() ? quotes : first) + "| n | square |\n" + quotes + "|---|---|\n" +
           repeated(quotes + "| 7 | 49 |\n", 3000);
  };
  struct Case {
    const char* name;
    std::string text;
    size_t rows;
  };
  const std::vector<Case> cases = {
      {"in a quote", table("> "), 3000},
      {"without the space", table(">"), 3000},
      {"two quotes deep after a paragraph", "text\n\n" + table("> > "), 3000},
      {"after a paragraph in its quote", "> text\n>\n" + table("> "), 3000},
      {"then one quote deep", table("> > ") + table("> "), 6000},
      {"then outside", table("> ") + table(""), 6000},
      {"in a quote right after a paragraph", "Here are the rows:\n" + table("> "), 3000},
      {"a quote deeper right after a quoted paragraph", "> text\n" + table("> > "), 3000},
      {"a quote less right after a deeper paragraph", "> > text\n" + table("> "), 3000},
      {"outside right after a quoted paragraph", "> text\n" + table(""), 3000},
      {"in a list item right after a paragraph", "text\n" + table("  ", "- "), 3000},
      {"in a quoted list item right after a paragraph", "> text\n" + table(">   ", "> - "), 3000},
      {"in an HTML block, no table", "<div>\n" + table("> "), 0},
      {"a list marker in an HTML block, no table", "<div>\n" + table("  ", "- "), 0},
  };
  MarkdownRenderPolicy unbounded;
  unbounded.maxReadingBytes = unbounded.maxRenderedBlocks = unbounded.maxBlockChars = int64_t(1) << 40;
  // The rows and cells of the tables in `blocks`, in quotes too.
  std::function<void(const std::vector<MarkdownBlock>&, size_t&, int64_t&)> tables =
      [&](const std::vector<MarkdownBlock>& blocks, size_t& rows, int64_t& cells) {
        for (const MarkdownBlock& block : blocks) {
          if (const auto* quote = std::get_if<MarkdownBlock::Blockquote>(&block.value)) {
            tables(quote->blocks, rows, cells);
          } else if (const auto* list = std::get_if<MarkdownBlock::List>(&block.value)) {
            for (const std::vector<MarkdownBlock>& item : list->items) tables(item, rows, cells);
          } else if (const auto* t = std::get_if<MarkdownBlock::Table>(&block.value)) {
            rows += t->rows.size();
            cells += int64_t(t->rows.size() + (t->headers.empty() ? 0 : 1)) * 2;
          }
        }
      };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fed fed = feed(c.text, 1000, MarkdownPieces::kPieceBytes);
    std::vector<std::string> all = fed.pieces;
    all.push_back(fed.tail);
    size_t rows = 0;
    for (size_t k = 0; k < all.size(); ++k) {
      MarkdownReading reading = MarkdownParser::parseDocument(all[k], unbounded);
      if (k > 0 && fed.seams[k - 1].inTable) {
        const std::vector<MarkdownBlock> before = MarkdownParser::parseDocument(all[k - 1], unbounded).blocks;
        EXPECT_TRUE(MarkdownPieces::joins(before, reading.blocks, fed.seams[k - 1])) << "piece " << k;
      }
      if (k > 0) MarkdownPieces::continuesTable(reading.blocks, fed.seams[k - 1]);
      int64_t cells = 0;
      tables(reading.blocks, rows, cells);
      EXPECT_LE(cells, MarkdownRenderPolicy::kMaxTableCells) << "piece " << k;
    }
    EXPECT_EQ(rows, c.rows);
  }
}
