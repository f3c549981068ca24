/*
 * Measures a line from its start to the start of the next and takes off the terminator.
 */
#include "Editing/CursorMovement.h"

#include <algorithm>

namespace quarn::CursorMovement {

int64_t rawLineLength(int64_t line, const EditableTextBuffer& buffer) {
  const int64_t count = buffer.lineCount();
  if (line < 0 || line >= count) return 0;
  const int64_t start = buffer.byteOffset(line);
  int64_t end = line + 1 < count ? buffer.byteOffset(line + 1) : buffer.byteCount();
  // An unreadable byte is no terminator.
  if (end > start && buffer.byte(end - 1) == uint8_t('\n')) {
    --end;
    // Reached only after a line feed was dropped: "ab\r\n" gives 2, "ab\r" gives 3.
    if (end > start && buffer.byte(end - 1) == uint8_t('\r')) --end;
  }
  return std::max<int64_t>(end - start, 0);
}

}  // namespace quarn::CursorMovement
