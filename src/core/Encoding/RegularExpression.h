#pragma once
// Regular expressions in ICU's syntax (look-behind included) over text prepared once per window:
// the text is turned into UTF-16 for the matcher together with a table from each UTF-16 index to
// its UTF-8 offset, so that every pattern run over the window maps its matches without re-scanning.
//
// Every run is bounded by a step limit and a backtracking memory limit: patterns come from users'
// files and run on the main thread while drawing, and one with catastrophic backtracking must not
// stall the editor. A run that reaches either limit gives no matches at all.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Model/ByteRange.h"

struct URegularExpression;

namespace quarn {

// UTF-8 text prepared for matching. Each maximal invalid sequence is read as one U+FFFD that keeps
// the length of the bytes it stands for, so offsets are always those of the bytes given.
class RegexSubject {
 public:
  explicit RegexSubject(std::string_view utf8);

  const std::u16string& utf16() const { return utf16_; }
  // The UTF-8 offset of a UTF-16 index (0 ... utf16().size()); nothing inside a surrogate pair or
  // outside the text.
  std::optional<int64_t> utf8Offset(int64_t utf16Index) const;

 private:
  std::u16string utf16_;
  // One entry per UTF-16 unit plus one for the end; -1 for the second unit of a surrogate pair.
  // Empty for ASCII, where an index is its own offset.
  std::vector<int32_t> utf8Offsets_;
};

// A range of UTF-16 indices of a subject.
using UnitRange = HalfOpenRange<int64_t>;

// What one run may spend. The step budget grows with the text searched: a pattern that is linear in
// its text (a few saved states per character) finishes a full window, while one that backtracks
// exponentially is stopped after a cost in proportion to its text, a fraction of a millisecond on
// a row.
struct RegexLimits {
  // In the matcher's own units of ten thousand saved backtracking states, counted over a whole run:
  // `time`, and `timePerKiB` more for every 1,024 UTF-16 units searched.
  int32_t time = 2;
  int32_t timePerKiB = 1;
  // Bytes of the matcher's backtracking stack.
  int32_t stackBytes = 8 << 20;

  int32_t timeFor(int64_t units) const;
};

class RegularExpression {
 public:
  using Limits = RegexLimits;

  // Nothing when the pattern does not compile.
  static std::optional<RegularExpression> compile(std::string_view pattern, bool caseInsensitive = false);

  RegularExpression(RegularExpression&&) noexcept = default;
  RegularExpression& operator=(RegularExpression&&) noexcept = default;
  ~RegularExpression();

  // The byte ranges of every match in the subject's text, in order, empty matches included. Nothing
  // when the run hit a limit. Not for two threads at once.
  std::optional<std::vector<ByteRange>> matches(const RegexSubject& subject, Limits limits = {}) const;
  // Only the matches inside the regions, ranges of UTF-16 indices of the subject in ascending order;
  // look-around and word boundaries still see the text around them. The limits count per region.
  std::optional<std::vector<ByteRange>> matches(const RegexSubject& subject,
                                                std::optional<std::span<const UnitRange>> regions,
                                                Limits limits = {}) const;

 private:
  struct Close {
    void operator()(URegularExpression* regex) const;
  };
  explicit RegularExpression(URegularExpression* regex) : regex_(regex) {}

  std::unique_ptr<URegularExpression, Close> regex_;
};

}  // namespace quarn
