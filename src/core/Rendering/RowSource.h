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
#include <vector>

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

// Records handed over by a source while it finds them, with their bytes still in hand, so that a
// pass over every record (a query) needs no second read of them and parses them on the source's
// own workers.
class RecordTap {
 public:
  // What scan() made of some records; the tap's own type.
  struct Scanned {
    virtual ~Scanned() = default;
  };
  // What a source of delimited records found of the bytes while it read them, one bit per byte,
  // 64 to a word (bit k of word w for byte 64w + k): its delimiter, and the bytes that keep a field
  // from being simply its own bytes (double quotes and bytes above 0x7F). Empty when it has none.
  struct Marks {
    uint8_t delimiter = 0;
    std::span<const uint64_t> delimiters, quotesOrHigh;
    bool empty() const { return delimiters.empty(); }
  };
  virtual ~RecordTap() = default;

  // On one of the source's workers: records lying wholly in `bytes`, which begin at document offset
  // `base`, in order, with the marks of the bytes when the source has them. Their rows are told
  // only in take(), which hands the result back; a result is dropped when the source finds the
  // records cut otherwise. Null when the tap is closed.
  virtual std::unique_ptr<Scanned> scan(int64_t base, std::span<const uint8_t> bytes,
                                        std::span<const ByteRange> records, const Marks& marks) = 0;
  // On the source's thread, in row order, before the rows are published: rows from `firstRow` on
  // are fixed, first those of `unscanned` (to be read; at least one: the first record of a stretch
  // began before its bytes), then those of `scanned`. The first call's rows follow the rows the
  // source had published when it was made; every row after them comes through here. May wait for
  // the reader to catch up.
  virtual void take(int64_t firstRow, std::vector<ByteRange> unscanned, std::unique_ptr<Scanned> scanned) = 0;
  // No more rows come: the source completed (no failure) or stopped (why). Called at most once.
  virtual void end(std::optional<std::string> failure) = 0;
  // The reader is gone: nothing more is wanted.
  virtual bool isClosed() const = 0;
};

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
  // The rows whose ranges no longer change: every row, but for a source still being built whose
  // last row is open, running on to where the source has read (a record whose end is not found
  // yet). An open row's bytes are not yet a row: reading them as one reads the rows after it too.
  virtual int64_t fixedRowCount() const { return rowCount(); }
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
  // Hands the records found from now on to the tap as well, until it closes. False when the source
  // cannot, is done, or already has an open tap: nothing will be handed over.
  virtual bool tapRecords(std::shared_ptr<RecordTap>) { return false; }
};

}  // namespace quarn
