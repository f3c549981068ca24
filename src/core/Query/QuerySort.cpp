/*
 * Orders rows by one column: it decides whether the column is numeric, turns each cell into a key,
 * sorts row indices by those keys and copies the rows out in that order. The decision and the keys
 * use the same number reading, so a column judged numeric yields a value for each non-empty cell.
 * The input rows stay untouched.
 */
#include "Query/QuerySort.h"

#include <locale.h>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include <algorithm>
#include <numeric>

#include "Encoding/TextCollator.h"

namespace quarn::QuerySort {

namespace {

// The interface sets the user's locale for the whole process; numbers in cells are machine text.
locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return locale;
}

std::string_view cell(const std::vector<std::string>& row, size_t column) {
  return column < row.size() ? std::string_view(row[column]) : std::string_view();
}

bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::optional<double> number(std::string_view text) {
  // strtod_l would skip leading white space by itself, so it is refused here; trailing space fails
  // the end check below.
  if (text.empty() || isCSpace(text.front())) return std::nullopt;
  const std::string terminated(text);
  char* end = nullptr;
  const double value = strtod_l(terminated.c_str(), &end, cLocale());
  // The reading must reach the end of the text: "12" is a number, "12 kg" stops after the 2 and is
  // not.
  if (end != terminated.c_str() + terminated.size()) return std::nullopt;
  return value;
}

bool columnIsNumeric(const Rows& rows, size_t column) {
  bool seen = false;
  for (const auto& row : rows) {
    std::string_view text = cell(row, column);
    if (text.empty()) continue;
    auto value = number(text);
    // One not-a-number among the keys would break the strict ordering std::stable_sort requires.
    if (!value || !std::isfinite(*value)) return false;
    seen = true;
  }
  return seen;
}

Rows sorted(const Rows& rows, size_t column, bool ascending) {
  return sorted(rows, column, ascending, TextCollator::currentLocale());
}

Rows sorted(const Rows& rows, size_t column, bool ascending, const std::string& collationLocale,
            const CancellationToken* cancellation) {
  const auto cancelled = [cancellation] { return cancellation && cancellation->isCancelled(); };
  const bool numeric = columnIsNumeric(rows, column);
  // Each cell is turned into its number or its collation key once, not once per comparison.
  struct Key {
    bool empty;
    double number;
    std::string collation;
  };
  std::vector<Key> keys;
  keys.reserve(rows.size());
  std::optional<TextCollator> collator;
  if (!numeric) collator.emplace(collationLocale);
  for (const auto& row : rows) {
    // Polled at rows 0, 4096, 8192 and so on; the sort itself is not interrupted, so cancellation
    // is checked again after it.
    if (keys.size() % 4096 == 0 && cancelled()) return {};
    std::string_view text = cell(row, column);
    Key key{text.empty(), 0, {}};
    if (!key.empty) {
      if (numeric) {
        key.number = *number(text);
      } else {
        key.collation = collator->sortKey(text);
      }
    }
    keys.push_back(std::move(key));
  }
  std::vector<size_t> order(rows.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const Key& x = keys[a];
    const Key& y = keys[b];
    // Two empty cells compare as equal, neither before the other.
    if (x.empty || y.empty) return x.empty && !y.empty;
    return numeric ? x.number < y.number : x.collation < y.collation;
  });
  // Reversing also turns ties around: equal rows 1, 2 come out as 2, 1, and empty cells come last.
  if (!ascending) std::reverse(order.begin(), order.end());
  if (cancelled()) return {};
  Rows out;
  out.reserve(rows.size());
  for (size_t i : order) out.push_back(rows[i]);
  return out;
}

}  // namespace quarn::QuerySort
