#pragma once
// Scoring a candidate text against what the user typed: the typed characters must appear in the
// candidate in order (case-insensitively, the first occurrence of each taken greedily), with
// bonuses for characters that follow each other or start a word and a penalty for long
// candidates. Characters are user-perceived characters, compared under canonical equivalence;
// ASCII texts skip ICU, since ranking runs on every keystroke over tens of thousands of paths.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Commands/Command.h"

namespace quarn::FuzzyMatch {

// None when the query is not an in-order subsequence of the candidate; 0 for an empty query.
// Higher is better: each found character gives 1, 5 more when it directly follows the previous
// found one, 3 more when it starts the candidate or follows a character that is not a letter; the
// candidate's character count divided by 10 is taken off.
std::optional<int64_t> score(std::string_view query, std::string_view candidate);

// The query's characters prepared once, for scoring many candidates.
class Scorer {
 public:
  explicit Scorer(std::string_view query);
  std::optional<int64_t> operator()(std::string_view candidate) const;

 private:
  std::optional<int64_t> scoreASCII(std::string_view candidate) const;
  std::optional<int64_t> scoreCharacters(std::string_view candidate) const;

  std::vector<std::string> characters_;  // lower-cased, composed
  std::string asciiQuery_;               // the lower-cased query when every character is one ASCII byte
  bool isASCII_ = false;
};

// The query without the spaces and tabs around it: how a blank query is told from one to match.
std::string_view trimmed(std::string_view query);

// The commands whose current title scores against the query as typed (a trailing space requires a space in
// the name), best first, equal scores in the given order. A query that is blank once spaces and
// tabs are trimmed keeps every command in the given order.
std::vector<Command> rank(const std::vector<Command>& commands, std::string_view query);

// Whether the trimmed query, case-insensitively, begins the candidate or one of its words (runs of
// letters and digits). A blank query names nothing.
bool isNamingMatch(std::string_view query, std::string_view candidate);

}  // namespace quarn::FuzzyMatch
