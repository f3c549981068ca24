#pragma once
// Measures used by caret movement.
#include <cstdint>

#include "Model/TextBuffer.h"

namespace quarn::CursorMovement {

// The bytes of a line (counted from 0) without its terminator: a line feed, or a carriage return
// and line feed; a lone carriage return is content. 0 for a line that does not exist.
int64_t rawLineLength(int64_t line, const EditableTextBuffer& buffer);

}  // namespace quarn::CursorMovement
