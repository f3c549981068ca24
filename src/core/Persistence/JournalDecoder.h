#pragma once
// Decodes a journal's encoded form from a stream of JSON events, building the DeltaJournal directly:
// a journal of millions of plan entries never becomes a tree of JSON values first (which took ten
// times its size), and the entries are counted as they come, so a journal with more than the limit
// is refused as soon as it passes it. The checks and their messages are DeltaJournal::decode's; a
// syntax error anywhere wins over them, as it does for a parser that reads the whole text first.
//
// What it holds is bounded by what a journal holds, not by the text: added bytes are decoded from
// Base64 as they come, and any other text, number or nesting past the longest a journal has
// (DeltaJournalStore::kLongestText and its neighbours) is refused at once, with
// JournalMalformedError, as is text that is not JSON.
#include <cstdint>
#include <functional>
#include <istream>
#include <string_view>

#include "Persistence/DeltaJournal.h"

namespace quarn::JournalDecoder {

// Throws JournalDecodingError (JournalMalformedError for what is not a journal at all), or
// JournalTooLargeError past the entry limit; passes on what the stream throws.
DeltaJournal decode(std::istream& input, uint64_t entryLimit);
DeltaJournal decode(std::string_view text, uint64_t entryLimit);
// The fields before the plan (the plan left empty), read no further than the plan and within
// DeltaJournalStore::kLongestHeader bytes; the same checks of them.
DeltaJournal decodeHeader(std::istream& input);

// The text of a journal a piece at a time: the next piece, empty at its end.
using Pieces = std::function<std::string_view()>;
// With the summary `check` gave of the same text, the plan and its large added bytes are decoded
// into room made for them at once, rather than grown (which holds up to three times as much).
DeltaJournal decode(const Pieces& next, uint64_t entryLimit, const JournalSummary* sizes = nullptr);
DeltaJournal decodeHeader(const Pieces& next);

// Reads the text as `decode` reads it (a byte-order mark, the syntax, every check and the entry
// limit) and throws what `decode` would throw for it, keeping nothing of the plan: a journal that
// decoding would refuse is refused before a single entry of it is held. Otherwise tells what
// decoding it will hold.
JournalSummary check(const Pieces& next, uint64_t entryLimit);

}  // namespace quarn::JournalDecoder
