#pragma once
// What the status bar shows of a view's filter; a view without a filter has none.
#include <cstdint>

namespace quarn {

struct FilterReadout {
  int64_t matches = 0;
  bool isComplete = false;
  friend bool operator==(const FilterReadout&, const FilterReadout&) = default;
};

}  // namespace quarn
