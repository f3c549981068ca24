/*
 * Turns typed text into positions and builds the prompt requests that ask for it. The offset and
 * row parsers share parseSigned, which refuses the whole entry rather than reading a valid
 * beginning; the line parser drops separators first and takes no sign. A failed parse is an empty
 * optional throughout. Rows and lines are typed 1-based and passed on 0-based, the row converted
 * in its parser, the line only in present.
 */
#include "App/GoToPrompts.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "Encoding/UnicodeCharacters.h"
#include "UI/DisplayText.h"

namespace quarn {

namespace {

// An optional sign, then one or more digits of the radix and nothing else, within a signed 64-bit
// integer.
std::optional<int64_t> parseSigned(std::string_view text, int radix) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  // Only one sign may lead. Without this check "+-5" would lose its plus and from_chars would then
  // accept the rest as -5.
  const bool allDigits = std::all_of(digits.begin(), digits.end(), [radix](char c) {
    return radix == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : c >= '0' && c <= '9';
  });
  if (!allDigits) return std::nullopt;
  // from_chars takes a minus sign itself (so the smallest value still fits) but no plus sign.
  const std::string_view number = text.front() == '+' ? digits : text;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value, radix);
  // A value beyond 64 bits sets the error, so 9223372036854775808 gives nothing while
  // -9223372036854775808 is still read.
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

TextPromptRequest textPrompt(std::string message, std::string informative, std::string confirm, int width) {
  TextPromptRequest prompt;
  prompt.alert.messageText = std::move(message);
  prompt.alert.informativeText = std::move(informative);
  prompt.alert.buttons = {std::move(confirm), "Cancel"};
  prompt.fieldWidth = width;
  prompt.fieldHeight = 24;
  return prompt;
}

}  // namespace

namespace GoToPrompts {

std::optional<int64_t> parseByteOffset(std::string_view text) {
  // Lowercasing lets "0X1F" match the prefix test below; hex digits read the same in either case.
  std::string lowered(UnicodeCharacters::trimmedBlanks(text));
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  std::string_view entry = lowered;
  // The sign belongs after the prefix: "0x-10" is -16, but "-0x10" reaches the decimal branch and
  // fails at the x.
  if (entry.starts_with("0x")) return parseSigned(entry.substr(2), 16);
  if (entry.starts_with("$")) return parseSigned(entry.substr(1), 16);
  return parseSigned(entry, 10);
}

std::optional<int64_t> parseRow(std::string_view text) {
  std::optional<int64_t> number = parseSigned(text, 10);
  if (!number) return std::nullopt;
  // 5 gives 4, while 0 and -3 give 0, so a parsed entry never yields a negative row.
  return *number >= 1 ? *number - 1 : 0;
}

// byteCount itself is allowed, the position just after the last byte. std::clamp needs byteCount
// to be 0 or more.
int64_t clampedOffset(int64_t offset, int64_t byteCount) { return std::clamp<int64_t>(offset, 0, byteCount); }

TextPromptRequest offsetPrompt() {
  return textPrompt("Go to Offset", "Enter a byte offset — decimal, or 0x… for hex.", "Go", 220);
}

TextPromptRequest rowPrompt() { return textPrompt("Go to Row", "", "Go", 160); }

// The count stands ungrouped, so it can be typed back as shown: parseByteOffset refuses
// separators.
TextPromptRequest byteOffsetPrompt(int64_t byteCount) {
  return textPrompt("Go to Byte Offset",
                    "Enter an absolute byte offset — decimal, or 0x… for hex (0…" + std::to_string(byteCount) + ").",
                    "Go", 220);
}

TextPromptRequest logFilterPrompt() {
  return textPrompt("Filter Log", "Show only lines containing this text. Empty clears the filter.", "Filter", 240);
}

TextPromptRequest tableFilterPrompt() {
  return textPrompt("Filter Table", "Show only rows containing this text. Empty clears the filter.", "Filter", 240);
}

}  // namespace GoToPrompts

std::optional<int64_t> GoToLineController::parseLine(std::string_view text) {
  const std::string_view trimmed = UnicodeCharacters::trimmedBlanks(text);
  if (trimmed.empty()) return std::nullopt;
  std::string kept;
  // Separators go wherever they stand, so "1.5" becomes 15 and "12,,3" becomes 123. A minus sign
  // stays and makes the entry fail below.
  std::copy_if(trimmed.begin(), trimmed.end(), std::back_inserter(kept),
               [](char c) { return c != ',' && c != '.' && c != ' '; });
  if (kept.empty()) return std::nullopt;
  // Every character must be numeric (digits of any script, fractions, numerals)...
  const auto* bytes = reinterpret_cast<const uint8_t*>(kept.data());
  const int32_t length = int32_t(kept.size());
  for (int32_t at = 0; at < length;) {
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    // U8_NEXT moves past the character and sets c negative for malformed UTF-8, which ends the
    // parse.
    if (c < 0 || u_getNumericValue(c) == U_NO_NUMERIC_VALUE) return std::nullopt;
  }
  // ...and only ASCII digits are read as a number.
  if (!std::all_of(kept.begin(), kept.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(kept.data(), kept.data() + kept.size(), value);
  // No sign can get this far, so the value is 0 or more; 0 is left for the caller to refuse.
  if (error != std::errc() || end != kept.data() + kept.size()) return std::nullopt;
  return value;
}

std::string GoToLineController::rangeText(int64_t lineCount, std::string_view locale) {
  if (lineCount < 1) return {};
  return "1 \u2013 " + DisplayText::grouped(lineCount, locale);
}

TextPromptRequest GoToLineController::prompt(int64_t lineCount, std::string_view locale) {
  TextPromptRequest request = textPrompt("Go to Line", rangeText(lineCount, locale), "Go", 220);
  request.placeholder = "Line number";
  return request;
}

void GoToLineController::present(WindowPrompter& prompter, int64_t lineCount,
                                 std::function<void(int64_t line)> completion, std::string_view locale) {
  prompter.presentTextPrompt(prompt(lineCount, locale),
                             [completion = std::move(completion)](std::optional<std::string> text) {
                               if (!text) return;
                               std::optional<int64_t> line = parseLine(*text);
                               // Typing 1 passes on 0. An entry of 0 parses but is dropped here,
                               // since it would become -1.
                               if (line && *line >= 1 && completion) completion(*line - 1);
                             });
}

}  // namespace quarn
