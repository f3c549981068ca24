#pragma once
// Pretty-prints and minifies XML of any size as a byte stream. A lexical re-indenter, not a
// parser: it finds tags, comments, CDATA sections, processing instructions and declarations only
// far enough to copy each whole, keeps the stack of open elements to indent and to report
// structural errors, and copies text and markup bytes unchanged. An element that holds text or
// CDATA (or says xml:space="preserve") keeps its whitespace exactly; nothing is decoded.
// Memory: the read buffer, one token or whitespace run of at most 1 MiB, 512 open names.
#include <cstdint>

#include "Format/StructuredFormatter.h"

namespace quarn {

enum class XMLSpace { preserve, default_, unspecified };

class XMLStreamingFormatter final : public StructuredFormatter, public StructuredMinifier {
 public:
  static constexpr int64_t nameLimit = 1'024;
  static constexpr size_t maxDepth = 512;

  explicit XMLStreamingFormatter(int64_t readChunk = FormatLimits::readChunk) : readChunk(readChunk) {}

  using StructuredFormatter::format;
  using StructuredMinifier::minify;
  void format(DocumentByteReader& reading, ByteWriter& into, const FormatOptions& options,
              const FormatRun& run) const override;
  void minify(DocumentByteReader& reading, ByteWriter& into, const FormatRun& run) const override;

  // The xml:space value of a complete start tag whose name ends at `nameEnd`.
  static XMLSpace xmlSpaceValue(std::string_view tag, size_t nameEnd);

  // Bytes asked for by each read.
  const int64_t readChunk;
};

}  // namespace quarn
