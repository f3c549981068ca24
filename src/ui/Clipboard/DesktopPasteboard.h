#pragma once
// The desktop's clipboard as the editor's pasteboard: plain text through QClipboard.
#include "Clipboard/Pasteboard.h"

namespace quarn {

class DesktopPasteboard final : public Pasteboard {
 public:
  void writePlainText(std::string text) override;
};

}  // namespace quarn
