#pragma once
// The two faces of a streaming formatter. Both read the whole document strictly in order and write
// the result as they go, so documents of any size pass with bounded memory; neither keeps state
// between calls, so one object serves any number of runs on any threads.
#include "Format/FormatError.h"
#include "Model/ByteWriter.h"
#include "Model/DocumentByteReader.h"

namespace quarn {

class StructuredFormatter {
 public:
  virtual ~StructuredFormatter() = default;
  // Pretty-prints the document into the writer, finishing it after a complete run. Throws
  // FormatError, DocumentReadError, the writer's error or FormatCancelled.
  virtual void format(DocumentByteReader& reading, ByteWriter& into, const FormatOptions& options,
                      const FormatRun& run) const = 0;
  void format(DocumentByteReader& reading, ByteWriter& into, const FormatOptions& options) const {
    format(reading, into, options, FormatRun{});
  }
};

class StructuredMinifier {
 public:
  virtual ~StructuredMinifier() = default;
  // Writes the document without its insignificant whitespace; throws as `format` does.
  virtual void minify(DocumentByteReader& reading, ByteWriter& into, const FormatRun& run) const = 0;
  void minify(DocumentByteReader& reading, ByteWriter& into) const { minify(reading, into, FormatRun{}); }
};

}  // namespace quarn
