#pragma once
// The textual questions editing asks of a document that may be gigabytes long and a single line:
// the word at an offset, what a double click selects, where a byte sequence occurs next. It works
// on raw bytes and never decodes text. Every scan is bounded by a fixed window around its start,
// so a question asked inside a gigantic line or a gigantic run of letters reads a bounded amount.
//
// Reads go through the buffer's bytes(in:) in small blocks, never one call per byte.
//
// Word bytes: ASCII letters, digits, underscore and every byte from 0x80 up (so every non-ASCII
// character counts as a word character). Blank bytes: space and tab.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "Model/ByteRange.h"
#include "Model/TextBuffer.h"

namespace quarn {

class BufferTextScanner {
 public:
  struct Limits {
    int64_t wordWindow = 1'048'576;     // each side of the offset
    int64_t blankWindow = 65'536;       // each side of the offset
    int64_t searchWindow = 16'777'216;  // from the search's start
    int64_t searchChunk = 65'536;
    int64_t walkBlock = 65'536;  // bytes read at a time by the word and blank walks
  };

  explicit BufferTextScanner(std::shared_ptr<EditableTextBuffer> buffer);
  BufferTextScanner(std::shared_ptr<EditableTextBuffer> buffer, Limits limits)
      : buffer(std::move(buffer)), limits(limits) {}

  // The run of word bytes around the offset: an offset just after a word finds that word, just
  // before a word the word to its right. Cut at the window's edges; nothing between blanks, for a
  // negative offset or one past the end.
  std::optional<ByteRange> wordRange(int64_t at) const;
  // What a double click at the offset selects: the word, else the run of blanks, else the single
  // UTF-8 scalar starting there. Nothing at or past the end or before the start.
  std::optional<ByteRange> clusterRange(int64_t at) const;
  // The first occurrence of the needle at or after the start that lies wholly inside the search
  // window; read in chunks carrying only the needle's length minus one byte between them.
  std::optional<int64_t> findForward(std::span<const uint8_t> needle, int64_t from) const;
  // The last occurrence that ends at or before the offset and lies wholly inside the search window
  // below it.
  std::optional<int64_t> findBackward(std::span<const uint8_t> needle, int64_t before) const;

  static bool isWordByte(uint8_t byte);
  static bool isBlankByte(uint8_t byte) { return byte == 0x20 || byte == 0x09; }

  std::shared_ptr<EditableTextBuffer> buffer;
  Limits limits;

 private:
  template <bool (*Member)(uint8_t)>
  std::optional<ByteRange> run(int64_t at, int64_t window) const;
};

}  // namespace quarn
