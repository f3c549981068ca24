#pragma once
// One linear pass over a document before it is parsed, measuring how deeply it nests: brackets
// outside double-quoted strings, element tags in markup, and levels of indentation. A document that
// nests deeper than its language allows is not parsed at all: parsing and walking a tree tens of
// thousands of levels deep costs the parse queue minutes (markup's error recovery grows with the
// square of the depth) and every frame a walk from the root, and YAML's indentation scanner writes
// its state past the runtime's 1,024-byte buffer beyond about 250 levels, which aborts the process.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "Model/DocumentByteReader.h"

namespace quarn {

struct NestingLimits {
  // Open brackets, or open elements of markup.
  static constexpr int64_t kDefaultLevels = 10'000;
  // YAML's scanner keeps 4 bytes per level of block indentation in a state of at most 1,024 bytes.
  static constexpr int64_t kYAMLIndentationLevels = 200;

  int64_t levels = kDefaultLevels;
  int64_t indentationLevels = kDefaultLevels;
  // `<name` opens and `</`, `/>` close: markup only, where `<` is never a comparison.
  bool countsTags = false;
  // HTML's elements without an end tag (`<br>`, `<img …>`) open nothing.
  bool hasVoidElements = false;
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
