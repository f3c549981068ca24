/*
 * Builds the wording of the limit errors and checks the indent, whose size counts in bytes, not
 * characters: 16 spaces pass, 17 throw.
 */
#include "Format/FormatError.h"

namespace quarn::FormatLimits {

std::string exceedsMessage(std::string_view subject, int64_t limit) {
  return std::string(subject) + " exceeds the " + std::to_string(limit) + "-byte formatting limit";
}

void validateIndent(std::string_view indent) {
  if (int64_t(indent.size()) > indentBytes) throw FormatError(-1, exceedsMessage("Indentation", indentBytes));
}

}  // namespace quarn::FormatLimits
