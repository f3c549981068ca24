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

std::vector<std::string_view> parts(std::string_view text) {
  std::vector<std::string_view> out;
  size_t begin = 0;
  for (;;) {
    const size_t slash = text.find('/', begin);
    out.push_back(text.substr(begin, slash == std::string_view::npos ? slash : slash - begin));
    if (slash == std::string_view::npos) return out;
    begin = slash + 1;
  }
}

// A path rule against a path, part by part. A whole "**" part matches any number of parts; as the
// last part, at least one (everything inside the folder before it, not the folder itself).
bool pathMatches(std::string_view glob, std::string_view path) {
  const std::vector<std::string_view> rule = parts(glob);
  const std::vector<std::string_view> entry = parts(path);
  const size_t n = entry.size();
  // reach[j]: the rule's parts so far match the path's first j parts.
  std::vector<char> reach(n + 1, 0), next(n + 1, 0);
  reach[0] = 1;
  for (size_t i = 0; i < rule.size(); ++i) {
    std::fill(next.begin(), next.end(), 0);
    if (rule[i] == "**") {
      const size_t first = size_t(std::find(reach.begin(), reach.end(), 1) - reach.begin());
      if (i + 1 == rule.size()) return first < n;
      std::fill(next.begin() + std::ptrdiff_t(std::min(first, n + 1)), next.end(), 1);
    } else {
      for (size_t j = 0; j < n; ++j) {
        if (reach[j] && composedMatches(rule[i], entry[j])) next[j + 1] = 1;
      }
    }
    reach.swap(next);
  }
  return reach[n];
}

bool hasWildcard(const std::string& glob) {
  return UnicodeCharacters::isOneCharacterPerByte(glob)
             ? glob.find_first_of("*?") != std::string::npos
             : std::ranges::any_of(characters(glob), [](auto c) { return c == "*" || c == "?"; });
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
  names_.reserve(lines);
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
    // A "/" anywhere but at the end ties the rule to the path below the ignore file's folder.
    const bool isPath = line.find('/') != std::string_view::npos;
    if (isPath) line.remove_prefix(line.front() == '/' ? 1 : 0);
    // An empty part ("a//", "//b") names nothing a listing holds.
    if (line.empty() || (isPath && std::ranges::any_of(parts(line), [](std::string_view part) { return part.empty(); }))) continue;
    addPattern(line, dirOnly, negated, isPath);
  }
}

void GitignoreRules::addPattern(std::string_view text, bool dirOnly, bool negated, bool isPath) {
  const auto index = int64_t(patterns_.size());
  Pattern& pattern = patterns_.emplace_back(Pattern{UnicodeCharacters::composed(text), dirOnly, negated, isPath});
  if (hasWildcard(pattern.glob)) {
    wildcards_.push_back(uint32_t(index));
    return;
  }
  LastLiteral& last = (isPath ? paths_ : names_)[pattern.glob];
  last.forFolder = index;
  if (!dirOnly) last.forFile = index;
}

bool GitignoreRules::matches(std::string_view glob, std::string_view name) {
  return composedMatches(UnicodeCharacters::composed(glob), UnicodeCharacters::composed(name));
}

bool GitignoreRules::ignores(std::string_view path, bool isDirectory) const {
  if (patterns_.empty()) return false;
  const std::string composed = UnicodeCharacters::composed(path);
  const size_t slash = composed.rfind('/');
  const std::string_view name =
      slash == std::string::npos ? std::string_view(composed) : std::string_view(composed).substr(slash + 1);
  int64_t decisive = -1;
  auto lookUp = [&](const LiteralTable& table, const std::string& key) {
    if (auto found = table.find(key); found != table.end()) {
      decisive = std::max(decisive, isDirectory ? found->second.forFolder : found->second.forFile);
    }
  };
  if (!names_.empty()) lookUp(names_, std::string(name));
  if (!paths_.empty()) lookUp(paths_, composed);
  // The last applying match decides, so the wildcards are tried from the end, down to the literal
  // that already matched.
  for (auto it = wildcards_.rbegin(); it != wildcards_.rend() && int64_t(*it) > decisive; ++it) {
    const Pattern& pattern = patterns_[*it];
    if ((isDirectory || !pattern.dirOnly) &&
        (pattern.isPath ? pathMatches(pattern.glob, composed) : composedMatches(pattern.glob, name))) {
      decisive = *it;
      break;
    }
  }
  return decisive >= 0 && !patterns_[size_t(decisive)].negated;
}

}  // namespace quarn
