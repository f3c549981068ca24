#pragma once
// Decodes a journal's encoded form from a stream of JSON events, building the DeltaJournal directly:
// a journal of millions of plan entries never becomes a tree of JSON values first (which took ten
// times its size), and the entries are counted as they come, so a journal with more than the limit
// is refused as soon as it passes it. The checks and their messages are DeltaJournal::decode's; a
// syntax error anywhere wins over them, as it does for a parser that reads the whole text first.
#include <cstdint>
#include <istream>
#include <string_view>

#include "Persistence/DeltaJournal.h"

namespace quarn::JournalDecoder {

// Throws JournalDecodingError, or JournalTooLargeError past the entry limit; passes on what the
// stream throws.
DeltaJournal decode(std::istream& input, uint64_t entryLimit);
DeltaJournal decode(std::string_view text, uint64_t entryLimit);
// The fields before the plan (the plan left empty), read no further than the plan when they all
// come first; the same checks of them.
DeltaJournal decodeHeader(std::istream& input);

}  // namespace quarn::JournalDecoder
