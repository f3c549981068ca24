#pragma once
// A formatter whose output ends its last line when the input did. The streaming formatters write
// nothing after the last token, so a file ending in a line feed (as text files do) would lose it
// to Format Document. The input's last byte is seen as the formatter reads it, strictly in order
// to the end, so nothing is read twice; the line feed goes out just before the formatter
// finishes its writer, after every check of the run has passed.
#include <memory>

#include "Format/StructuredFormatter.h"

namespace quarn {

class FinalNewlineFormatter final : public StructuredFormatter {
 public:
  explicit FinalNewlineFormatter(std::shared_ptr<const StructuredFormatter> formatter)
      : formatter_(std::move(formatter)) {}

  void format(DocumentByteReader& reading, ByteWriter& into, const FormatOptions& options,
              const FormatRun& run) const override;

 private:
  std::shared_ptr<const StructuredFormatter> formatter_;
};

}  // namespace quarn
