#pragma once
// A compact written form of parsed Markdown, so tests state expected trees in one line and
// failures show what the parser made: "text" for text, strong(..), em(..), strike(..),
// code("..."), link(..; "url"), image("alt"; "url"); h1(..) to h6(..), p(..), code(lang; "..."),
// list(• [..] [..]) or list(3. [..]), quote(..), table([cells] | [cells] [cells]), html("..."), hr.
#include <ostream>
#include <string>
#include <vector>

#include "Markdown/MarkdownBlock.h"

namespace quarn {

std::string describe(const std::vector<Inline>& inlines);
std::string describe(const std::vector<MarkdownBlock>& blocks);

void PrintTo(const Inline& node, std::ostream* out);
void PrintTo(const MarkdownBlock& block, std::ostream* out);

}  // namespace quarn
