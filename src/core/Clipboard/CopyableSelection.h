#pragma once
// What a copy takes from the editor: the size of the selected text, known before any of it is read,
// and the text itself.
#include <cstdint>
#include <optional>
#include <string>

namespace quarn {

class CopyableSelection {
 public:
  virtual ~CopyableSelection() = default;
  // The bytes of the non-empty selections plus one per line feed between them; 0 when nothing is
  // selected.
  virtual int64_t allSelectedByteCount() const = 0;
  // The non-empty selections in ascending order joined by line feeds; nothing when a selected range
  // cannot be read whole.
  virtual std::optional<std::string> allSelectedText() const = 0;
};

}  // namespace quarn
