/*
 * Checks the draft of a highlight rule from typed pattern to finished rule. A draft is judged
 * against a sample of the document's text, which gives a status with its message, tone and
 * permission to add, and the same sample decides whether a rule comes out. The other tests cover
 * the helpers around the pattern: escaping text as a literal, the ready-made tokens and patterns,
 * inserting a token at the caret, and writing a colour as hex.
 */
#include "Decorations/HighlightRuleDraft.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Storage/LocalFileProvider.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;

namespace {

using Kind = RuleStatus::Kind;
using Tone = RuleStatus::Tone;

// Leaves the underline and colour at the draft's own defaults; the case switch is on unless a test
// turns it off.
HighlightRuleDraft draft(std::string pattern, bool caseInsensitive = true) {
  HighlightRuleDraft d;
  d.pattern = std::move(pattern);
  d.caseInsensitive = caseInsensitive;
  return d;
}

// Finds a token by its exact label, and throws on an unknown one so that a misspelt label fails
// the test. The result refers into the list from tokens(), which must therefore outlive the call.
const HighlightRuleDraft::Token& token(std::string_view label) {
  for (const auto& t : HighlightRuleDraft::tokens()) {
    if (t.label == label) return t;
  }
  throw std::runtime_error("no token");
}

TEST(HighlightRuleDraftTest, ANewDraftIsEmptyIgnoresCaseAndIsYellow) {
  const HighlightRuleDraft fresh;
  EXPECT_EQ(fresh.pattern, "");
  EXPECT_TRUE(fresh.caseInsensitive);
  EXPECT_FALSE(fresh.underline);
  EXPECT_EQ(fresh.colorHex, "#ffcc00");
  EXPECT_EQ(fresh.status(RuleSample("anything")), RuleStatus{Kind::empty});
}

TEST(HighlightRuleDraftTest, StatusOfEachKindOfPattern) {
  const RuleSample sample("a.b a-b A.B\tTODO: 12 and 3.5");
  struct Case {
    std::string pattern;
    bool caseInsensitive;
    RuleStatus status;
    std::string text;
    Tone tone;
  };
  // Blanks around a pattern are trimmed before it is compiled, so "  a\.b" with a trailing tab
  // still finds a.b and A.B. In the last case the optional fraction takes 3.5 as one match, which
  // makes two with 12.
  const Case cases[] = {
      {"", true, {Kind::empty}, "Enter a regular expression.", Tone::secondary},
      {" \t  ", true, {Kind::empty}, "Enter a regular expression.", Tone::secondary},
      {"(", true, {Kind::invalid}, "\u26A0\uFE0E Not a valid regular expression", Tone::red},
      {"[a-", false, {Kind::invalid}, "\u26A0\uFE0E Not a valid regular expression", Tone::red},
      // The dot is any character: a.b, a-b and A.B.
      {"a.b", true, {Kind::counted, 3}, "3 matches in this document", Tone::green},
      {"  a\\.b\t", true, {Kind::counted, 2}, "2 matches in this document", Tone::green},
      // The case switch changes the count at once.
      {"a\\.b", false, {Kind::counted, 1}, "1 match in this document", Tone::green},
      {"zebra", true, {Kind::counted, 0}, "0 matches in this document", Tone::secondary},
      {"\\b\\d+(\\.\\d+)?\\b", true, {Kind::counted, 2}, "2 matches in this document", Tone::green},
  };
  for (const Case& c : cases) {
    const RuleStatus status = draft(c.pattern, c.caseInsensitive).status(sample);
    EXPECT_EQ(status, c.status) << c.pattern;
    EXPECT_EQ(status.text(), c.text) << c.pattern;
    EXPECT_EQ(status.tone(), c.tone) << c.pattern;
    // Zero matches still allow adding; only an empty, invalid or too slow pattern does not.
    EXPECT_EQ(status.canAdd(), c.status.kind == Kind::counted) << c.pattern;
    EXPECT_EQ(status.patternIsWrong(), c.tone == Tone::red) << c.pattern;
  }
}

TEST(HighlightRuleDraftTest, ABacktrackingPatternIsStoppedAndCannotBeAdded) {
  // The final "!" keeps $ from matching after the run of a's, so a backtracking matcher tries
  // every way to split forty letters between the two nested repeats, and that number doubles with
  // each letter.
  const RuleSample sample(std::string(40, 'a') + "!");
  const HighlightRuleDraft slow = draft("(a+)+$");
  const RuleStatus status = slow.status(sample);
  EXPECT_EQ(status.kind, Kind::tooSlow);
  EXPECT_EQ(status.text(), "\u26A0\uFE0E This expression takes too long");
  EXPECT_EQ(status.tone(), Tone::red);
  EXPECT_FALSE(slow.rule(sample).has_value());
  // The same shape over text it settles quickly is fine.
  EXPECT_EQ(slow.status(RuleSample("aaa")).kind, Kind::counted);
}

TEST(HighlightRuleDraftTest, OnlyTheFirst64KiBAreCounted) {
  // One byte short of the sample, so the first y is its last byte.
  std::string text(RuleSample::kBytes - 1, 'x');
  text += "yy";  // the second y is the first byte past the sample
  EXPECT_EQ(draft("y").status(RuleSample(text)), (RuleStatus{Kind::counted, 1}));

  // The same through a real file read by the document, longer than the sample.
  test::TempDir dir;
  // The file holds 200,000 more y's, yet the count must stay at one.
  test::writeFile(dir / "doc.txt", text + std::string(200'000, 'y'));
  auto buffer = test::openIndexed(std::make_shared<LocalFileProvider>(dir / "doc.txt"));
  EXPECT_EQ(draft("y").status(RuleSample::read(*buffer)), (RuleStatus{Kind::counted, 1}));
  // A document shorter than the sample is read whole.
  test::writeFile(dir / "short.txt", "y\ny\n");
  auto shortBuffer = test::openIndexed(std::make_shared<LocalFileProvider>(dir / "short.txt"));
  EXPECT_EQ(draft("y").status(RuleSample::read(*shortBuffer)), (RuleStatus{Kind::counted, 2}));
}

TEST(HighlightRuleDraftTest, TheRuleCarriesTheTrimmedPatternAndTheSwitches) {
  const RuleSample sample("abc");
  // Both switches and the colour are set to something other than a new draft's values, so a field
  // that was not carried over would show.
  HighlightRuleDraft d = draft("  \tab+ \t");
  d.underline = true;
  d.caseInsensitive = false;
  d.colorHex = "#123456";
  EXPECT_EQ(d.rule(sample), (DecorationRule{"ab+", "#123456", true, false}));
  EXPECT_FALSE(draft("(").rule(sample).has_value());
  EXPECT_FALSE(draft("   ").rule(sample).has_value());
  // A pattern that matches nothing may still be added.
  EXPECT_TRUE(draft("zzz").rule(sample).has_value());
}

TEST(HighlightRuleDraftTest, EscapingMakesALiteralThatMatchesOnlyItself) {
  // Hyphen, underscore, space and # stay as they are, while the slash is escaped along with the
  // regular expression signs. The two bytes of the accented letter pass through untouched.
  const std::pair<std::string, std::string> cases[] = {
      {"a.b", "a\\.b"},
      {"", ""},
      {"plain words-and_more #1", "plain words-and_more #1"},
      {"\\^$.|?*+()[]{}/", "\\\\\\^\\$\\.\\|\\?\\*\\+\\(\\)\\[\\]\\{\\}\\/"},
      {"caf\u00e9 (x)", "caf\u00e9 \\(x\\)"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(escapedAsLiteral(text), expected) << text;

  // Every escaped text compiles and matches exactly itself in a text that holds look-alikes.
  for (std::string text : {"a.b", "C:\\path\\(1)", "[x]{2}?|^$", "1+1*2/3"}) {
    const std::string literal = escapedAsLiteral(text);
    // The text stands here twice with "axb" between. If the dot of "a.b" were left unescaped, the
    // count would be three instead of two.
    const RuleSample sample("zz" + text + " axb " + text);
    const auto rule = draft(literal, false).rule(sample);
    ASSERT_TRUE(rule.has_value()) << literal;
    EXPECT_EQ(draft(literal, false).status(sample), (RuleStatus{Kind::counted, 2})) << literal;
  }
}

TEST(HighlightRuleDraftTest, TokensAndPresetsAreTheListedOnes) {
  const auto& tokens = HighlightRuleDraft::tokens();
  std::string labels;
  // Each label is followed by a space, the last one too, which is why the expected text ends in
  // one.
  for (const auto& t : tokens) labels += std::string(t.label) + " ";
  EXPECT_EQ(labels, "\\d \\w \\s \\b . [ ] ( ) + * ? | ");
  // The label has a space for display that the inserted text lacks.
  EXPECT_EQ(token("[ ]").insert, "[]");
  EXPECT_EQ(token("( )").hint, "Insert a group \u2014 treat everything inside as one unit");
  // Every preset compiles.
  for (const auto& preset : HighlightRuleDraft::presets()) {
    EXPECT_TRUE(RegularExpression::compile(preset.pattern).has_value()) << preset.label;
  }
  EXPECT_EQ(HighlightRuleDraft::presets().front().label, "Whole word");
  EXPECT_EQ(HighlightRuleDraft::presets().back().pattern, "[\\w.+-]+@[\\w-]+\\.[\\w.-]+");
  // The ready-made patterns find what they are named for.
  const RuleSample sample("see https://x.org/a?b=1 or mail ann.b+c@mail-x.co.uk at 10.0.0.255 FIXME #c0ffee");
  // Presets are picked by position, so reordering them means changing the numbers below.
  const auto count = [&](size_t preset) {
    return draft(std::string(HighlightRuleDraft::presets()[preset].pattern), false).status(sample).count;
  };
  EXPECT_EQ(count(2), 1);  // URL
  EXPECT_EQ(count(3), 1);  // IPv4
  EXPECT_EQ(count(4), 1);  // TODO / FIXME
  EXPECT_EQ(count(5), 1);  // hex colour
  EXPECT_EQ(count(6), 1);  // email
}

TEST(HighlightRuleDraftTest, TokensReplaceTheSelectionAndPlaceTheCaret) {
  struct Case {
    std::u16string text;
    // Start and length, not start and end: {1, 1} in "abc" selects only the b.
    std::optional<FieldSelection> selection;
    std::string_view token;
    std::u16string expected;
    int64_t caret;
  };
  // A pair such as "[ ]" leaves the caret between its two signs, also when appended; other tokens
  // leave it behind the inserted text. In the emoji case the letter is one unit and the emoji two,
  // so the insertion starts at 3 and the caret lands on 4. In the last case the length 9 shrinks
  // to the one unit left, and the dot replaces the b.
  const Case cases[] = {
      {u"", FieldSelection{0, 0}, "[ ]", u"[]", 1},
      {u"ab", FieldSelection{1, 0}, "( )", u"a()b", 2},
      {u"abc", FieldSelection{1, 1}, "[ ]", u"a[]c", 2},
      {u"abc", FieldSelection{0, 3}, "\\d", u"\\d", 2},
      {u"a", FieldSelection{1, 0}, "|", u"a|", 2},
      // Not being edited: appended at the end.
      {u"ab", std::nullopt, "+", u"ab+", 3},
      {u"ab", std::nullopt, "( )", u"ab()", 3},
      // Units, not bytes: the caret counts the field's UTF-16 units.
      {u"\u00e9\U0001F600", FieldSelection{3, 0}, "[ ]", u"\u00e9\U0001F600[]", 4},
      // A selection reaching past the text is clamped to it.
      {u"ab", FieldSelection{1, 9}, ".", u"a.", 2},
  };
  for (const Case& c : cases) {
    const TokenInsertion inserted = insertToken(c.text, c.selection, token(c.token));
    EXPECT_EQ(inserted, (TokenInsertion{c.expected, c.caret})) << c.token;
  }
}

TEST(HighlightRuleDraftTest, ColoursAreWrittenAsSixLowerCaseDigits) {
  // Components are scaled to 255, so 0.8 gives 204, which is cc. Values above 1 are held at ff,
  // and negative or NaN ones at 00. Without a colour the result is the yellow a new draft starts
  // with.
  const std::pair<std::optional<SRGBAColor>, std::string> cases[] = {
      {SRGBAColor{1, 0.8, 0, 1}, "#ffcc00"},
      {SRGBAColor{0, 0, 0, 0.2}, "#000000"},  // alpha is not written
      {SRGBAColor{171 / 255.0, 205 / 255.0, 239 / 255.0, 1}, "#abcdef"},
      // The nearest integer: 0.5/255 rounds up, just under it rounds down.
      {SRGBAColor{0.5 / 255, 0.49 / 255, 254.5 / 255, 1}, "#0100ff"},
      // Extended components stay two digits.
      {SRGBAColor{1.2, -0.1, std::nan(""), 1}, "#ff0000"},
      {std::nullopt, "#ffcc00"},
  };
  for (const auto& [color, expected] : cases) EXPECT_EQ(HighlightRuleDraft::hex(color), expected) << expected;
}

}  // namespace
