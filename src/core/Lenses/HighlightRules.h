#pragma once
// The regular expressions that colour the rows of the log lens: log levels and a leading
// timestamp. Patterns are ICU regular expressions matched over the UTF-16 of one row at a time, so
// "^" anchors at the row's start and the ranges answered are in UTF-16 units, as text layout
// format ranges are.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

#include "Color/DecorationColor.h"
#include "Model/ByteRange.h"

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace quarn {

class HighlightRules {
 public:
  struct Rule {
    std::shared_ptr<const icu::RegexPattern> regex;
    DecorationColor color;
  };
  // A match: `length` UTF-16 units from `location`.
  struct ColorRange {
    int location = 0;
    int length = 0;
    DecorationColor color;
    friend bool operator==(const ColorRange&, const ColorRange&) = default;
  };

  // Errors, warnings, information and a leading timestamp, each case-insensitive, in this order.
  static HighlightRules defaults();
  // The rules of the patterns that compile, case-insensitively; the others are left out.
  static HighlightRules compiled(const std::vector<std::pair<std::string, DecorationColor>>& patterns);

  const std::vector<Rule>& rules() const { return rules_; }

  // Every match of every rule in the text, by rule and then by position. A later range overrides
  // an earlier one where they overlap.
  std::vector<ColorRange> colorRanges(std::u16string_view text) const;
  // The same for UTF-8 text (malformed sequences become U+FFFD first).
  std::vector<ColorRange> colorRanges(std::string_view utf8) const;

  // A match in bytes.
  struct ByteColorRange {
    ByteRange range;
    DecorationColor color;
    friend bool operator==(const ByteColorRange&, const ByteColorRange&) = default;
  };
  // The matches in UTF-8 text as byte offsets, in the same order. The first `contextBefore` and
  // last `contextAfter` bytes only give look-arounds and word boundaries what surrounds the text:
  // nothing matches in them, and with context before (after) "^" ("$") matches nowhere, since the
  // text does not start (end) the row.
  std::vector<ByteColorRange> colorByteRanges(std::string_view utf8, size_t contextBefore = 0,
                                              size_t contextAfter = 0) const;

  // Rows are coloured where they are drawn: a slice of a row is matched over it and this many
  // bytes on either side, so a match that crosses the slice's edge is coloured as it is in the
  // whole row, as long as it starts no further than this before the slice.
  static constexpr int64_t kSliceMargin = 1024;
  // Bytes [range) of a row `rowLength` bytes long, read on demand (offsets from the row's start;
  // may come up short).
  using RowReader = std::function<Bytes(ByteRange range)>;
  // The matches reaching into the slice of the row, in row byte offsets, clipped to the slice.
  std::vector<ByteColorRange> sliceColorRanges(const RowReader& read, int64_t rowLength, ByteRange slice) const;

 private:
  std::vector<Rule> rules_;
};

}  // namespace quarn
