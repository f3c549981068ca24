#include "App/DocumentSession.h"

#include <limits>

#include "Model/PieceTableBuffer.h"

namespace quarn {

void DocumentSession::cancelIndexing() {
  if (documentBuffer) documentBuffer->index()->cancel();
}

void DocumentSession::rebaseline(std::shared_ptr<ContentProvider> onto, const std::filesystem::path& at) {
  if (onto->byteCount() > uint64_t(std::numeric_limits<int64_t>::max())) {
    throw PieceTableBuffer::OpenError(PieceTableBuffer::kTooLargeMessage);
  }
  if (documentBuffer) documentBuffer->rebaseline(std::move(onto));
}

}  // namespace quarn
