/*
 * Keeps the table's column names and their widths, and prepares cell text for drawing. Names come
 * either from a count, as generic names, or from keys, and a set beside the list keeps a key from
 * being added twice. Widths are measured in characters by the text helpers, rise to a limit and
 * are summed into column positions.
 */
#include "Lenses/TableColumns.h"

#include <climits>

#include "Encoding/UnicodeCharacters.h"

namespace quarn {

namespace {
bool isASCII(std::string_view text) {
  for (char c : text) {
    if (uint8_t(c) >= 0x80) return false;
  }
  return true;
}
}  // namespace

void ColumnModel::ensureGenericColumns(size_t count) {
  while (columns.size() < count) {
    std::string name = "col" + std::to_string(columns.size() + 1);
    // Recorded as seen so that a later key of the same name adds no second column. With one name
    // present and a count of 3, col2 and col3 are added.
    seen.insert(name);
    columns.push_back(std::move(name));
  }
}

void ColumnModel::discover(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    if (seen.insert(key).second) columns.push_back(key);
  }
}

void ColumnModel::clear() {
  columns.clear();
  // Must be emptied together with the names, or discover would skip keys that no longer have a
  // column.
  seen.clear();
}

void ColumnLayout::seedHeaderWidths(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const int* current = width(name);
    // A name of 12 characters over a stored 20 keeps 20; a name of 95 gives 80.
    const int seeded = std::min(std::max(TableCellText::characterCount(name), current ? *current : 0), kMaxWidth);
    if (!current || *current != seeded) widths[name] = seeded;
  }
}

bool ColumnLayout::noteWidth(const std::string& name, int characters) {
  auto found = widths.find(name);
  const int current = found == widths.end() ? 0 : found->second;
  const int next = std::min(std::max(characters, current), kMaxWidth);
  // At the limit this ends the growth: 95 characters over a stored 80 change nothing. A name with
  // no entry gets one and answers true, even for 0 characters.
  if (found != widths.end() && found->second == next) return false;
  widths[name] = next;
  return true;
}

const int* ColumnLayout::width(const std::string& name) const {
  auto found = widths.find(name);
  return found == widths.end() ? nullptr : &found->second;
}

std::vector<int64_t> ColumnLayout::columnOffsets(const std::vector<int>& widths, int gap) {
  std::vector<int64_t> offsets;
  offsets.reserve(widths.size() + 1);
  offsets.push_back(0);
  // The gap follows the last column too: widths 5 and 8 with a gap of 1 give 0, 6 and 15.
  for (int w : widths) offsets.push_back(offsets.back() + w + gap);
  return offsets;
}

namespace TableCellText {

std::string displayText(std::string_view cell) {
  std::string out;
  out.reserve(cell.size());
  for (size_t i = 0; i < cell.size(); ++i) {
    const char c = cell[i];
    if (c == '\r' || c == '\n') {
      out += "\u21B5";
      // Steps over the line feed of a pair, so that it yields one mark and not two.
      if (c == '\r' && i + 1 < cell.size() && cell[i + 1] == '\n') ++i;
    } else if (c == '\t') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

int characterCount(std::string_view text) {
  // CR LF is one character; display texts hold no carriage return, so ASCII is one a byte.
  if (isASCII(text) && text.find('\r') == std::string_view::npos) return int(std::min<size_t>(text.size(), INT_MAX));
  return int(std::min<size_t>(UnicodeCharacters::count(text), INT_MAX));
}

std::string_view prefix(std::string_view text, int characters) {
  if (characters <= 0) return {};
  // Every character is at least one byte.
  if (text.size() <= size_t(characters)) return text;
  // More bytes than the limit need not mean more characters: three accented letters of two bytes
  // each are six bytes. The cut is therefore found by counting characters, and does not split one.
  return text.substr(0, UnicodeCharacters::prefixLength(text, size_t(characters)));
}

}  // namespace TableCellText

}  // namespace quarn
