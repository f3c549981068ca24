/*
 * Hands one line to the client's parser, as it lies when valid and as a repaired copy otherwise.
 */
#include "AI/ReplyLineReader.h"

#include "Encoding/UTF8Decoding.h"

namespace quarn {

void ReplyLineReader::parseLine(std::string_view line, bool ascii, std::vector<AIEvent>& out) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(line.data()), line.size());
  if (ascii || isValidUTF8(bytes)) {
    parse_(line, out);
    return;
  }
  decodeUTF8Replacing(bytes, repaired_);
  parse_(repaired_, out);
}

}  // namespace quarn
