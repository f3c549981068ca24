#pragma once
// Cuts the syntax spans of a run of document lines (byte offsets of the document) into spans of
// each line in characters, for the rows of a diff pane. Each span is placed on the lines it
// reaches by binary search over the line starts, so the cost follows the spans and the lines they
// touch, not their product. Pure.
#include <cstdint>
#include <string>
#include <vector>

#include "Language/HighlightSpan.h"

namespace quarn::DiffSyntaxMapper {

// `lines` are consecutive document lines without terminators, the first starting at `startByte`,
// each next one a line feed after the previous. One list per line, in the spans' order; no list at
// all when there are no spans. A span starting inside a character begins after it; one ending
// inside a character includes it.
std::vector<std::vector<HighlightSpan>> perLine(const std::vector<std::string>& lines, int64_t startByte,
                                                const std::vector<HighlightSpan>& docSpans);

}  // namespace quarn::DiffSyntaxMapper
