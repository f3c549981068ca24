#include "Scrollback.h"

#include <algorithm>

namespace quarn::terminal {

namespace {

// The second cell of a wide character.
constexpr uint32_t kContinuation = uint32_t(-1);

void appendCodePoint(std::string& out, uint32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

bool looksBlank(const VTermScreenCell& cell) {
  return (cell.chars[0] == 0 || cell.chars[0] == ' ') && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) && !cell.attrs.reverse &&
         !cell.attrs.underline && !cell.attrs.strike;
}

}  // namespace

VTermScreenCell blankCell() {
  VTermScreenCell cell{};
  cell.width = 1;
  cell.fg.type = VTERM_COLOR_DEFAULT_FG;
  cell.bg.type = VTERM_COLOR_DEFAULT_BG;
  return cell;
}

void appendUTF8(std::string& out, const VTermScreenCell& cell) {
  if (cell.chars[0] == 0) {
    out += ' ';
    return;
  }
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) appendCodePoint(out, cell.chars[i]);
}

std::string rowText(const std::vector<VTermScreenCell>& cells) {
  std::string text;
  for (size_t column = 0; column < cells.size();) {
    const VTermScreenCell& cell = cells[column];
    if (cell.chars[0] != kContinuation) appendUTF8(text, cell);
    column += std::max(1, int(cell.width));
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void Scrollback::push(const VTermScreenCell* cells, int columns) {
  if (capacity_ == 0) return;
  int used = columns;
  while (used > 0 && looksBlank(cells[used - 1])) --used;
  Line line;
  line.cells.reserve(size_t(used));
  for (int column = 0; column < used; ++column) {
    const VTermScreenCell& cell = cells[column];
    line.cells.push_back({cell.chars[0], cell.fg, cell.bg, cell.attrs, int8_t(cell.width)});
    if (cell.chars[0] != 0 && cell.chars[0] != kContinuation && cell.chars[1] != 0) {
      std::vector<uint32_t> cluster;
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) cluster.push_back(cell.chars[i]);
      line.clusters.emplace_back(column, std::move(cluster));
    }
  }
  if (lines_.size() == capacity_) lines_.pop_front();
  lines_.push_back(std::move(line));
}

void Scrollback::fill(const Line& line, VTermScreenCell* cells, int columns) {
  for (int column = 0; column < columns; ++column) {
    VTermScreenCell cell = blankCell();
    if (size_t(column) < line.cells.size()) {
      const Cell& stored = line.cells[size_t(column)];
      cell.chars[0] = stored.character;
      cell.fg = stored.foreground;
      cell.bg = stored.background;
      cell.attrs = stored.attributes;
      cell.width = stored.width;
    }
    // libvterm copies the cells of a popped line back as they are, stepping by their widths and
    // marking the cell after a wide one: a wide character needs that cell within the row, and no
    // cell is narrower than one. A line kept from a wider terminal is cut to this one.
    if (cell.width != 2 || column + 1 >= columns) cell.width = 1;
    if (column > 0 && cells[column - 1].width == 2) {
      cell.chars[0] = kContinuation;
      cell.width = 1;
    } else if (cell.chars[0] == kContinuation) {
      cell = blankCell();
    }
    cells[column] = cell;
  }
  for (const auto& [column, cluster] : line.clusters) {
    if (column >= columns || cells[column].chars[0] == kContinuation) continue;
    // A cell's code points end with a zero within the cell: libvterm reads them up to it.
    for (size_t i = 0; i < cluster.size() && i + 1 < VTERM_MAX_CHARS_PER_CELL; ++i) cells[column].chars[i] = cluster[i];
  }
}

bool Scrollback::pop(VTermScreenCell* cells, int columns) {
  if (lines_.empty()) return false;
  fill(lines_.back(), cells, columns);
  lines_.pop_back();
  return true;
}

std::vector<VTermScreenCell> Scrollback::line(size_t index, int columns) const {
  std::vector<VTermScreenCell> cells(size_t(std::max(columns, 0)));
  fill(lines_[index], cells.data(), columns);
  return cells;
}

}  // namespace quarn::terminal
