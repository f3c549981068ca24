#pragma once
// Lines that scrolled off the top of the terminal, oldest first, at most a fixed number. A line
// keeps its cells without the blank cells at its end, four code points' worth of memory per cell,
// so a long history of short lines stays small.
#include <vterm.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace quarn::terminal {

// A cell with nothing in it: no character, default colours, no attributes.
VTermScreenCell blankCell();
// The cell's characters as UTF-8; a space for an empty cell.
void appendUTF8(std::string& out, const VTermScreenCell& cell);
// One row of cells as UTF-8 without the spaces at its end. Wide characters take two cells, the
// second of which holds no character of its own.
std::string rowText(const std::vector<VTermScreenCell>& cells);

class Scrollback {
 public:
  static constexpr size_t kDefaultCapacity = 10000;

  explicit Scrollback(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  size_t size() const { return lines_.size(); }
  // Adds the newest line; the oldest goes when the history is full.
  void push(const VTermScreenCell* cells, int columns);
  // Takes the newest line back into `columns` cells, padded with blanks; false when empty.
  bool pop(VTermScreenCell* cells, int columns);
  // The cells of a line (0 is the oldest), padded with blanks to `columns`.
  std::vector<VTermScreenCell> line(size_t index, int columns) const;
  // The cells a line holds before its trailing blanks.
  int width(size_t index) const { return int(lines_[index].cells.size()); }

 private:
  struct Cell {
    uint32_t character = 0;
    VTermColor foreground{};
    VTermColor background{};
    VTermScreenCellAttrs attributes{};
    int8_t width = 1;
  };
  struct Line {
    std::vector<Cell> cells;
    // Cells holding more than one code point (a base and its combining marks), by column.
    std::vector<std::pair<int, std::vector<uint32_t>>> clusters;
  };

  static void fill(const Line& line, VTermScreenCell* cells, int columns);

  size_t capacity_;
  std::deque<Line> lines_;
};

}  // namespace quarn::terminal
