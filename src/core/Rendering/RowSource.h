#pragma once
// A list of rows over a document, as the row views and row lenses ask for it. A source may grow
// while its index is still being built; a query that reads rows at length first asks for a
// snapshot that no longer changes.
#include <cstdint>
#include <memory>
#include <string>

#include "Model/ByteRange.h"
#include "Model/DocumentByteReader.h"
#include "platform/QuarnError.h"

namespace quarn {

class RowSnapshotError : public QuarnError {
 public:
  explicit RowSnapshotError(const std::string& message) : QuarnError(message), message(message) {}
  std::string message;
};

class RowSource {
 public:
  virtual ~RowSource() = default;
  // The rows known now; may grow between calls.
  virtual int64_t rowCount() const = 0;
  // The row's bytes; the empty range 0..<0 for a row outside the source.
  virtual ByteRange byteRange(int64_t row) const = 0;
  // No rows will be added: the last row is known.
  virtual bool isComplete() const { return true; }
  // A source whose rows stay fixed, over the given reader of a stable copy of the document.
  // Sources without one of their own refuse.
  virtual std::shared_ptr<RowSource> snapshot(std::shared_ptr<DocumentByteReader> reader) {
    throw RowSnapshotError("This table cannot provide a stable query snapshot");
  }
};

}  // namespace quarn
