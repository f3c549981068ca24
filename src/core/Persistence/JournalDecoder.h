#pragma once
// Decodes a journal's encoded form from a stream of JSON events, building the DeltaJournal directly:
// a journal of millions of plan entries never becomes a tree of JSON values first (which took ten
// times its size), and the entries are counted as they come, so a journal with more than the limit
// is refused as soon as it passes it. The checks and their messages are DeltaJournal::decode's; a
// syntax error anywhere wins over them, as it does for a parser that reads the whole text first.
#include <cstdint>
#include <istream>
#include <string>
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

// Counts the entries of a journal's plans as its text streams by, without decoding or keeping any
// of them, so that a journal with too many is refused before a single entry is held. For a text
// that is JSON up to where the count passes a bound, the count is the one `decode` reaches there:
// each array that is the value of a top-level "plan" key (however its name is escaped) counts on
// its own, its elements whatever they are.
class PlanCounter {
 public:
  explicit PlanCounter(uint64_t limit) : limit_(limit) {}
  // False once a plan has passed the limit.
  bool feed(std::string_view text);
  bool passedLimit() const { return passed_; }

 private:
  void key(char c);

  uint64_t limit_;
  bool passed_ = false;
  bool started_ = false;
  bool topIsObject_ = false;
  uint64_t depth_ = 0;
  bool inString_ = false;
  bool escaped_ = false;
  int unicodeDigits_ = -1;  // hex digits of a \u escape still to come, -1 outside one
  uint32_t unicode_ = 0;
  // In the top-level object: whether the next string is a key, the key read so far (decoded, up to
  // five characters), whether the last key was "plan".
  bool expectKey_ = false;
  bool inKey_ = false;
  std::string keyText_;
  bool keyIsPlan_ = false;
  // Inside a plan, directly: its entries so far, and whether the next character starts one.
  bool inPlan_ = false;
  uint64_t entries_ = 0;
  bool expectEntry_ = false;
};

}  // namespace quarn::JournalDecoder
