#pragma once
// The highlight rule being composed in the rule editor, and everything about it that needs no
// widget: the token buttons and ready-made patterns, literal escaping, where a token leaves the
// caret, and the live status line. The status counts matches over a sample of at most the first
// 64 KiB of the document, prepared once for the matcher, so each keystroke costs the same whatever
// the size of the file, and every run is bounded by the matcher's limits.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Color/SRGBAColor.h"
#include "Decorations/RuleModel.h"
#include "Encoding/RegularExpression.h"

namespace quarn {

class DocumentByteReader;

// The text matches are counted in: at most the first kBytes bytes given.
class RuleSample {
 public:
  static constexpr int64_t kBytes = 65'536;

  explicit RuleSample(std::string_view text);
  // The first kBytes bytes of the document (fewer when it is shorter).
  static RuleSample read(DocumentByteReader& reader);

  const RegexSubject& subject() const { return subject_; }

 private:
  RegexSubject subject_;
};

// What the status line says about a draft.
struct RuleStatus {
  enum class Kind { empty, invalid, tooSlow, counted };
  enum class Tone { secondary, red, green };

  Kind kind = Kind::empty;
  int64_t count = 0;  // counted only

  std::string text() const;
  Tone tone() const;
  // The pattern is drawn in red while it cannot be used.
  bool patternIsWrong() const { return kind == Kind::invalid || kind == Kind::tooSlow; }
  bool canAdd() const { return kind == Kind::counted; }

  friend bool operator==(const RuleStatus&, const RuleStatus&) = default;
};

struct HighlightRuleDraft {
  static constexpr std::string_view kDefaultColorHex = "#ffcc00";

  struct Token {
    std::string_view label;
    std::string_view insert;
    // How many characters before the end of the inserted text the caret is left.
    int caret;
    std::string_view hint;
  };
  struct Preset {
    std::string_view label;
    std::string_view pattern;
  };
  static const std::array<Token, 11>& tokens();
  static const std::array<Preset, 7>& presets();

  std::string pattern;
  bool caseInsensitive = true;
  bool underline = false;
  std::string colorHex = std::string(kDefaultColorHex);

  // The pattern without spaces and tabs at either end.
  std::string candidate() const;
  // Whether the candidate compiles (with the case switch), and if so how many times it matches the
  // sample, empty matches included.
  RuleStatus status(const RuleSample& sample, RegexLimits limits = {}) const;
  // The rule to hand on, when the status allows adding it.
  std::optional<DecorationRule> rule(const RuleSample& sample, RegexLimits limits = {}) const;

  // "#" and six lower-case hexadecimal digits of the nearest 8-bit components (clamped, alpha not
  // written); the default colour when there is no colour.
  static std::string hex(std::optional<SRGBAColor> color);

  friend bool operator==(const HighlightRuleDraft&, const HighlightRuleDraft&) = default;
};

// The text as a pattern that matches it literally: a backslash before each of \ ^ $ . | ? * + ( )
// [ ] { } and /.
std::string escapedAsLiteral(std::string_view text);

// A token typed into the pattern field, in the field's UTF-16 units.
struct TokenInsertion {
  std::u16string text;
  int64_t caret = 0;

  friend bool operator==(const TokenInsertion&, const TokenInsertion&) = default;
};
struct FieldSelection {
  int64_t start = 0;
  int64_t length = 0;
};
// The token replaces the selection and the caret is left `token.caret` units before the end of
// what was inserted. Without a selection (the field is not being edited) it is appended.
TokenInsertion insertToken(std::u16string_view text, std::optional<FieldSelection> selection,
                           const HighlightRuleDraft::Token& token);

}  // namespace quarn
