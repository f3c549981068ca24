#pragma once
// Pretty-prints and minifies JSON of any size in one pass. It is a lexical re-indenter, not a
// parser: it knows strings, brackets, commas, colons and whitespace, copies every other run of
// bytes (numbers, literals, anything) unchanged, and checks only what indenting needs (brackets
// that match, at most 512 levels, no two values without a separator, strings that end). Memory is
// the read buffer and a stack of at most 512 open brackets.
#include <cstdint>

#include "Format/StructuredFormatter.h"

namespace quarn {

class JSONStreamingFormatter final : public StructuredFormatter, public StructuredMinifier {
 public:
  static constexpr int maxDepth = 512;

  explicit JSONStreamingFormatter(int64_t readChunk = FormatLimits::readChunk) : readChunk(readChunk) {}

  using StructuredFormatter::format;
  using StructuredMinifier::minify;
  void format(DocumentByteReader& reading, ByteWriter& into, const FormatOptions& options,
              const FormatRun& run) const override;
  void minify(DocumentByteReader& reading, ByteWriter& into, const FormatRun& run) const override;

  // Bytes asked for by each read.
  const int64_t readChunk;

 private:
  void run(DocumentByteReader& reading, ByteWriter& into, std::string_view indent, bool pretty,
           const FormatRun& run) const;
};

}  // namespace quarn
