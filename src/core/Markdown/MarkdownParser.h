#pragma once
// Markdown with a short, fixed rule set: block recognisers tried in a fixed order at the start of
// each block (fence, ATX heading, thematic break, quote, table, list, HTML, paragraph) and a
// left-to-right inline scanner. It never fails: what no rule recognises is paragraph text.
//
// Nesting stops at kMaxNestingLevels block levels and as many inline levels; deeper markers are
// text, so a line of a million ">" costs no deep recursion. Blocks are found in one pass over the
// lines, each line going down through the quotes and list items that take it, so its work does
// not grow with its depth. The inline scanner finds every closer it may look for (emphasis runs,
// "~~", backtick runs, matching brackets, ")") in one pass first, so a search that fails costs
// constant time instead of a walk to the end of the paragraph. Both grow in proportion to the
// text for every shape of input. Markers are ASCII, so the rules run on UTF-8 bytes and give what
// code points would.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Markdown/MarkdownBlock.h"
#include "Markdown/MarkdownRenderPolicy.h"

namespace quarn::MarkdownParser {

inline constexpr int kMaxNestingLevels = 64;

// Lines without their terminators.
std::vector<MarkdownBlock> parseBlocks(std::span<const std::string_view> lines);
std::vector<MarkdownBlock> parseBlocks(const std::vector<std::string>& lines);
// Heading, paragraph, cell and link text.
std::vector<Inline> parseInline(std::string_view text);
// The same, adding to `steps` the scanner's work: each character it looks at on each nesting
// level and each closer it looks up. It grows in proportion to the text for every shape of input.
std::vector<Inline> parseInline(std::string_view text, uint64_t& steps);

// The text with every CR LF pair and then every remaining CR turned into LF.
std::string normalizedLineEnds(std::string_view text);
// The text split at LF; an empty text is one empty line.
std::vector<std::string_view> splitLines(std::string_view text);
// For a reader bound by `policy`: the inline runs of each heading, paragraph and table cell stop once
// they pass policy.maxBlockChars UTF-16 units (the reader shows that many, then marks the cut);
// blocks past what the reader can show (policy.maxRenderedBlocks leaf blocks) are counted, not
// kept, and so are the rows of tables past MarkdownRenderPolicy::kMaxTableCells cells (a table
// keeps one row of empty cells as wide as the widest of them, so its columns stay); no row keeps
// more than kMaxTableColumns cells and an empty one that says it is wider than that. What the
// reader shows is what the whole parse gives, with the same truncation notice, and a text of
// millions of spans or blocks costs what the reader shows of it.
MarkdownReading parseBlocks(std::span<const std::string_view> lines, const MarkdownRenderPolicy& policy);
MarkdownReading parseDocument(std::string_view text, const MarkdownRenderPolicy& policy);
MarkdownReading parseDocument(std::string_view text, const MarkdownRenderPolicy& policy, uint64_t& steps);
// What a reader does with a text's first blocks while the parse goes on (it shows them).
using Beginning = std::function<void(std::span<const MarkdownBlock> blocks)>;
// As parseDocument(text, policy), calling `beginning` once, as soon as the document has blocks that
// ended (which nothing later in the text changes: they are what the whole parse begins with) and
// the parse is past the first `beginningBytes` of the text. Not called when the first block runs
// to the end.
MarkdownReading parseDocument(std::string_view text, const MarkdownRenderPolicy& policy, size_t beginningBytes,
                              const Beginning& beginning);

// A whole document: line ends normalised, split into lines, parsed.
std::vector<MarkdownBlock> parseDocument(std::string_view text);
// The same, adding to `steps` the work of both parsers: each character a line test or the inline
// scanner looks at, each level a line passes and each closer looked up.
std::vector<MarkdownBlock> parseDocument(std::string_view text, uint64_t& steps);

}  // namespace quarn::MarkdownParser
