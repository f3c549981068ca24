/*
 * Counts the bytes handed on and keeps an error at the first piece that does not fit, refusing
 * that piece whole.
 */
#include "Format/BoundedFormatWriter.h"

#include <string>

namespace quarn {

void BoundedFormatWriter::write(std::span<const uint8_t> bytes) {
  if (limitError || sink.firstError()) return;
  // Comparing with what is left avoids a sum that could overflow; an exact fit passes.
  if (int64_t(bytes.size()) <= limit - written) {
    written += int64_t(bytes.size());
    sink.write(bytes);
    return;
  }
  limitError =
      std::make_exception_ptr(FormatError(-1, "Formatted output exceeds the in-memory limit (" + std::to_string(limit) +
                                                  " bytes). The document was not changed."));
}

void BoundedFormatWriter::finish() {
  if (limitError || sink.firstError()) return;
  sink.finish();
}

}  // namespace quarn
