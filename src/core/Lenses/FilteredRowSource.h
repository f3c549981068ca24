#pragma once
// The rows of another row source whose bytes satisfy a predicate, found by one scan on a background
// queue and published every 4,096 base rows, so a view fills while the scan runs. Each row is judged
// on its first 262,144 bytes. Matches go into small blocks that never move and each publication
// appends only the new ones, so publishing never copies what was found before.
//
// A base whose index is still being built is followed as it grows: the scan goes on from the rows
// it has judged (each row is judged once), publishes what it found whenever it runs out of rows,
// leaves the base's last row until rows follow it, and completes only once the base is complete and
// every row of it is judged.
//
// A substring filter does not read row by row: it searches whole blocks of the document for the
// literal and maps each match to the row that holds it, so rows without a match are never looked
// at one by one. That needs the base's rows in document order without overlaps, as every row
// source of a document has them.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "Model/DocumentByteReader.h"
#include "Rendering/RowSource.h"
#include "Search/BoyerMooreMatcher.h"

namespace quarn {

class SerialQueue;
template <class T>
class AppendOnlyBlocks;

class FilteredRowSource final : public RowSource, public std::enable_shared_from_this<FilteredRowSource> {
 public:
  using Predicate = std::function<bool(std::span<const uint8_t> rowBytes)>;
  // Called on the scanning thread with the published match count and whether the scan is complete.
  using ProgressCallback = std::function<void(int64_t matches, bool complete)>;

  static constexpr int64_t kMaxRowBytes = 262'144;
  static constexpr int64_t kPublicationInterval = 4'096;
  static constexpr int64_t kDefaultBlockSize = 1'048'576;
  static constexpr const char* kStillRunningMessage =
      "Table filter is still running. Run the query again when it finishes.";

  // The base's rows and the reader must not change while the scan runs (snapshots; the base may
  // gain rows); they are read on the scanning thread. blockSize is how much of the document one
  // read takes.
  FilteredRowSource(std::shared_ptr<RowSource> base, std::shared_ptr<DocumentByteReader> reader, Predicate predicate,
                    int64_t blockSize = kDefaultBlockSize);
  // Rows containing the query's UTF-8 bytes exactly (case-sensitive).
  static std::shared_ptr<FilteredRowSource> substring(std::string_view query, std::shared_ptr<RowSource> base,
                                                      std::shared_ptr<DocumentByteReader> reader,
                                                      int64_t blockSize = kDefaultBlockSize);
  ~FilteredRowSource() override;

  // Submits the scan to the queue and returns at once; the scan holds the filter weakly until it
  // begins and keeps the queue alive until it ends.
  void build(const std::shared_ptr<SerialQueue>& queue);
  // The scan stops before its next row; what it found stays published, and it never completes.
  void cancel();
  // How many of the base's rows the published matches cover.
  int64_t judgedRows() const;

  bool isComplete() const override;
  ProgressCallback onProgress() const;
  void setOnProgress(ProgressCallback callback);

  // RowSource: the published matches. A row outside them is the empty range at 0.
  int64_t rowCount() const override;
  ByteRange byteRange(int64_t row) const override;
  // The matched rows of the base's snapshot, fixed; throws RowSnapshotError until the scan is
  // complete, and the base's own error.
  std::shared_ptr<RowSource> snapshot(std::shared_ptr<DocumentByteReader> reader) override;

  const std::shared_ptr<RowSource> base;
  const std::shared_ptr<DocumentByteReader> reader;
  const Predicate predicate;
  const int64_t blockSize;

 private:
  class Scan;
  FilteredRowSource(std::shared_ptr<RowSource> base, std::shared_ptr<DocumentByteReader> reader,
                    BoyerMooreMatcher matcher, int64_t blockSize);
  void scan();
  // Judge the base's rows from the scan's place up to `rows`; false when the scan must stop.
  bool scanRows(Scan& scan, int64_t rows);
  bool scanLiteral(Scan& scan, int64_t rows);
  // Waits a moment for the base to gain rows beyond `known` or to complete; false when the scan
  // should end instead (cancelled, or nobody else holds the filter any more).
  bool waitForBase(int64_t known);

  const std::optional<BoyerMooreMatcher> matcher_;

  mutable std::mutex lock_;
  std::condition_variable cancelledWake_;
  // Base row indexes of the matches, ascending; written under the lock, fixed once complete.
  struct Matches;
  const std::shared_ptr<Matches> matches_;
  int64_t judgedRows_ = 0;
  bool cancelled_ = false;
  bool complete_ = false;
  bool built_ = false;
  ProgressCallback onProgress_;
};

}  // namespace quarn
