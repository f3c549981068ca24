#include "Edits/DiffSyntaxMapper.h"

#include <algorithm>
#include <optional>

#include "Encoding/UnicodeCharacters.h"

namespace quarn::DiffSyntaxMapper {

namespace {

// Character offsets of byte offsets in one line, with the line's character ends found once.
class LineCharacters {
 public:
  explicit LineCharacters(const std::string& line) : line_(line) {}

  // The number of characters that begin before the byte offset (one straddling it counts).
  int64_t charOffset(int64_t byte) {
    if (byte >= int64_t(line_.size())) return count();
    if (byte <= 0) return 0;
    if (oneByteEach()) return byte;
    // Character k (k > 0) begins at ends[k - 1]; character 0 at 0.
    const std::vector<size_t>& ends = characterEnds();
    return 1 + int64_t(std::lower_bound(ends.begin(), ends.end(), size_t(byte)) - ends.begin());
  }

 private:
  bool oneByteEach() {
    if (!oneByteEach_) oneByteEach_ = UnicodeCharacters::isOneCharacterPerByte(line_);
    return *oneByteEach_;
  }
  int64_t count() { return oneByteEach() ? int64_t(line_.size()) : int64_t(characterEnds().size()); }
  const std::vector<size_t>& characterEnds() {
    if (!ends_) ends_ = UnicodeCharacters::ends(line_);
    return *ends_;
  }

  const std::string& line_;
  std::optional<bool> oneByteEach_;
  std::optional<std::vector<size_t>> ends_;
};

}  // namespace

std::vector<std::vector<HighlightSpan>> perLine(const std::vector<std::string>& lines, int64_t startByte,
                                                const std::vector<HighlightSpan>& docSpans) {
  if (docSpans.empty()) return {};
  std::vector<std::vector<HighlightSpan>> out(lines.size());
  if (lines.empty()) return out;
  std::vector<int64_t> starts;
  starts.reserve(lines.size());
  int64_t at = startByte;
  for (const std::string& line : lines) {
    starts.push_back(at);
    at += int64_t(line.size()) + 1;
  }
  std::vector<std::optional<LineCharacters>> characters(lines.size());
  for (const HighlightSpan& span : docSpans) {
    if (span.range.lower >= span.range.upper) continue;
    // The first line whose end is past the span's start; a line ends before its line feed.
    size_t k = size_t(std::upper_bound(starts.begin(), starts.end(), span.range.lower) - starts.begin());
    if (k > 0) --k;
    for (; k < lines.size() && starts[k] < span.range.upper; ++k) {
      const int64_t s = starts[k];
      const int64_t e = s + int64_t(lines[k].size());
      const int64_t lo = std::max(s, span.range.lower);
      const int64_t hi = std::min(e, span.range.upper);
      if (lo >= hi) continue;
      if (!characters[k]) characters[k].emplace(lines[k]);
      const int64_t a = characters[k]->charOffset(lo - s);
      const int64_t b = characters[k]->charOffset(hi - s);
      if (a < b) out[k].push_back(HighlightSpan{{a, b}, span.kind});
    }
  }
  return out;
}

}  // namespace quarn::DiffSyntaxMapper
