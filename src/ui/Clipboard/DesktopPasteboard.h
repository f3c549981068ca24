#pragma once
// The desktop's clipboard as the editor's pasteboard: plain text through QClipboard.
#include <optional>
#include <string>

#include "Clipboard/Pasteboard.h"

namespace quarn {

class DesktopPasteboard final : public Pasteboard {
 public:
  void writePlainText(std::string text) override;
  // The clipboard's plain text; none when it holds no text.
  static std::optional<std::string> readPlainText();
};

}  // namespace quarn
