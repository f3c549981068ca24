#pragma once
// How many visual rows a line has with soft wrap on, measured from the line's raw bytes; built for
// one measurement and dropped. A line whose text (terminator excluded) is longer than the giant
// threshold is one row and is never read, the same rule the wrapped plan lays lines out by.
#include <cstdint>

#include "Model/TextBuffer.h"
#include "Rendering/WrapLayout.h"

namespace quarn {

class WrapRowCounter {
 public:
  WrapRowCounter(const TextBuffer& buffer, WrapLayout layout) : buffer(buffer), layout(layout) {}

  // At least 1; 1 for a line outside [0, lineCount), for a giant line and for a line whose bytes
  // are still arriving.
  int64_t rowCount(int64_t ofLine) const;

  const TextBuffer& buffer;
  const WrapLayout layout;
};

}  // namespace quarn
