/*
 * Checks how text typed into the go-to prompts becomes a position, and what those prompts say.
 * Offsets, rows and lines each have their own parser with its own rules on spaces, signs and
 * separators, and an empty optional means the text was refused. Offsets may come back negative and
 * are brought into the document by a separate clamp. Rows come back counted from 0, while lines
 * come back as typed and are turned into 0-based ones only when the line sheet hands them on.
 */
#include "App/GoToPrompts.h"

#include <gtest/gtest.h>

#include "support/ScriptedPrompter.h"

using namespace quarn;

namespace {

using Parsed = std::optional<int64_t>;
constexpr std::nullopt_t none = std::nullopt;

}  // namespace

// Outer spaces and tabs go first, then a 0x or $ prefix selects hex, and a sign may follow 0x:
// "0x-10" is -16. For " 0x1F " that leaves 1F, which is 16 + 15 = 31. A value beyond 64 bits
// signed is refused and does not wrap, so 0x8000000000000000 is not INT64_MIN.
TEST(GoToPromptsTest, ByteOffsetsInDecimalOrHex) {
  const std::vector<std::pair<std::string, Parsed>> cases = {
      {" 0x1F ", 31},
      {"\t$ff\t", 255},
      {"0XFF", 255},
      {"$FF", 255},
      {"42", 42},
      {"+7", 7},
      {"-3", -3},
      {"0x-10", -16},
      {"0x+a", 10},
      {"\u00A00x10\u2003", 16},  // no-break and em spaces are spaces too
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"0x7fffffffffffffff", INT64_MAX},
      {"1_000", none},
      {"0x", none},
      {"$", none},
      {"", none},
      {"   ", none},
      {"+", none},
      {"-", none},
      {"+-3", none},
      {"0x0x1", none},
      {"12 34", none},
      {"1e3", none},
      {"0xfg", none},
      {"4\n", none},  // a line break is not trimmed
      {"9223372036854775808", none},
      {"0x8000000000000000", none},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(GoToPrompts::parseByteOffset(text), expected) << text;
}

// The typed row counts from 1 and the result from 0, so "42" gives 41. Unlike offsets, rows are
// not trimmed. The typed number itself must fit: 9223372036854775808 is refused although one less
// would fit.
TEST(GoToPromptsTest, RowsAreSignedDecimalsAndAnythingBelowOneIsTheFirstRow) {
  const std::vector<std::pair<std::string, Parsed>> cases = {
      {"1", 0},
      {"42", 41},
      {"+42", 41},
      {"0", 0},
      {"-5", 0},
      {"1,000", none},
      {" 42", none},
      {"42 ", none},
      {"", none},
      {"0x10", none},
      {"+", none},
      {"4.5", none},
      {"9223372036854775807", INT64_MAX - 1},
      {"9223372036854775808", none},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(GoToPrompts::parseRow(text), expected) << text;
}

// The length itself is a valid result, the position after the last byte: 5000 in 1,234 bytes gives
// 1234. An empty document leaves only 0.
TEST(GoToPromptsTest, ByteOffsetsAreClampedToTheDocument) {
  EXPECT_EQ(GoToPrompts::clampedOffset(-5, 1234), 0);
  EXPECT_EQ(GoToPrompts::clampedOffset(600, 1234), 600);
  EXPECT_EQ(GoToPrompts::clampedOffset(5000, 1234), 1234);
  EXPECT_EQ(GoToPrompts::clampedOffset(INT64_MIN, 0), 0);
}

TEST(GoToPromptsTest, PromptTextsButtonsAndFieldSizes) {
  struct Case {
    TextPromptRequest prompt;
    std::string message, informative, confirm;
    int width;
  };
  const std::vector<Case> cases = {
      {GoToPrompts::offsetPrompt(), "Go to Offset", "Enter a byte offset — decimal, or 0x… for hex.", "Go", 220},
      {GoToPrompts::rowPrompt(), "Go to Row", "", "Go", 160},
      {GoToPrompts::byteOffsetPrompt(1234567), "Go to Byte Offset",
       "Enter an absolute byte offset — decimal, or 0x… for hex (0…1234567).", "Go", 220},
      {GoToPrompts::logFilterPrompt(), "Filter Log", "Show only lines containing this text. Empty clears the filter.",
       "Filter", 240},
      {GoToPrompts::tableFilterPrompt(), "Filter Table",
       "Show only rows containing this text. Empty clears the filter.", "Filter", 240},
      {GoToLineController::prompt(12345, "en_US.UTF-8"), "Go to Line", "1 – 12,345", "Go", 220},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.prompt.alert.messageText, c.message);
    EXPECT_EQ(c.prompt.alert.informativeText, c.informative) << c.message;
    // The order counts: the confirming button comes first and Cancel second.
    EXPECT_EQ(c.prompt.alert.buttons, (std::vector<std::string>{c.confirm, "Cancel"})) << c.message;
    EXPECT_EQ(c.prompt.fieldWidth, c.width) << c.message;
    EXPECT_EQ(c.prompt.fieldHeight, 24) << c.message;
    EXPECT_TRUE(c.prompt.text.empty()) << c.message;
  }
  EXPECT_EQ(GoToLineController::prompt(1, "en_US").placeholder, "Line number");
}

// Commas, dots and plain spaces are dropped wherever they stand, so "1,2.3 4" is 1234 and "1.234"
// is no fraction. Digits must remain afterwards, and a sign is refused. 0 still parses here; the
// sheet turns it away later.
TEST(GoToPromptsTest, LinesTolerateSeparatorsAndSpacesButNothingElse) {
  const std::vector<std::pair<std::string, Parsed>> cases = {
      {"1,234", 1234},
      {"1.234", 1234},
      {"1 234", 1234},
      {"1\u00A0234", none},  // only the plain space is removed inside
      {" 42 ", 42},
      {"\t7\t", 7},
      {"0", 0},
      {"1,2.3 4", 1234},
      {"12a", none},
      {"-5", none},
      {"+5", none},
      {"1e3", none},
      {",", none},
      {".", none},
      {"", none},
      {" , ", none},
      {"\u0663", none},   // an Arabic-Indic three is numeric, but not read as a number
      {"1\u00BD", none},  // nor a fraction
      {"9223372036854775807", INT64_MAX},
      {"9,223,372,036,854,775,808", none},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(GoToLineController::parseLine(text), expected) << text;
}

TEST(GoToPromptsTest, TheLineRangeIsGroupedForTheLocale) {
  EXPECT_EQ(GoToLineController::rangeText(12345, "en_US.UTF-8"), "1 – 12,345");
  EXPECT_EQ(GoToLineController::rangeText(1000000, "en_US"), "1 – 1,000,000");
  EXPECT_EQ(GoToLineController::rangeText(1000000, "de_DE.UTF-8"), "1 – 1.000.000");
  EXPECT_EQ(GoToLineController::rangeText(1, "C"), "1 – 1");
  // With no lines there is no range to offer, so the text is empty and not "1 – 0".
  EXPECT_EQ(GoToLineController::rangeText(0, "en_US"), "");
}

// "1,234" parses to 1234 and is handed on as 1233 although the count is 10, because the count does
// not limit the answer. " 3 " becomes 2. "0" parses but lies below 1, "-2" and "x" do not parse,
// and Cancel brings no text, so four of the six answers never reach the callback.
TEST(GoToPromptsTest, TheLineSheetHandsOnOnlyLinesFromOne) {
  quarn::test::ScriptedPrompter prompter;
  std::vector<int64_t> chosen;
  auto ask = [&](std::optional<std::string> answer) {
    GoToLineController::present(
        prompter, 10, [&](int64_t line) { chosen.push_back(line); }, "en_US");
    prompter.answerText(std::move(answer));
  };
  ask("1,234");  // beyond the count: passed on
  ask(" 3 ");
  ask("0");
  ask("-2");
  ask("x");
  ask(std::nullopt);  // Cancel
  EXPECT_EQ(chosen, (std::vector<int64_t>{1233, 2}));
  // An assertion, because the next line reads the first element.
  ASSERT_EQ(prompter.textPrompts.size(), 6u);
  EXPECT_EQ(prompter.textPrompts[0].alert.informativeText, "1 – 10");
}
