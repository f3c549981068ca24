#pragma once
// The order of a query result by one column, when the user clicks its header: numbers as numbers
// when every non-empty cell of the column is a finite number, otherwise the user's order of text
// (case ignored, accents not). Empty cells come first ascending; equal cells keep their order, and
// descending is the ascending order reversed.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Model/CancellationToken.h"

namespace quarn::QuerySort {

using Rows = std::vector<std::vector<std::string>>;

// The whole text as a number in the "C" locale (optional sign, decimal or hexadecimal digits,
// fraction, exponent, the words for infinity and not-a-number; no white space around it).
std::optional<double> number(std::string_view text);

// At least one non-empty cell, and every non-empty one a finite number. A missing cell is empty.
bool columnIsNumeric(const Rows& rows, size_t column);

// Text is ordered by the collator of the user's collation locale. A cancelled sort stops early
// with no rows.
Rows sorted(const Rows& rows, size_t column, bool ascending);
Rows sorted(const Rows& rows, size_t column, bool ascending, const std::string& collationLocale,
            const CancellationToken* cancellation = nullptr);

}  // namespace quarn::QuerySort
