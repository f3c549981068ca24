#pragma once
// The columns of the table lens: their names, which only grow while a table is shown (header
// fields, generic names for extra fields, NDJSON keys as rows are read), and their widths in
// characters, which only grow as cells are drawn and stop at 80, so the layout settles after a few
// frames. Widths are keyed by name: two columns with one name share a width.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quarn {

class ColumnModel {
 public:
  // Appends "col" and (name count + 1) until there are `count` names. Does not look at `seen`.
  void ensureGenericColumns(size_t count);
  // Appends each key not yet seen, in order.
  void discover(const std::vector<std::string>& keys);
  void clear();

  std::vector<std::string> columns;
  std::unordered_set<std::string> seen;
};

class ColumnLayout {
 public:
  static constexpr int kMaxWidth = 80;

  // Each name's width becomes at least its length (at most 80).
  void seedHeaderWidths(const std::vector<std::string>& names);
  // Widens the column to the characters (at most 80); true when its width changed.
  bool noteWidth(const std::string& name, int characters);
  // The stored width, or none.
  const int* width(const std::string& name) const;

  // Running sums: entry 0 is 0, entry i + 1 is entry i + widths[i] + gap.
  static std::vector<int64_t> columnOffsets(const std::vector<int>& widths, int gap);
  // The last of the first `columnCount` columns whose start is at or left of x (binary search);
  // 0 when none is or there are no columns.
  template <class T>
  static size_t firstColumn(T x, const std::vector<T>& offsets, size_t columnCount) {
    if (columnCount < 1) return 0;
    const auto end = offsets.begin() + std::ptrdiff_t(std::min(columnCount, offsets.size()));
    const auto above = std::upper_bound(offsets.begin(), end, x);
    return above == offsets.begin() ? 0 : size_t(above - offsets.begin()) - 1;
  }

  std::unordered_map<std::string, int> widths;
};

namespace TableCellText {

// The cell as one line: CR LF, then a lone LF or CR, become "↵"; a tab becomes one space.
std::string displayText(std::string_view cell);
// User-perceived characters (extended grapheme clusters). ASCII is counted without segmentation:
// this runs for every drawn cell.
int characterCount(std::string_view text);
// The first `characters` characters, no ellipsis.
std::string_view prefix(std::string_view text, int characters);

}  // namespace TableCellText

}  // namespace quarn
