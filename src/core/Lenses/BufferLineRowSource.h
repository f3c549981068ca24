#pragma once
// One row per text line of a buffer: the log lens's rows and the NDJSON table's records. A row
// leaves out exactly one line feed; a carriage return before it stays in the row. The row count
// grows while the buffer's line index is built.
#include <memory>

#include "Model/TextBuffer.h"
#include "Rendering/RowSource.h"

namespace quarn {

class BufferLineRowSource final : public RowSource {
 public:
  static constexpr const char* kStillIndexingMessage =
      "Table is still indexing. Run the query again when indexing finishes.";

  // Rows describe the buffer as it is now: its byte count is taken here.
  explicit BufferLineRowSource(std::shared_ptr<TextBuffer> buffer);

  int64_t rowCount() const override { return buffer->lineCount(); }
  bool isComplete() const override { return buffer->isFullyIndexed(); }
  ByteRange byteRange(int64_t row) const override;
  // A source over the reader when it is a fully indexed text buffer (a snapshot of the document);
  // otherwise throws RowSnapshotError.
  std::shared_ptr<RowSource> snapshot(std::shared_ptr<DocumentByteReader> reader) override;

  const std::shared_ptr<TextBuffer> buffer;
  const int64_t byteCount;
};

}  // namespace quarn
