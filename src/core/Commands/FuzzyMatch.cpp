#include "Commands/FuzzyMatch.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "Encoding/CaseMapping.h"
#include "Encoding/UnicodeCharacters.h"

namespace quarn::FuzzyMatch {

namespace {

constexpr int64_t kAdjacentBonus = 5;
constexpr int64_t kWordStartBonus = 3;

bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The first position at or after `from` holding the lower-case ASCII character or its upper case.
size_t findFolded(std::string_view text, size_t from, char lower) {
  if (from >= text.size()) return std::string_view::npos;
  const size_t found = text.find(lower, from);
  if (lower < 'a' || lower > 'z') return found;
  const size_t end = found == std::string_view::npos ? text.size() : found;
  const size_t upper = text.substr(0, end).find(char(lower - 'a' + 'A'), from);
  return upper != std::string_view::npos ? upper : found;
}

UChar32 firstScalar(std::string_view character) {
  UChar32 c = 0;
  int32_t offset = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(character.data()), offset, int32_t(character.size()), c);
  return c;
}

bool isLetter(std::string_view character) {
  const UChar32 c = firstScalar(character);
  return c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}

bool isLetterOrNumber(std::string_view character) {
  const UChar32 c = firstScalar(character);
  return c >= 0 &&
         (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE);
}

std::string folded(std::string_view text) { return UnicodeCharacters::composed(lowerCased(text)); }

// Whether the text's first characters are the prefix's: "q" does not begin "q\u0303", one character.
bool beginsWith(std::string_view text, std::string_view prefix) {
  return text.starts_with(prefix) &&
         UnicodeCharacters::prefixLength(text, UnicodeCharacters::count(prefix)) == prefix.size();
}

// Walks the query over the candidate: `find(from, k)` is the first candidate position at or after
// `from` whose character equals query character k (npos when there is none), `letterAt(j)` whether
// the candidate's own character j is a letter.
template <typename Find, typename LetterAt>
std::optional<int64_t> walk(size_t queryLength, size_t candidateLength, Find find, LetterAt letterAt) {
  int64_t total = 0;
  size_t start = 0;
  size_t previous = std::string_view::npos;
  for (size_t k = 0; k < queryLength; ++k) {
    const size_t j = find(start, k);
    if (j == std::string_view::npos) return std::nullopt;
    if (previous != std::string_view::npos && j == previous + 1) total += kAdjacentBonus;
    if (j == 0 || !letterAt(j - 1)) total += kWordStartBonus;
    total += 1;
    start = j + 1;
    previous = j;
  }
  return total - int64_t(candidateLength / 10);
}

}  // namespace

Scorer::Scorer(std::string_view query) {
  size_t begin = 0;
  for (size_t end : UnicodeCharacters::ends(query)) {
    characters_.push_back(folded(query.substr(begin, end - begin)));
    begin = end;
  }
  isASCII_ = std::all_of(characters_.begin(), characters_.end(), [](const std::string& c) {
    return c.size() == 1 && UnicodeCharacters::isOneCharacterPerByte(c);
  });
  if (isASCII_) {
    for (const std::string& c : characters_) asciiQuery_ += c[0];
  }
}

std::optional<int64_t> Scorer::operator()(std::string_view candidate) const {
  if (characters_.empty()) return 0;
  if (isASCII_ && UnicodeCharacters::isOneCharacterPerByte(candidate)) return scoreASCII(candidate);
  return scoreCharacters(candidate);
}

// The searches are done by memchr: most paths of a workspace lack some character of the query, and
// finding that out is a scan of the whole path.
std::optional<int64_t> Scorer::scoreASCII(std::string_view candidate) const {
  return walk(
      asciiQuery_.size(), candidate.size(),
      [&](size_t from, size_t k) { return findFolded(candidate, from, asciiQuery_[k]); },
      [&](size_t j) { return isASCIILetter(candidate[j]); });
}

std::optional<int64_t> Scorer::scoreCharacters(std::string_view candidate) const {
  std::vector<std::string_view> original;
  size_t begin = 0;
  for (size_t end : UnicodeCharacters::ends(candidate)) {
    original.push_back(candidate.substr(begin, end - begin));
    begin = end;
  }
  std::vector<std::string> lowered;
  lowered.reserve(original.size());
  for (std::string_view character : original) lowered.push_back(folded(character));
  return walk(
      characters_.size(), original.size(),
      [&](size_t from, size_t k) {
        for (size_t j = from; j < lowered.size(); ++j) {
          if (lowered[j] == characters_[k]) return j;
        }
        return std::string_view::npos;
      },
      [&](size_t j) { return isLetter(original[j]); });
}

std::optional<int64_t> score(std::string_view query, std::string_view candidate) { return Scorer(query)(candidate); }

std::string_view trimmed(std::string_view query) {
  const size_t first = query.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return query.substr(first, query.find_last_not_of(" \t") - first + 1);
}

std::vector<Command> rank(const std::vector<Command>& commands, std::string_view query) {
  if (trimmed(query).empty()) return commands;
  const Scorer scorer(query);
  std::vector<std::pair<int64_t, const Command*>> scored;
  for (const Command& command : commands) {
    if (const auto found = scorer(command.currentTitle())) scored.emplace_back(*found, &command);
  }
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Command> result;
  result.reserve(scored.size());
  for (const auto& [found, command] : scored) result.push_back(*command);
  return result;
}

bool isNamingMatch(std::string_view query, std::string_view candidate) {
  const std::string q = folded(trimmed(query));
  if (q.empty()) return false;
  const std::string lowered = folded(candidate);
  const std::string_view text = lowered;
  if (beginsWith(text, q)) return true;
  size_t begin = 0;
  size_t wordBegin = std::string_view::npos;
  for (size_t end : UnicodeCharacters::ends(text)) {
    if (isLetterOrNumber(text.substr(begin, end - begin))) {
      if (wordBegin == std::string_view::npos) wordBegin = begin;
    } else if (wordBegin != std::string_view::npos) {
      if (beginsWith(text.substr(wordBegin, begin - wordBegin), q)) return true;
      wordBegin = std::string_view::npos;
    }
    begin = end;
  }
  return wordBegin != std::string_view::npos && beginsWith(text.substr(wordBegin), q);
}

}  // namespace quarn::FuzzyMatch
