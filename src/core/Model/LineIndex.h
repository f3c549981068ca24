#pragma once
// Start offsets of the lines of a document's original content, built once in the background
// while the user already reads. Queries answer from whatever part exists; reports tell the owner
// how many lines are known and whether the index finished or failed. Only line feeds count; a
// carriage return before one belongs to the line's text. Costs about 2 bytes a line
// (LineStartBlocks); an index that would take line indexes past half of the physical memory, or
// that cannot get the memory it asks for, fails with a message, keeping the lines it found, and its
// document is still read by offset.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "Model/ByteRange.h"
#include "Model/CallbackScheduler.h"
#include "Model/ContentProvider.h"
#include "Model/LineStartBlocks.h"

namespace quarn {

// A digest of the last bytes of indexed content: [end − length, end). Content that kept these
// bytes and grew past `end` can be indexed on from `end`.
struct TailDigest {
  static constexpr int64_t kLength = 65'536;

  int64_t end = 0;
  int64_t length = 0;
  uint64_t hash = 0;

  // The digest of the bytes, which end at `end`.
  static TailDigest of(std::span<const uint8_t> bytes, int64_t end);
  friend bool operator==(const TailDigest&, const TailDigest&) = default;
};

// Through which a builder feeds an index; called on the builder's thread.
class LineIndexSink {
 public:
  virtual ~LineIndexSink() = default;
  virtual bool isCancelled() = 0;
  // Cancelled, or failed: nothing more is taken, and a builder may stop.
  virtual bool isStopped() { return isCancelled(); }
  virtual void begin(int64_t firstLineStart) = 0;
  virtual void append(std::span<const int64_t> lineStarts) = 0;
  // The same as append() of from + each distance, for a sink that takes them without widening.
  virtual void append(int64_t from, std::span<const uint32_t> distances);
  virtual void finish() = 0;
  virtual void fail(const std::string& message) = 0;
  virtual void publishProgress() = 0;
  // The digest of the content's last bytes, before finish().
  virtual void noteTail(const TailDigest& tail) {}
};

class LineIndexBuilder {
 public:
  virtual ~LineIndexBuilder() = default;
  // May return before the build is complete (a host delivers later); holds the sink weakly.
  virtual void build(const std::shared_ptr<LineIndexSink>& into) = 0;
};

class LineIndex final : public LineIndexSink, public std::enable_shared_from_this<LineIndex> {
 public:
  struct Progress {
    int64_t lineCount = 0;
    bool finished = false;
    // The build stopped with an error; failureMessage() has its text. No report follows.
    bool failed = false;
  };
  using ProgressCallback = std::function<void(const Progress&)>;

  // A host-indexing provider gets a host builder, a paged one a scan in chunks of its pages (as
  // many at once as it reads), any other a local scan in chunks of chunkSize.
  static std::shared_ptr<LineIndex> make(std::shared_ptr<ContentProvider> provider, int64_t chunkSize,
                                         std::shared_ptr<CallbackScheduler> scheduler, ProgressCallback progress);
  static std::shared_ptr<LineIndex> make(std::shared_ptr<ContentProvider> provider,
                                         std::shared_ptr<LineIndexBuilder> builder,
                                         std::shared_ptr<CallbackScheduler> scheduler, ProgressCallback progress);
  // An index of `grown`, content that holds what this finished index covered and more after it:
  // it starts with this index's line starts (shared, not copied) and scans only the bytes past
  // the old end. Nothing unless this index finished with a digest of its last bytes, `grown` is
  // longer and holds the same bytes there (read once: at most TailDigest::kLength bytes), and
  // this index was never continued before. Not started.
  std::shared_ptr<LineIndex> continuing(std::shared_ptr<ContentProvider> grown, int64_t chunkSize,
                                        std::shared_ptr<CallbackScheduler> scheduler, ProgressCallback progress);

  // Submits the build to the global pool once; does nothing after cancel().
  void start();
  // Stops the builder at its next check and drops reports not yet delivered.
  void cancel();

  // The count, finished and failed as one report would tell them now.
  Progress progress() const;
  int64_t lineCount() const;
  int64_t displayLineCount() const;
  bool isFinished() const;
  bool isFailed() const;
  std::optional<std::string> failureMessage() const;
  int64_t newlineCount() const;
  std::optional<int64_t> lineStart(int64_t line) const;
  // The line's bytes without its line feed.
  std::optional<ByteRange> textByteRange(int64_t line) const;
  // Offset of the line feed ending the line; answers for the last line of content ending in one.
  std::optional<int64_t> newlineOffset(int64_t line) const;
  // Line feeds at offsets below the offset.
  int64_t newlines(int64_t before) const;
  // Line feeds at offsets inside the range, counted under one hold of the lock.
  int64_t newlinesIn(ByteRange range) const;
  size_t memoryBytes() const;
  // Where the scan of the content began: after the byte-order mark, or the old end for an index
  // that continues another.
  int64_t scanStart() const;
  // The digest of the last bytes, once a local scan has finished.
  std::optional<TailDigest> tailDigest() const;

  const std::shared_ptr<ContentProvider>& provider() const { return provider_; }

  // LineIndexSink
  bool isCancelled() override;
  bool isStopped() override;
  void begin(int64_t firstLineStart) override;
  void append(std::span<const int64_t> lineStarts) override;
  void append(int64_t from, std::span<const uint32_t> distances) override;
  void finish() override;
  void fail(const std::string& message) override;
  void publishProgress() override;
  void noteTail(const TailDigest& tail) override;

  LineIndex(std::shared_ptr<ContentProvider> provider, std::shared_ptr<LineIndexBuilder> builder,
            std::shared_ptr<CallbackScheduler> scheduler, ProgressCallback progress);
  // Continues `from`'s line starts (see continuing()).
  LineIndex(std::shared_ptr<ContentProvider> provider, std::shared_ptr<LineIndexBuilder> builder,
            std::shared_ptr<CallbackScheduler> scheduler, ProgressCallback progress, const LineIndex& from);

 private:
  int64_t lineCountLocked() const;
  bool acceptsInputLocked() const { return !cancelled_ && !finished_ && !failure_; }
  // Runs `store` (which puts starts into lineStarts_ and says whether they fitted) under the lock
  // while the index takes input, and fails the index when the store's memory bound refused them.
  template <class Store>
  void take(const Store& store);

  const std::shared_ptr<ContentProvider> provider_;
  const std::shared_ptr<LineIndexBuilder> builder_;
  const std::shared_ptr<CallbackScheduler> scheduler_;
  const ProgressCallback progress_;

  mutable std::mutex lock_;
  LineStartBlocks lineStarts_;
  bool finished_ = false;
  std::optional<std::string> failure_;
  bool cancelled_ = false;
  bool hasStarted_ = false;
  bool continued_ = false;
  int64_t generation_ = 0;
  int64_t scanStart_ = 0;
  std::optional<TailDigest> tail_;
};

}  // namespace quarn
