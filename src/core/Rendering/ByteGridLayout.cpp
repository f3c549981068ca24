/*
 * Computes caret positions, row sizes and row texts of the byte grid by arithmetic alone, without
 * stored state. ByteGridLayout maps a caret offset to a row and column, while Columns measures a
 * row in character cells to pick how many bytes fit. The text functions build on one digit writer
 * and pad their slots to a common width, so the legend and the unit columns line up.
 */
#include "Rendering/ByteGridLayout.h"

#include <algorithm>

namespace quarn {

int64_t ByteGridLayout::row(int64_t caretOffset, int64_t byteCount) const {
  if (byteCount < 1) return 0;
  const int64_t b = std::max<int64_t>(bytesPerRow, 1);
  const int64_t c = std::clamp<int64_t>(caretOffset, 0, byteCount);
  if (c < byteCount) return c / b;
  // The caret is after the last byte here. With 16 bytes per row, 20 bytes give row 1, and 32
  // bytes give 32 / 16 - 1 = 1 instead of an empty row 2.
  return byteCount % b != 0 ? byteCount / b : byteCount / b - 1;
}

int64_t ByteGridLayout::byteColumn(int64_t caretOffset, int64_t byteCount) const {
  if (byteCount < 1) return 0;
  const int64_t b = std::max<int64_t>(bytesPerRow, 1);
  const int64_t c = std::clamp<int64_t>(caretOffset, 0, byteCount);
  if (c < byteCount) return c % b;
  const int64_t r = byteCount % b;
  // Must agree with row(): with 16 bytes per row, the end of 20 bytes is column 4 and the end of
  // 32 bytes is column 16 of the full row.
  return r != 0 ? r : b;
}

namespace ByteGrid {

namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";

// The value in the base, upper case, at least `width` digits.
std::string written(uint64_t value, int b, int64_t width) {
  // Enough for the longest case, a 64-bit value in binary.
  char digits[64];
  int count = 0;
  // Digits come out lowest first and are reversed below. Testing at the end gives zero its one
  // digit.
  do {
    digits[count++] = kUpperDigits[value % uint64_t(b)];
    value /= uint64_t(b);
  } while (value != 0);
  std::string text;
  text.reserve(size_t(std::max<int64_t>(width, count)));
  for (int64_t i = count; i < width; ++i) text.push_back('0');
  while (count > 0) text.push_back(digits[--count]);
  return text;
}

}  // namespace

int64_t defaultBytesPerRow(ByteRadix radix) { return radix == ByteRadix::binary ? 8 : 16; }

int64_t offsetDigits(int64_t byteCount) {
  // Counts the digits of the last offset, not of the size: 4294967296 bytes end at FFFFFFFF and
  // need 8 digits, one byte more needs 9.
  uint64_t last = uint64_t(std::max<int64_t>(byteCount - 1, 0));
  int64_t digits = 1;
  while (last >= 16) last >>= 4, ++digits;
  return std::max<int64_t>(digits, 8);
}

int64_t rowCount(int64_t byteCount, int64_t bytesPerRow) {
  const int64_t b = std::max<int64_t>(bytesPerRow, 1);
  // Adding the remainder test rather than rounding up beforehand cannot overflow for huge counts:
  // 17 bytes at 16 per row give 1 + 1 = 2.
  return byteCount >= 1 ? byteCount / b + (byteCount % b != 0) : 1;
}

int64_t unitsPerRow(int64_t bytesPerRow, int64_t unitBytes) {
  return std::max<int64_t>(std::max<int64_t>(bytesPerRow, 1) / std::max<int64_t>(unitBytes, 1), 1);
}

double Columns::width(int64_t bytesPerRow, double charWidth) const {
  // The cells up to asciiCell plus one per byte. The default shape with 16 bytes takes 10 + (16 *
  // 3 + 1) + 16 = 75 cells. unitBytes must not be zero.
  const int64_t cells = unitColumnsCell() + (bytesPerRow / unitBytes * (unitDigits + 1) + 1) + bytesPerRow;
  return charWidth * double(cells) + kLeftPadding;
}

std::optional<int64_t> Columns::fittingBytesPerRow(double availableWidth, double charWidth) const {
  // Written this way round, the test also turns away NaN.
  if (!(availableWidth > 0)) return std::nullopt;
  int64_t result = kBytesPerRowChoices.front();
  for (int64_t candidate : kBytesPerRowChoices) {
    // Choices ascend, so the last fit is the widest. In the default shape with 8-point characters,
    // 16 bytes need 608 points and 24 need 864, so 700 points give 16.
    if (width(candidate, charWidth) <= availableWidth) result = candidate;
  }
  return result;
}

std::string offsetLabel(int64_t offset, int64_t digits) {
  return written(uint64_t(std::max<int64_t>(offset, 0)), 16, digits);
}

std::string legend(int64_t units, int64_t unitBytes, int64_t unitDigits) {
  std::string text;
  for (int64_t i = 0; i < units; ++i) {
    std::string entry = written(uint64_t(i * unitBytes), 16, unitDigits);
    // The entry has at least unitDigits characters, so the start position cannot go below zero.
    text.append(entry, entry.size() - size_t(std::max<int64_t>(unitDigits, 0)));
    text.push_back(' ');
  }
  return text;
}

std::string unitText(ByteRadix radix, uint64_t value, int64_t byteCount, int64_t slotDigits) {
  std::string text = written(value, base(radix), digits(radix, byteCount));
  if (int64_t(text.size()) < slotDigits) text.append(size_t(slotDigits) - text.size(), ' ');
  return text;
}

std::string unitsText(std::span<const uint8_t> row, int64_t units, ByteRadix radix, ByteUnit unit,
                      ByteEndianness order) {
  const int64_t u = rawValue(unit);
  const int64_t d = digits(radix, u);
  const int64_t count = int64_t(row.size());
  std::string text;
  text.reserve(size_t(units * (d + 1)));
  for (int64_t i = 0; i < units; ++i) {
    const int64_t k = i * u;
    if (k < count) {
      // The last slot may be short: 5 bytes in 4-byte hexadecimal units leave one byte in the
      // second slot, written as two digits and six blanks to keep the column width.
      std::span<const uint8_t> slot = row.subspan(size_t(k), size_t(std::min(k + u, count) - k));
      text += unitText(radix, compose(order, slot), int64_t(slot.size()), d);
    } else {
      text.append(size_t(d), ' ');
    }
    text.push_back(' ');
  }
  return text;
}

std::string asciiText(std::span<const uint8_t> row) {
  std::string text(row.size(), '.');
  for (size_t i = 0; i < row.size(); ++i) {
    if (row[i] >= 0x20 && row[i] <= 0x7E) text[i] = char(row[i]);
  }
  return text;
}

}  // namespace ByteGrid

}  // namespace quarn
