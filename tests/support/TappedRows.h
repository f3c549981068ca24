/*
 * Wraps a row source and forwards each call to it, changing only tapRecords, which slips a
 * recording tap between the index's pass and the query's own tap. What that tap sees lands in a
 * Watch shared with the test.
 */
#pragma once
// The growing rows of a record index, watching what its pass hands a query's tap: how many
// stretches came already parsed, and whether the tap had closed by the time the index ended.
#include <atomic>
#include <memory>

#include "Rendering/RowSource.h"

namespace quarn::test {

class TappedRows final : public GrowingRowSource {
 public:
  // Atomic because the pass may report from a different thread than the one on which the test
  // reads.
  struct Watch {
    std::atomic<int> scannedStretches{0};
    std::atomic<bool> closedAtEnd{false};
  };

  explicit TappedRows(std::shared_ptr<GrowingRowSource> base) : base_(std::move(base)) {}
  int64_t rowCount() const override { return base_->rowCount(); }
  bool isComplete() const override { return base_->isComplete(); }
  ByteRange byteRange(int64_t row) const override { return base_->byteRange(row); }
  void byteRanges(int64_t first, std::span<ByteRange> out) const override { base_->byteRanges(first, out); }
  Published waitForRows(int64_t known, std::chrono::milliseconds wait) const override {
    return base_->waitForRows(known, wait);
  }
  bool tapRecords(std::shared_ptr<RecordTap> tap) override {
    return base_->tapRecords(std::make_shared<Watched>(std::move(tap), watch));
  }

  // Shared ownership lets a tap still held by the base keep recording after this wrapper is gone.
  const std::shared_ptr<Watch> watch = std::make_shared<Watch>();

 private:
  class Watched final : public RecordTap {
   public:
    Watched(std::shared_ptr<RecordTap> tap, std::shared_ptr<Watch> watch)
        : tap_(std::move(tap)), watch_(std::move(watch)) {}
    std::unique_ptr<Scanned> scan(int64_t base, std::span<const uint8_t> bytes,
                                  std::span<const ByteRange> records, const Marks& marks) override {
      return tap_->scan(base, bytes, records, marks);
    }
    void take(int64_t firstRow, std::vector<ByteRange> unscanned, std::unique_ptr<Scanned> made) override {
      // Counted before the move below, which leaves made empty. A null made means the stretch was
      // not parsed ahead and is not counted.
      if (made) ++watch_->scannedStretches;
      tap_->take(firstRow, std::move(unscanned), std::move(made));
    }
    void end(std::optional<std::string> failure) override {
      // Read before end() is forwarded, so the value shows whether the tap had closed beforehand
      // rather than as a result of ending. It stays false if the pass never ends.
      watch_->closedAtEnd = tap_->isClosed();
      tap_->end(std::move(failure));
    }
    bool isClosed() const override { return tap_->isClosed(); }

   private:
    const std::shared_ptr<RecordTap> tap_;
    const std::shared_ptr<Watch> watch_;
  };
  const std::shared_ptr<GrowingRowSource> base_;
};

}  // namespace quarn::test
