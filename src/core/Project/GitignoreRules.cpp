#include "Project/GitignoreRules.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <optional>

#include "Encoding/UTF8Decoding.h"
#include "Encoding/UnicodeCharacters.h"

namespace quarn {

namespace {

bool isWhiteSpace(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

// White space and line ends (including the carriage return of a CR LF file) at either end.
std::string_view trimmed(std::string_view line) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
  int32_t begin = 0;
  const int32_t length = int32_t(line.size());
  while (begin < length) {
    int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    if (!isWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(bytes, begin, previous, c);
    if (!isWhiteSpace(c)) break;
    end = previous;
  }
  return line.substr(size_t(begin), size_t(end - begin));
}

std::vector<std::string_view> characters(std::string_view composed) {
  std::vector<std::string_view> out;
  size_t begin = 0;
  for (size_t end : UnicodeCharacters::ends(composed)) {
    out.push_back(composed.substr(begin, end - begin));
    begin = end;
  }
  return out;
}

// Greedy with backtracking to the last star.
template <typename Sequence>
bool globMatches(const Sequence& glob, const Sequence& name) {
  auto isStar = [&](size_t p) { return glob[p] == "*"; };
  size_t p = 0;
  size_t s = 0;
  std::optional<size_t> star;
  size_t mark = 0;
  while (s < name.size()) {
    if (p < glob.size() && isStar(p)) {
      star = p;
      mark = s;
      ++p;
    } else if (p < glob.size() && (glob[p] == "?" || glob[p] == name[s])) {
      ++p;
      ++s;
    } else if (star) {
      ++mark;
      s = mark;
      p = *star + 1;
    } else {
      return false;
    }
  }
  while (p < glob.size() && isStar(p)) ++p;
  return p == glob.size();
}

// Bytes of plain ASCII text seen as one-character texts, so one matcher serves both forms.
struct ASCIICharacters {
  std::string_view text;
  size_t size() const { return text.size(); }
  std::string_view operator[](size_t k) const { return text.substr(k, 1); }
};

// Both composed already.
bool composedMatches(std::string_view glob, std::string_view name) {
  if (UnicodeCharacters::isOneCharacterPerByte(glob) && UnicodeCharacters::isOneCharacterPerByte(name))
    return globMatches(ASCIICharacters{glob}, ASCIICharacters{name});
  return globMatches(characters(glob), characters(name));
}

}  // namespace

GitignoreRules::GitignoreRules(std::string_view contents) {
  // A file that is not valid UTF-8 still gives its rules; the bad bytes match nothing real.
  std::string repaired;
  if (!isValidUTF8(std::span(reinterpret_cast<const uint8_t*>(contents.data()), contents.size()))) {
    repaired = decodeUTF8Replacing(contents);
    contents = repaired;
  }
  const size_t lines = size_t(std::count(contents.begin(), contents.end(), '\n')) + 1;
  patterns_.reserve(lines);
  literals_.reserve(lines);
  size_t start = 0;
  while (start <= contents.size()) {
    size_t lf = contents.find('\n', start);
    if (lf == std::string_view::npos) lf = contents.size();
    std::string_view line = trimmed(contents.substr(start, lf - start));
    start = lf + 1;

    if (line.empty() || line.front() == '#') continue;
    const bool negated = line.front() == '!';
    if (negated) line.remove_prefix(1);
    const bool dirOnly = !line.empty() && line.back() == '/';
    if (dirOnly) line.remove_suffix(1);
    if (!line.empty() && line.front() == '/') line.remove_prefix(1);
    if (const size_t slash = line.rfind('/'); slash != std::string_view::npos) line.remove_prefix(slash + 1);
    if (!line.empty()) addPattern(line, dirOnly, negated);
  }
}

void GitignoreRules::addPattern(std::string_view text, bool dirOnly, bool negated) {
  const auto index = int64_t(patterns_.size());
  Pattern& pattern = patterns_.emplace_back(Pattern{UnicodeCharacters::composed(text), dirOnly, negated});
  const bool wild = UnicodeCharacters::isOneCharacterPerByte(pattern.glob)
                        ? pattern.glob.find_first_of("*?") != std::string::npos
                        : std::ranges::any_of(characters(pattern.glob), [](auto c) { return c == "*" || c == "?"; });
  if (wild) {
    wildcards_.push_back(uint32_t(index));
    return;
  }
  LastLiteral& last = literals_[pattern.glob];
  last.forFolder = index;
  if (!dirOnly) last.forFile = index;
}

bool GitignoreRules::matches(std::string_view glob, std::string_view name) {
  return composedMatches(UnicodeCharacters::composed(glob), UnicodeCharacters::composed(name));
}

bool GitignoreRules::ignores(std::string_view name, bool isDirectory) const {
  if (patterns_.empty()) return false;
  const std::string composed = UnicodeCharacters::composed(name);
  int64_t decisive = -1;
  if (auto found = literals_.find(composed); found != literals_.end()) {
    decisive = isDirectory ? found->second.forFolder : found->second.forFile;
  }
  // The last applying match decides, so the wildcards are tried from the end, down to the literal
  // that already matched.
  for (auto it = wildcards_.rbegin(); it != wildcards_.rend() && int64_t(*it) > decisive; ++it) {
    const Pattern& pattern = patterns_[*it];
    if ((isDirectory || !pattern.dirOnly) && composedMatches(pattern.glob, composed)) {
      decisive = *it;
      break;
    }
  }
  return decisive >= 0 && !patterns_[size_t(decisive)].negated;
}

}  // namespace quarn
