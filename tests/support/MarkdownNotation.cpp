/*
 * Turns a parsed Markdown tree into its one-line notation by recursion. The two public overloads
 * join a list's nodes with commas, and each node goes to a visitor with one case per kind, which
 * calls back into those overloads for its children. Blocks hold inlines or further blocks, so the
 * block visitor uses both overloads. The test printers write a single node through the same
 * helpers, so a failure message reads like the expected string.
 */
#include "support/MarkdownNotation.h"

namespace quarn {

namespace {

// Escapes newlines, quotes and backslashes, so the result stays on one line and text containing a
// quote can't be mistaken for the end of the string. The three characters a"b come out as "a\"b".
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The visitor has no catch-all case, so a new kind of inline doesn't compile until it gets a
// notation here.
std::string describeInline(const Inline& node) {
  struct Visitor {
    std::string operator()(const Inline::Text& v) { return quoted(v.text); }
    std::string operator()(const Inline::Strong& v) { return "strong(" + describe(v.children) + ")"; }
    std::string operator()(const Inline::Emphasis& v) { return "em(" + describe(v.children) + ")"; }
    std::string operator()(const Inline::Strike& v) { return "strike(" + describe(v.children) + ")"; }
    std::string operator()(const Inline::Code& v) { return "code(" + quoted(v.code) + ")"; }
    std::string operator()(const Inline::Link& v) { return "link(" + describe(v.text) + "; " + quoted(v.url) + ")"; }
    std::string operator()(const Inline::Image& v) { return "image(" + quoted(v.alt) + "; " + quoted(v.url) + ")"; }
  };
  return std::visit(Visitor{}, node.value);
}

// Each cell is a list of inlines, joined with the same comma that separates cells; a cell holding
// two inlines therefore reads like two cells.
std::string describeCells(const std::vector<std::vector<Inline>>& cells) {
  std::string out = "[";
  for (size_t k = 0; k < cells.size(); ++k) out += (k ? ", " : "") + describe(cells[k]);
  return out + "]";
}

std::string describeBlock(const MarkdownBlock& block) {
  struct Visitor {
    std::string operator()(const MarkdownBlock::Heading& v) {
      return "h" + std::to_string(v.level) + "(" + describe(v.content) + ")";
    }
    std::string operator()(const MarkdownBlock::Paragraph& v) { return "p(" + describe(v.content) + ")"; }
    std::string operator()(const MarkdownBlock::CodeBlock& v) {
      // A block without a language shows a dash, so it still differs from inline code, which has
      // no semicolon part: code(-; "x") against code("x").
      return "code(" + (v.language ? *v.language : std::string("-")) + "; " + quoted(v.code) + ")";
    }
    std::string operator()(const MarkdownBlock::List& v) {
      // An ordered list shows its start number and a bullet list the bullet sign; the start value
      // of a bullet list is not shown. Every item gets its own brackets because it is itself a
      // list of blocks, as in list(3. [p("a")] [p("b")]).
      std::string out = "list(" + (v.ordered ? std::to_string(v.start) + "." : std::string("\u2022"));
      for (const auto& item : v.items) out += " [" + describe(item) + "]";
      return out + ")";
    }
    std::string operator()(const MarkdownBlock::Blockquote& v) { return "quote(" + describe(v.blocks) + ")"; }
    std::string operator()(const MarkdownBlock::Table& v) {
      std::string out = "table(" + describeCells(v.headers) + " |";
      for (const auto& row : v.rows) out += " " + describeCells(row);
      return out + ")";
    }
    std::string operator()(const MarkdownBlock::HTMLBlock& v) { return "html(" + quoted(v.html) + ")"; }
    std::string operator()(const MarkdownBlock::ThematicBreak&) { return "hr"; }
  };
  return std::visit(Visitor{}, block.value);
}

}  // namespace

std::string describe(const std::vector<Inline>& inlines) {
  std::string out;
  for (size_t k = 0; k < inlines.size(); ++k) out += (k ? ", " : "") + describeInline(inlines[k]);
  return out;
}

std::string describe(const std::vector<MarkdownBlock>& blocks) {
  std::string out;
  for (size_t k = 0; k < blocks.size(); ++k) out += (k ? ", " : "") + describeBlock(blocks[k]);
  return out;
}

// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads must stay in the
// namespace of the node types.
void PrintTo(const Inline& node, std::ostream* out) { *out << describeInline(node); }
void PrintTo(const MarkdownBlock& block, std::ostream* out) { *out << describeBlock(block); }

}  // namespace quarn
