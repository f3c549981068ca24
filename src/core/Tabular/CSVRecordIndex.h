#pragma once
// Where every record of a CSV or TSV document begins, found in one background pass. A line feed
// ends a record only outside quotes, so the pass carries a small quote state from chunk to chunk;
// it finds the only bytes that matter (line feeds and double quotes) 64 at a time and looks at
// nothing else, unless a tap (below) wants the marks of the fields, which the same loads give.
// Starts go into the line index's blocks that never move (about 2 bytes a record) with one bit
// beside each for a carriage return before its line feed, and each publication appends only what is
// new, so the view reads rows of a growing index and a multi-gigabyte file is never copied. Starts
// that would take line indexes past their memory bound stop the pass with a failure.
//
// A reader of every record (a query started while the pass runs) can tap the pass: the helpers
// that find a chunk's records hand them over with the chunk's bytes and their marks, so they are
// parsed where they were read, once, on as many threads as the pass has.
//
// Row r is record r of the document, header included; its range leaves out the line feed and a
// carriage return before it.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Model/CallbackScheduler.h"
#include "Model/DocumentByteReader.h"
#include "Rendering/RowSource.h"

namespace quarn {

class SerialQueue;

class CSVRecordIndex final : public RowSource, public std::enable_shared_from_this<CSVRecordIndex> {
 public:
  static constexpr int64_t kDefaultChunkSize = 1'048'576;
  static constexpr const char* kStillIndexingMessage =
      "Table is still indexing. Run the query again when indexing finishes.";

  // Through the scheduler (the main queue in the application): the records published and whether
  // the pass is complete. Reports still on their way when the index is cancelled or dropped are
  // not delivered.
  using ProgressCallback = std::function<void(int64_t recordCount, bool done)>;
  // Once, when a read returned nothing before the end or the starts reached the memory bound: the
  // pass stopped there for good.
  using FailureCallback = std::function<void(const std::string& message)>;

  // The reader must not change (a snapshot of the document). Nothing is scanned until build().
  // With more than one thread, chunks ahead of the pass are scanned on helpers of the global pool.
  CSVRecordIndex(std::shared_ptr<DocumentByteReader> reader, uint8_t delimiter, int64_t chunkSize = kDefaultChunkSize,
                 std::shared_ptr<CallbackScheduler> scheduler = std::make_shared<MainQueueScheduler>(),
                 int threads = 1);
  ~CSVRecordIndex() override;

  // A seam for the tests that run the program (App/IndexScanHold): before the pass publishes each
  // chunk after its first, it runs the hold, which may wait (asking whether the index was
  // cancelled meanwhile). Set before any table is shown; none by default.
  using Hold = std::function<void(const std::function<bool()>& cancelled)>;
  static void setHoldForTesting(Hold hold);

  // Install before build(), or early chunks go unreported.
  void setOnProgress(ProgressCallback callback);
  void setOnFailure(FailureCallback callback);

  // Schedules the pass on the queue, which the pass keeps alive until it ends. The pass holds the
  // index weakly until it begins. Once per index: later calls do nothing.
  void build(const std::shared_ptr<SerialQueue>& queue);
  // Stops the pass before its next chunk; the rows published so far stay.
  void cancel();

  bool isComplete() const override;
  // "Could not read the document at byte N. Reopen the file to retry." once the pass stalled, or
  // the memory bound's message (LineStartBlocks::boundMessage) once its starts would pass it, or
  // LineStartBlocks::outOfMemoryMessage once the pass could not get the memory it asked for.
  std::optional<std::string> failureMessage() const;
  // Memory held by the published records.
  size_t storageBytes() const;

  // RowSource. While the pass runs the last row reaches to the end of the document: it is open,
  // and not among the fixed rows.
  int64_t rowCount() const override;
  int64_t fixedRowCount() const override;
  ByteRange byteRange(int64_t row) const override;
  void byteRanges(int64_t first, std::span<ByteRange> out) const override;
  // The complete index's rows, fixed; the reader is ignored, since the index describes its own.
  // Throws RowSnapshotError while the pass runs, after a cancel, or with the failure message.
  std::shared_ptr<RowSource> snapshot(std::shared_ptr<DocumentByteReader> reader) override;
  // The records whose end has been found, read while the pass goes on (the index's own reader is
  // a stable copy). Once the pass is cancelled no more come, with kStillIndexingMessage; once it
  // failed, with the failure message.
  std::shared_ptr<GrowingRowSource> growingSnapshot() override;

  const std::shared_ptr<DocumentByteReader> reader;
  const int64_t totalBytes;
  const uint8_t delimiter;
  const int64_t chunkSize;
  const int threads;

 private:
  struct Records;
  class Growing;
  void scan();
  // The rows found so far stay; the index says why it will never complete instead of looking busy
  // for ever.
  void failPass(const std::string& message);
  // Takes the tap unless the pass cannot serve one; under the lock.
  bool tapLocked(std::shared_ptr<RecordTap> tap);
  // The open tap, if any, and which one it is.
  std::pair<std::shared_ptr<RecordTap>, uint64_t> currentTap() const;
  // Tells the tap that no more rows come and lets it go.
  void endTap(std::optional<std::string> failure);
  // Records whose range no longer changes; under the lock.
  int64_t fixedRowsLocked() const;
  bool isCancelled() const;
  void report(std::function<void()> deliver);

  const std::shared_ptr<CallbackScheduler> scheduler_;
  // Written only by the pass under the lock; fixed once complete, when snapshots read it unlocked.
  const std::shared_ptr<Records> records_;

  mutable std::mutex lock_;
  // Signalled when records are published, the pass ends or is cancelled.
  mutable std::condition_variable published_;
  bool built_ = false;
  bool cancelled_ = false;
  bool complete_ = false;
  std::optional<std::string> failure_;
  std::shared_ptr<RecordTap> tap_;
  uint64_t tapNumber_ = 0;
  ProgressCallback onProgress_;
  FailureCallback onFailure_;
};

}  // namespace quarn
