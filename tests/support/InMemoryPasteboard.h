#pragma once
// A clipboard in memory that remembers every write.
#include <optional>
#include <string>

#include "Clipboard/Pasteboard.h"

namespace quarn::test {

class InMemoryPasteboard final : public Pasteboard {
 public:
  void writePlainText(std::string text) override {
    contents = std::move(text);
    ++writes;
  }

  std::optional<std::string> contents;
  int writes = 0;
};

}  // namespace quarn::test
