#pragma once
// A list of rows over a document, as the row views and row lenses ask for it. A source may grow
// while its index is still being built; a query that reads rows at length first asks for a
// snapshot that no longer changes.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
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

class GrowingRowSource;

class RowSource {
 public:
  virtual ~RowSource() = default;
  // The rows known now; may grow between calls.
  virtual int64_t rowCount() const = 0;
  // The row's bytes; the empty range 0..<0 for a row outside the source.
  virtual ByteRange byteRange(int64_t row) const = 0;
  // The ranges of rows first, first + 1, ..., one per element of `out`; sources that lock for a
  // range lock once for all of them.
  virtual void byteRanges(int64_t first, std::span<ByteRange> out) const {
    for (size_t i = 0; i < out.size(); ++i) out[i] = byteRange(first + int64_t(i));
  }
  // No rows will be added: the last row is known.
  virtual bool isComplete() const { return true; }
  // A source whose rows stay fixed, over the given reader of a stable copy of the document.
  // Sources without one of their own refuse.
  virtual std::shared_ptr<RowSource> snapshot(std::shared_ptr<DocumentByteReader> reader) {
    throw RowSnapshotError("This table cannot provide a stable query snapshot");
  }
  // The rows of a source whose index runs over a stable copy of the document in file order, to be
  // read while it goes on: those fixed so far, and more as they are found. Nothing from sources
  // that cannot offer it.
  virtual std::shared_ptr<GrowingRowSource> growingSnapshot() { return nullptr; }
};

// The rows a source still being built has fixed so far; none of them changes afterwards, and more
// come until the source completes or stops. rowCount() is the number fixed now.
class GrowingRowSource : public RowSource {
 public:
  struct Published {
    int64_t rows = 0;
    bool complete = false;
    // No more rows will come although the source is not complete: why.
    std::optional<std::string> failure;
  };
  // Waits at most `wait` until more than `known` rows are fixed or no more will come.
  virtual Published waitForRows(int64_t known, std::chrono::milliseconds wait) const = 0;
};

}  // namespace quarn
