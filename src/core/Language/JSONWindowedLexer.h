#pragma once
// JSON tokens from a window of bytes: strings, object keys, numbers, the three literals and the
// structural punctuation. The window starts at the start of the line holding the range (JSON
// strings hold no raw line feed, so a line start is never inside a well-formed string) when one
// lies within 64 KiB before it, and ends 4 KiB after the range, so a key's colon just past the
// range is still seen.
#include <cstdint>

#include "Language/WindowedLexer.h"

namespace quarn {

class JSONWindowedLexer final : public WindowedLexer {
 public:
  static constexpr int64_t kLookBehind = 65'536;
  static constexpr int64_t kLookAhead = 4'096;
  static constexpr int64_t kReadChunk = 65'536;
  // The look-behind is read backwards from the range in pieces of this size, growing four times each.
  static constexpr int64_t kFirstLookBehindPiece = 256;

  // Nothing for an empty range or one starting at or past the end. Tokens are lexed from the window's
  // start until one starts at or past the range's end; a token reaching into the range from before it is
  // returned whole.
  std::vector<HighlightSpan> spans(ByteRange in, DocumentByteReader& reader) const override;

  // Where lexing may start for a range starting at `offset`: the start of its line when that lies within
  // kLookBehind bytes, else exactly kLookBehind bytes back (possibly inside a string, whose remainder is
  // then lexed as if it were outside one).
  static int64_t safeStart(int64_t offset, DocumentByteReader& reader);
};

}  // namespace quarn
