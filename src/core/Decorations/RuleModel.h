#pragma once
// The user's highlight rules: regular expressions whose matches are coloured or underlined in every
// document. They live in "decoration-rules.json" in the support folder, a compact JSON array of
// {"pattern", "colorHex", "underline", "caseInsensitive"} objects in priority order, shared by all
// windows through RuleModel::shared(). Main thread only; there is no lock.
//
// A rules file that cannot be used is never lost: it is renamed aside (as the settings file is)
// before anything is written in its place, and no save happens while that rename fails.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Decorations/Decoration.h"
#include "Encoding/RegularExpression.h"

namespace quarn {

struct DecorationRule {
  // ICU syntax.
  std::string pattern;
  // Read by ruleColor.
  std::string colorHex;
  // Underlined matches; otherwise the matched text is drawn in the colour.
  bool underline = false;
  bool caseInsensitive = false;

  friend bool operator==(const DecorationRule&, const DecorationRule&) = default;
};

// The colour a rule's matches are painted in: the colour parseHexColor reads from `colorHex`, or the
// rule fallback colour when it reads none.
DecorationColor ruleColor(std::string_view colorHex);

class RuleModel {
 public:
  static constexpr std::string_view kFileName = "decoration-rules.json";

  // The process's model over defaultURL(), loaded on first use.
  static std::shared_ptr<RuleModel> shared();
  // "decoration-rules.json" in the support folder.
  static std::filesystem::path defaultURL();

  // Rules as the file holds them: every element an object with all four keys of the right types
  // (other keys ignored), else nothing at all.
  static std::optional<std::vector<DecorationRule>> parse(std::string_view json);
  // Exactly the four keys of every rule, compact.
  static std::string encode(const std::vector<DecorationRule>& rules);

  // Loads the file: a missing file gives no rules; one that cannot be read or parsed also gives
  // none and is renamed aside.
  explicit RuleModel(std::filesystem::path url);
  RuleModel(std::filesystem::path url, std::vector<DecorationRule> rules);

  const std::filesystem::path url;

  const std::vector<DecorationRule>& rules() const { return rules_; }
  // Where a file that failed to load was kept.
  const std::optional<std::filesystem::path>& keptAsidePath() const { return keptAside_; }

  // Appends the rule and saves, unless its pattern does not compile (then nothing changes). The
  // problem in words when the file could not be written; the list in memory keeps the rule.
  std::optional<std::string> add(const DecorationRule& rule);
  // Empties the list and saves an empty array; the problem in words when that failed.
  std::optional<std::string> removeAll();

  // The decorations of every rule over one window of text starting at document offset `base`: a
  // match's range is base plus its byte offsets in the text (invalid UTF-8 is matched as U+FFFD and
  // keeps its own length). Empty matches are skipped; a pattern that does not compile or a run that
  // hits its limits gives nothing this time. Earlier rules win where matches start at the same byte.
  std::vector<Decoration> decorations(std::string_view windowText, int64_t base);

  // The bounds of every rule's run over a window.
  RegularExpression::Limits limits;

 private:
  std::optional<std::string> save();
  const RegularExpression* compiled(const DecorationRule& rule);

  std::vector<DecorationRule> rules_;
  // By "i:" or "s:" and the pattern; emptied by every save.
  std::unordered_map<std::string, RegularExpression> compiled_;
  std::optional<std::filesystem::path> keptAside_;
  // A file that failed to load is still under the rules file's name.
  bool setAsidePending_ = false;
};

}  // namespace quarn
