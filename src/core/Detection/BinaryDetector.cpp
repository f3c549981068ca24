/*
 * Counts control bytes in one pass that ends at the first zero byte, then checks the UTF-8 if
 * still undecided.
 */
#include "Detection/BinaryDetector.h"

#include "Encoding/UTF8Scanner.h"

namespace quarn::BinaryDetector {

bool classify(std::span<const uint8_t> sample) {
  if (sample.empty()) return false;
  size_t control = 0;
  for (uint8_t b : sample) {
    if (b == 0) return true;
    // Tab, line feed and carriage return are ordinary in text.
    if (b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0D) ++control;
  }
  if (double(control) / double(sample.size()) > 0.3) return true;
  return UTF8Scanner::malformedSequenceCount(sample) > 2;
}

}  // namespace quarn::BinaryDetector
