#pragma once
// The document of one window: its content provider, its buffer, and the choices made when it was
// opened. Filled in as the application grows; what exists now is what the storage layer needs.
#include <filesystem>
#include <memory>

#include "Model/ContentProvider.h"

namespace quarn {

class PieceTableBuffer;

class DocumentSession {
 public:
  // The provider for a local path: block devices and disk images get a block-device provider,
  // anything else a local-file provider. Throws the provider's open error.
  static std::shared_ptr<ContentProvider> makeProvider(const std::filesystem::path& url);

  // Cancels the line index of the document buffer; nothing without a buffer.
  void cancelIndexing();
  // After a save: refuses sizes beyond signed 64-bit offsets, then rebaselines the buffer onto the
  // new provider. Throws the buffer's error.
  void rebaseline(std::shared_ptr<ContentProvider> onto, const std::filesystem::path& at);

  std::shared_ptr<PieceTableBuffer> documentBuffer;
};

}  // namespace quarn
