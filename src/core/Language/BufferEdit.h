#pragma once
// One change of a document as the highlighter needs it: the range that was replaced (offsets of
// the document before the change) and what it held before and after. Byte payloads are
// ByteContent, so describing a change of gigabytes holds references, not copies.
#include <string>
#include <variant>

#include "Model/ByteContent.h"
#include "Model/ByteRange.h"

namespace quarn {

struct BufferEdit {
  struct TextChange {
    std::string oldText;
    std::string newText;
    friend bool operator==(const TextChange&, const TextChange&) = default;
  };
  struct ByteChange {
    ByteContent oldBytes;
    ByteContent newBytes;
    friend bool operator==(const ByteChange&, const ByteChange&) = default;
  };
  // An insertion has empty old content, a deletion empty new content.
  using Payload = std::variant<TextChange, ByteChange>;

  static Payload text(std::string oldText, std::string newText) {
    return TextChange{std::move(oldText), std::move(newText)};
  }
  static Payload bytes(ByteContent oldBytes, ByteContent newBytes) {
    return ByteChange{std::move(oldBytes), std::move(newBytes)};
  }

  // Where the new content stands in the document after the change.
  ByteRange newRange() const {
    const int64_t inserted = std::visit(
        [](const auto& change) {
          if constexpr (requires { change.newText; })
            return int64_t(change.newText.size());
          else
            return change.newBytes.count();
        },
        payload);
    return ByteRange{range.lower, range.lower + inserted};
  }

  // Where a place of the document before the change is after it: places from the end of the
  // replaced range on move with the text after it, places inside it go to the end of the new
  // content, and places before it stay.
  int64_t movedOffset(int64_t offset) const {
    const ByteRange now = newRange();
    if (offset >= range.upper) return offset + now.count() - range.count();
    if (offset > range.lower) return now.upper;
    return offset;
  }

  ByteRange range;
  Payload payload;
  friend bool operator==(const BufferEdit&, const BufferEdit&) = default;
};

}  // namespace quarn
