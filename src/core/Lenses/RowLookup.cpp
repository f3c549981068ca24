#include "Lenses/RowLookup.h"

#include <cstdint>

namespace quarn::RowLookup {

std::optional<int64_t> rowHolding(const RowSource& source, int64_t offset) {
  // Read once, completeness first, then the fixed rows: a growing source may add and fix rows
  // meanwhile, and rows complete or fixed before the count are in it.
  const bool complete = source.isComplete();
  const int64_t fixed = complete ? INT64_MAX : source.fixedRowCount();
  const int64_t count = source.rowCount();
  if (count <= 0) return std::nullopt;
  // The last row that starts at or before the offset.
  int64_t low = 0;
  int64_t high = count;
  while (low < high) {
    const int64_t middle = low + (high - low) / 2;
    if (source.byteRange(middle).lower <= offset) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == 0) return 0;
  const int64_t row = low - 1;
  // An open row ends nowhere yet: past its first byte the offset may be in a row still to come.
  if (row >= fixed) return offset == source.byteRange(row).lower ? std::optional<int64_t>(row) : std::nullopt;
  if (offset <= source.byteRange(row).upper) return row;
  if (row + 1 < count) return row + 1;
  if (complete) return row;
  return std::nullopt;
}

}  // namespace quarn::RowLookup
