#pragma once
// The system clipboard as the editor writes it: plain text only. The application implements it
// over the desktop's clipboard; tests use one in memory.
#include <string>

namespace quarn {

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // Replaces whatever the clipboard held with the text.
  virtual void writePlainText(std::string text) = 0;
};

}  // namespace quarn
