#pragma once
// The change bars of the gutter: which visible lines hold changed bytes and which sit where saved
// bytes were deleted, from the change regions of the visible byte range (one query for the whole
// view). Pure, so both renderers and the tests ask the same thing.
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "Edits/SelfDiff.h"
#include "Model/TextBuffer.h"

namespace quarn {

// The change regions of a byte range of the document (the self diff of the live document).
using ChangeRegionProvider = std::function<std::vector<SelfDiff::ChangeRegion>(ByteRange)>;

// The state of one line whose display range (line feed included) is given. A deletion marks the
// line it falls in, an empty line also at its start; a change marks every line it overlaps, and an
// empty line it starts at or before and reaches past.
SelfDiff::LineStatus lineChangeStatus(ByteRange line, const std::vector<SelfDiff::ChangeRegion>& regions);

// Every line from the first to the last of `forVisibleLines` (folded ones between them included)
// that has a change or a deletion. Empty when change bars are off, without a provider, or without
// lines.
std::map<int64_t, SelfDiff::LineStatus> changeStatuses(const std::vector<int64_t>& forVisibleLines,
                                                       const TextBuffer& buffer, bool showChangeBars,
                                                       const ChangeRegionProvider& changeRegionProvider);

}  // namespace quarn
