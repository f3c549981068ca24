#pragma once
// Which row of a row source holds a byte of the document. A source's rows follow the document's
// order, so a binary search over their first bytes finds the row in about log2(rows) lookups,
// whatever the number of rows.
#include <cstdint>
#include <optional>

#include "Rendering/RowSource.h"

namespace quarn::RowLookup {

// The row whose bytes hold the offset (a row's end counts as its own); for a byte between two
// rows (a line a filter left out), the row after it; before the first row, the first row; past
// the last row of a complete source, the last row. Nothing when the source has no rows, or when
// its rows end before the offset while more may still come: also when the offset lies past the
// first byte of an open last row (RowSource::fixedRowCount), whose end is not known yet.
std::optional<int64_t> rowHolding(const RowSource& source, int64_t offset);

}  // namespace quarn::RowLookup
