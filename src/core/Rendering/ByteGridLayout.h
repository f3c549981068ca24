#pragma once
// Where things sit in the byte grid: the row and column of a caret, how many bytes a row holds
// for a width, and the texts of a row (offset label, unit digits, ASCII). Everything is arithmetic
// on the byte count and one row's bytes, so a document of many gigabytes costs what a small one
// does.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "Rendering/ByteGridTypes.h"

namespace quarn {

struct ByteGridLayout {
  // Bytes in a full row; a value below 1 counts as 1.
  int64_t bytesPerRow = 16;

  // The row the caret shows on. The caret after the last byte stays on the last row, also when
  // that row is full, so it never sits on an empty row of its own.
  int64_t row(int64_t caretOffset, int64_t byteCount) const;
  // The byte column within that row: bytesPerRow after the last byte of a full last row.
  int64_t byteColumn(int64_t caretOffset, int64_t byteCount) const;
};

namespace ByteGrid {

// The widths a row may take, narrowest first; each a whole number of units of every size.
inline constexpr std::array<int64_t, 4> kBytesPerRowChoices{8, 16, 24, 32};
// The left margin of the offset column, in points.
inline constexpr double kLeftPadding = 8;

// 16, or 8 in binary, where a unit's digits are four times as wide.
int64_t defaultBytesPerRow(ByteRadix radix);
// Hexadecimal digits of the last offset, at least 8.
int64_t offsetDigits(int64_t byteCount);
// Rows of the grid: one for an empty document.
int64_t rowCount(int64_t byteCount, int64_t bytesPerRow);
int64_t unitsPerRow(int64_t bytesPerRow, int64_t unitBytes);

// The shape of a row in character cells.
struct Columns {
  int64_t offsetDigits = 8;
  int64_t unitBytes = 1;
  int64_t unitDigits = 2;  // d

  // Where the unit columns start, in cells from the margin: the offset and two blanks.
  int64_t unitColumnsCell() const { return offsetDigits + 2; }
  // Where the ASCII column starts for units per row U.
  int64_t asciiCell(int64_t units) const { return unitColumnsCell() + units * (unitDigits + 1) + 1; }
  // The width a row of `bytesPerRow` bytes needs, margin included.
  double width(int64_t bytesPerRow, double charWidth) const;
  // The last choice whose width fits, else 8; nothing when there is no width yet.
  std::optional<int64_t> fittingBytesPerRow(double availableWidth, double charWidth) const;
};

// The offset in upper-case hexadecimal, zero-filled to `digits`.
std::string offsetLabel(int64_t offset, int64_t digits);
// The header over the unit columns: each slot's offset within the row in upper-case hexadecimal,
// zero-filled to d (its last d characters if longer), each followed by one blank.
std::string legend(int64_t units, int64_t unitBytes, int64_t unitDigits);
// One unit's digits: the value in the radix (upper-case hexadecimal) zero-filled to the width of
// `byteCount` bytes, then blanks up to `slotDigits`.
std::string unitText(ByteRadix radix, uint64_t value, int64_t byteCount, int64_t slotDigits);
// The unit columns of one row: every slot and one blank after each; slots past the row's bytes
// are blank. A short last slot holds the bytes that are left.
std::string unitsText(std::span<const uint8_t> row, int64_t units, ByteRadix radix, ByteUnit unit,
                      ByteEndianness order);
// Printable ASCII as itself, every other byte as ".".
std::string asciiText(std::span<const uint8_t> row);

}  // namespace ByteGrid

}  // namespace quarn
