#pragma once
// Readable failures for highlight spans: "number [3, 7)" instead of the object's bytes.
#include <ostream>

#include "Language/HighlightSpan.h"

namespace quarn {

inline const char* kindName(HighlightKind kind) {
  static const char* const names[] = {"string", "number",  "constant", "key",      "punctuation", "comment", "error",
                                      "plain",  "keyword", "type",     "function", "identifier",  "operator"};
  return names[int(kind)];
}

inline void PrintTo(const HighlightSpan& span, std::ostream* out) {
  *out << kindName(span.kind) << " [" << span.range.lower << ", " << span.range.upper << ")";
}

}  // namespace quarn
