#pragma once
// Normalises TOML of any size line by line: each line is trimmed, and a key/value pair gets
// exactly one space on each side of its first "=" outside quotes. Multi-line strings, arrays and
// inline tables pass through unchanged until they close. Nothing is parsed or validated; memory
// is the read buffer and one line of at most 1 MiB.
#include <cstdint>
#include <span>

#include "Format/StructuredFormatter.h"

namespace quarn {

class TOMLStreamingFormatter final : public StructuredFormatter {
 public:
  // What a line leaves open for the next: a multi-line string (its delimiter, three double or
  // three single quotes) and brackets or braces not yet closed.
  struct ScanState {
    uint8_t multilineDelimiter = 0;  // '"', '\'' or 0 when none is open
    int64_t bracketDepth = 0;
    bool isNeutral() const { return multilineDelimiter == 0 && bracketDepth == 0; }
    friend bool operator==(const ScanState&, const ScanState&) = default;
  };

  explicit TOMLStreamingFormatter(int64_t readChunk = FormatLimits::readChunk) : readChunk(readChunk) {}

  using StructuredFormatter::format;
  // The indent has no meaning for TOML and is not checked.
  void format(DocumentByteReader& reading, ByteWriter& into, const FormatOptions& options,
              const FormatRun& run) const override;

  // Updates the state over the bytes of one line.
  static void advance(ScanState& state, std::span<const uint8_t> line);
  // Index of the key/value "=" at or after `from`, outside quotes and before a comment; -1 if none.
  static int64_t separatorIndex(std::span<const uint8_t> line, size_t from);

  // Bytes asked for by each read.
  const int64_t readChunk;
};

}  // namespace quarn
