/*
 * Shifts row numbers by one between a caller and a base source: numbers going in are raised,
 * counts coming out are lowered and stop at 0. The fixed and the growing wrapper do the same sum,
 * and their snapshots are wrapped again so that the shift survives. Records tapped from a growing
 * base pass through an inner tap that renumbers them and drops the header.
 */
#pragma once
// The rows of another source without its first one: the records of a table below its header.
#include <algorithm>
#include <memory>

#include "Rendering/RowSource.h"

namespace quarn {

// Keeps no rows of its own: each answer is worked out from the base at the time of the call, so it
// follows a base that still grows.
class OffsetRowSource final : public RowSource {
 public:
  explicit OffsetRowSource(std::shared_ptr<RowSource> base) : base(std::move(base)) {}

  // A base of 5 rows gives 4; an empty base would give -1 and is held at 0.
  int64_t rowCount() const override { return std::max<int64_t>(base->rowCount() - offset, 0); }
  int64_t fixedRowCount() const override { return std::max<int64_t>(base->fixedRowCount() - offset, 0); }
  bool isComplete() const override { return base->isComplete(); }
  ByteRange byteRange(int64_t row) const override {
    // The lower bound matters as much as the upper: row -1 would otherwise become the base's row
    // 0, the header.
    return row < 0 || row >= rowCount() ? ByteRange{0, 0} : base->byteRange(row + offset);
  }
  // Only the starting row moves. With first = 0, out[0] receives the range of the base's row 1.
  void byteRanges(int64_t first, std::span<ByteRange> out) const override { base->byteRanges(first + offset, out); }
  // The same rows of the base's snapshot; the base's error passes through.
  std::shared_ptr<RowSource> snapshot(std::shared_ptr<DocumentByteReader> reader) override {
    return std::make_shared<OffsetRowSource>(base->snapshot(std::move(reader)));
  }
  std::shared_ptr<GrowingRowSource> growingSnapshot() override;

  const std::shared_ptr<RowSource> base;
  static constexpr int64_t offset = 1;
};

// The growing rows of a base without its first row.
class OffsetGrowingRowSource final : public GrowingRowSource {
 public:
  explicit OffsetGrowingRowSource(std::shared_ptr<GrowingRowSource> base) : base(std::move(base)) {}

  int64_t rowCount() const override { return std::max<int64_t>(base->rowCount() - OffsetRowSource::offset, 0); }
  bool isComplete() const override { return base->isComplete(); }
  ByteRange byteRange(int64_t row) const override {
    // Catches only negative rows, which would reach the header; a row past the end is left for the
    // base to answer.
    return row < 0 ? ByteRange{0, 0} : base->byteRange(row + OffsetRowSource::offset);
  }
  void byteRanges(int64_t first, std::span<ByteRange> out) const override {
    base->byteRanges(first + OffsetRowSource::offset, out);
  }
  std::shared_ptr<RowSource> snapshot(std::shared_ptr<DocumentByteReader> reader) override {
    // The base's snapshot still contains its first row, so it needs the same shift again.
    return std::make_shared<OffsetRowSource>(base->snapshot(std::move(reader)));
  }
  Published waitForRows(int64_t known, std::chrono::milliseconds wait) const override {
    // The wait is stated in the base's numbering. A caller that knows 4 rows here knows 5 of the
    // base's; if the base then publishes 7, the caller is told 6.
    Published published = base->waitForRows(known + OffsetRowSource::offset, wait);
    published.rows = std::max<int64_t>(published.rows - OffsetRowSource::offset, 0);
    return published;
  }
  bool tapRecords(std::shared_ptr<RecordTap> tap) override {
    return base->tapRecords(std::make_shared<Tap>(std::move(tap)));
  }

  const std::shared_ptr<GrowingRowSource> base;

 private:
  // The base's records renumbered; the first one (the header), always the first unscanned record
  // of its stretch, is left out.
  class Tap final : public RecordTap {
   public:
    explicit Tap(std::shared_ptr<RecordTap> tap) : tap_(std::move(tap)) {}
    std::unique_ptr<Scanned> scan(int64_t base, std::span<const uint8_t> bytes,
                                  std::span<const ByteRange> records, const Marks& marks) override {
      return tap_->scan(base, bytes, records, marks);
    }
    void take(int64_t firstRow, std::vector<ByteRange> unscanned, std::unique_ptr<Scanned> scanned) override {
      // A first stretch starting at base row 0 with the header and two records arrives as -1 and
      // leaves as row 0 with two records. A later stretch starting at base row 5 is passed on as
      // row 4 with nothing removed.
      firstRow -= OffsetRowSource::offset;
      if (firstRow < 0 && !unscanned.empty()) {
        unscanned.erase(unscanned.begin());
        firstRow = 0;
      }
      tap_->take(firstRow, std::move(unscanned), std::move(scanned));
    }
    void end(std::optional<std::string> failure) override { tap_->end(std::move(failure)); }
    bool isClosed() const override { return tap_->isClosed(); }

   private:
    const std::shared_ptr<RecordTap> tap_;
  };
};

// Defined after both classes because it creates the growing wrapper. A base that offers no growing
// rows gives a null pointer, which callers must check.
inline std::shared_ptr<GrowingRowSource> OffsetRowSource::growingSnapshot() {
  auto rows = base->growingSnapshot();
  return rows ? std::make_shared<OffsetGrowingRowSource>(std::move(rows)) : nullptr;
}

}  // namespace quarn
