#pragma once
// The small prompts through which the user jumps to a position or filters a lens, as requests for
// the window's prompter, and the parsers that read what was typed. Every entry that does not parse
// is ignored by the callers without a message.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/WindowPrompter.h"

namespace quarn {

namespace GoToPrompts {

// A byte offset in decimal, or hexadecimal after "0x" or "$" (spaces and tabs around it ignored,
// letters in either case), with an optional sign after the prefix: " 0x1F " is 31, "0x-10" is
// -16. Nothing for an empty number, other characters, or a value beyond a signed 64-bit integer.
std::optional<int64_t> parseByteOffset(std::string_view text);

// Go to Row: a signed decimal (optional sign, ASCII digits only, no spaces) read as a 1-based row;
// the 0-based row it names, 0 for any number below 1.
std::optional<int64_t> parseRow(std::string_view text);

// The absolute byte offset clamped to the document: 0 ... byteCount.
int64_t clampedOffset(int64_t offset, int64_t byteCount);

// "Go to Offset" of the byte lens, "Go to Row" of the table lens, "Go to Byte Offset" of any lens
// that addresses bytes (its range written "(0…1234)." with plain digits).
TextPromptRequest offsetPrompt();
TextPromptRequest rowPrompt();
TextPromptRequest byteOffsetPrompt(int64_t byteCount);
// "Filter Log" and "Filter Table"; their entry is passed on untrimmed, an empty one clears.
TextPromptRequest logFilterPrompt();
TextPromptRequest tableFilterPrompt();

}  // namespace GoToPrompts

// The Go to Line sheet. Its parser is tolerant of numbers pasted with thousands separators or
// spaces ("1,234", "1.234" and "1 234" are all 1234).
class GoToLineController {
 public:
  // The 1-based line typed: spaces and tabs around it ignored, then every ",", "." and " " removed;
  // what is left must be numeric characters that are ASCII digits and fit a signed 64-bit integer.
  static std::optional<int64_t> parseLine(std::string_view text);
  // "1 – 12,345" with the count grouped as the locale groups numbers; empty for no lines.
  static std::string rangeText(int64_t lineCount, std::string_view locale);
  static TextPromptRequest prompt(int64_t lineCount, std::string_view locale);
  // Shows the sheet; the completion gets the chosen 0-based line, only for a line of 1 or more
  // (a line beyond the count is passed on; the receiver clamps).
  static void present(WindowPrompter& prompter, int64_t lineCount, std::function<void(int64_t line)> completion,
                      std::string_view locale);
};

}  // namespace quarn
