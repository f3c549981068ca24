#pragma once
// One linear pass over a document before it is parsed, measuring how deeply it nests: brackets
// outside strings and comments, element tags in markup, and levels of indentation. A document that
// nests deeper than its language allows is not parsed at all: parsing and walking a tree tens of
// thousands of levels deep costs the parse queue minutes (markup's error recovery grows with the
// square of the depth) and every frame a walk from the root, and YAML's indentation scanner leaves
// out of its 1,024-byte state the levels that do not fit, which makes the rest of the tree wrong.
//
// The scan may count more than the parser will meet, never less: text it cannot place (a string
// that never closes, a comment left open) counts as code, and a line the grammar's scanner skips
// (a comment, a blank, a continuation, a line inside a string or a bracket) closes no indentation.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Model/DocumentByteReader.h"

namespace quarn {

// A string or literal of a language, as the scan needs to know it.
struct QuoteRule {
  std::string_view open;
  std::string_view close;  // empty: the same as `open`
  bool escapes = true;     // a backslash takes the next byte (a quote, a line end) with it
  bool spansLines = false;
  // False for text that holds code (template literals, shell double quotes, Swift's interpolation):
  // its brackets count, but never close a level opened before it.
  bool hidesBrackets = true;
  // False where a quote right after a letter or digit belongs to the word (C's 1'000, YAML's it's).
  bool opensAfterWord = true;
  // A character literal: one character or one escape, else it is none (Rust's 'a lifetime).
  bool oneCharacter = false;
};

// How a line's indentation is read and which lines may close levels.
// Python's scanner needs none of its own: it keeps one byte per level in its 1,024-byte state, so it
// never holds more than 1,022 levels, whatever the text.
enum class IndentationRules : uint8_t {
  generic,  // each line's indentation closes the levels at or right of it
  yaml,     // "- ", "? " and ": " open levels of their own; only keys and sequence entries close levels
};

// The raw strings whose end is named by their start.
enum class RawStrings : uint8_t { none, cpp, rust, swift };

struct LexicalRules {
  std::vector<QuoteRule> quotes;  // longer openers first
  std::string_view lineComment;
  bool commentStartsWord = false;  // YAML and shell: "#" opens a comment only at the start of a word
  std::string_view blockCommentOpen;
  std::string_view blockCommentClose;
  RawStrings rawStrings = RawStrings::none;
  bool heredocs = false;
  // Python's f- and t-strings: a quote right after one of these prefix letters holds code.
  std::string_view interpolatingPrefixes;
  IndentationRules indentation = IndentationRules::generic;

  static const LexicalRules& json();
  static const LexicalRules& yaml();
  static const LexicalRules& toml();
  static const LexicalRules& go();
  static const LexicalRules& shell();
  static const LexicalRules& css();
  static const LexicalRules& python();
  static const LexicalRules& javascript();
  static const LexicalRules& rust();
  static const LexicalRules& c();
  static const LexicalRules& cpp();
  static const LexicalRules& swift();
  static const LexicalRules& markup();
};

struct NestingLimits {
  // Open brackets, or open elements of markup.
  static constexpr int64_t kDefaultLevels = 10'000;
  // YAML's scanner keeps its levels of block indentation in a state of at most 1,024 bytes and leaves
  // out those that do not fit, which makes the rest of the tree wrong. A level takes at most 5 bytes
  // in a document the highlighter takes (2 under column 127) after at most 17 of its own, so 200
  // levels always fit. The scan counts at least every level the scanner keeps.
  static constexpr int64_t kYAMLIndentationLevels = 200;

  int64_t levels = kDefaultLevels;
  int64_t indentationLevels = kDefaultLevels;
  // `<name` opens and `</`, `/>` close: markup only, where `<` is never a comparison.
  bool countsTags = false;
  // HTML's elements without an end tag (`<br>`, `<img …>`) open nothing, and its scripts and styles
  // hold raw text.
  bool hasVoidElements = false;
  // Strings and comments; markup has its own.
  const LexicalRules* lexical = &LexicalRules::json();
};

class NestingScan {
 public:
  static constexpr int64_t kReadChunkBytes = 1'048'576;

  struct Result {
    int64_t levels = 0;             // the deepest nesting of brackets or tags
    int64_t indentationLevels = 0;  // the most levels of indentation open at once
  };

  // Reads the whole document once, stopping as soon as a limit is passed (the measure then stands
  // just above it) or `cancelled` is set.
  static Result measure(DocumentByteReader& reader, const NestingLimits& limits,
                        const std::atomic<bool>* cancelled = nullptr);

  // Why the document is not parsed, in the inspector's words; nothing when it nests within the limits.
  static std::optional<std::string> refusal(const Result& result, const NestingLimits& limits);
};

}  // namespace quarn
