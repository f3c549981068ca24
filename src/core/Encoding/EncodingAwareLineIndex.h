#pragma once
// Line starts of a document in any known encoding, found in one background pass. A line feed is a
// whole code unit (two bytes in UTF-16, four in UTF-32), so the pass walks the content unit by
// unit: it looks for the byte 0A with a fast byte search and keeps only hits that sit in the right
// place of a unit whose other bytes are zero. Starts go into the line index's blocks that never
// move (about 2 bytes a line, under the same memory bound), and each publication hands over only
// the starts found since the previous one, so a multi-gigabyte file costs one pass and no copying
// however often rows are published.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Encoding/DetectedEncoding.h"
#include "Model/ByteRange.h"
#include "Model/CallbackScheduler.h"
#include "Model/DocumentByteReader.h"
#include "Model/LineStartBlocks.h"
#include "Rendering/RowSource.h"

namespace quarn {

class SerialQueue;

class EncodingAwareLineIndex final : public RowSource, public std::enable_shared_from_this<EncodingAwareLineIndex> {
 public:
  // Called through the scheduler (the main queue in the application) with the number of published
  // rows and whether the pass is complete.
  using ProgressCallback = std::function<void(int64_t rowCount, bool done)>;

  struct Options {
    int64_t readSize = int64_t(1) << 20;
    // Rows are published at most this often while the pass runs.
    uint64_t publishIntervalNanos = 33'000'000;
    // Threads reading: one reads each piece only after publishing the one before; more read
    // pieces ahead, which are still published in order.
    int threads = 1;
  };
  // The options of the decoded-text lens: reads on up to defaultScanThreads() threads.
  static Options lensOptions();

  EncodingAwareLineIndex(std::shared_ptr<DocumentByteReader> reader, DetectedEncoding encoding, int64_t bomLength,
                         std::shared_ptr<CallbackScheduler> scheduler = std::make_shared<MainQueueScheduler>());
  EncodingAwareLineIndex(std::shared_ptr<DocumentByteReader> reader, DetectedEncoding encoding, int64_t bomLength,
                         std::shared_ptr<CallbackScheduler> scheduler, Options options);

  // Schedules the pass on the queue, which the pass keeps alive until it ends. The pass holds the
  // index weakly until it begins and does nothing when the index is gone by then. There is one
  // pass per index: later calls do nothing.
  void build(const std::shared_ptr<SerialQueue>& queue);
  // Stops the pass at its next chunk; reports still on their way are dropped.
  void cancel();

  ProgressCallback onProgress() const;
  void setOnProgress(ProgressCallback callback);

  // RowSource. A row's range leaves out its line feed and a carriage return unit before it. The
  // last published row reaches to the end of the document, or to the scan frontier while the
  // pass still runs.
  int64_t rowCount() const override;
  ByteRange byteRange(int64_t row) const override;
  // Once the pass has ended: finished, stopped short or at the memory bound, or cancelled.
  bool isComplete() const override;
  // While the pass runs, the last row reaches only as far as the pass has read.
  int64_t fixedRowCount() const override;

  int64_t scanFrontier() const;
  bool isScanDone() const;
  // Set when the starts would take line indexes past their memory bound, or the pass could not get
  // the memory it asked for: the pass stopped there, with the rows before it
  // (LineStartBlocks::boundMessage, outOfMemoryMessage).
  std::optional<std::string> failureMessage() const;

  const std::shared_ptr<DocumentByteReader> reader;
  const int64_t bomLength;
  // Code-unit width in bytes.
  const int64_t stride;
  const Bytes lineFeedUnit;

 private:
  void scan();
  // Ends a pass that could not get its memory, with the rows it published, and says so.
  void stopForMemory();
  bool isCancelled() const;
  // Moves the starts found since the last publication into the published list; false, once the
  // memory bound refused some of them, with the failure set. The pass's last publication says so.
  bool publish(std::vector<int64_t>& found, int64_t frontier, bool finished, bool last = false);

  const std::shared_ptr<CallbackScheduler> scheduler_;
  const Options options_;
  Bytes carriageReturnUnit_;

  mutable std::mutex lock_;
  LineStartBlocks starts_;
  int64_t scanFrontier_ = 0;
  bool scanDone_ = false;
  // The pass has published all it will: finished, or stopped by a read that returned nothing.
  bool ended_ = false;
  std::optional<std::string> failure_;
  bool cancelled_ = false;
  bool built_ = false;
  ProgressCallback onProgress_;
};

}  // namespace quarn
