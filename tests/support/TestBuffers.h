#pragma once
// Document buffers for tests, opened with the main-queue scheduler and indexed.
#include <memory>
#include <string_view>

#include "Model/AddBuffer.h"
#include "Model/ContentProvider.h"
#include "Model/PieceTableBuffer.h"

namespace quarn::test {

// Drains the main queue until the buffer's line index has finished (or failed) and its report
// has been delivered. False when that did not happen within a generous limit.
bool waitForIndex(PieceTableBuffer& buffer);

// A buffer over the provider whose index has finished.
std::shared_ptr<PieceTableBuffer> openIndexed(std::shared_ptr<ContentProvider> provider,
                                              int64_t chunkSize = int64_t(4) << 20,
                                              size_t addBlockSize = AddBuffer::kDefaultBlockSize);
// The same over an in-memory copy of the text.
std::shared_ptr<PieceTableBuffer> openIndexed(std::string_view content, int64_t chunkSize = int64_t(4) << 20,
                                              size_t addBlockSize = AddBuffer::kDefaultBlockSize);

// The whole document as a string.
std::string contentOf(const PieceTableBuffer& buffer);

}  // namespace quarn::test
