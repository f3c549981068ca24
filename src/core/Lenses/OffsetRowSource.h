#pragma once
// The rows of another source without its first one: the records of a table below its header.
#include <algorithm>
#include <memory>

#include "Rendering/RowSource.h"

namespace quarn {

class OffsetRowSource final : public RowSource {
 public:
  explicit OffsetRowSource(std::shared_ptr<RowSource> base) : base(std::move(base)) {}

  int64_t rowCount() const override { return std::max<int64_t>(base->rowCount() - offset, 0); }
  bool isComplete() const override { return base->isComplete(); }
  ByteRange byteRange(int64_t row) const override {
    return row < 0 || row >= rowCount() ? ByteRange{0, 0} : base->byteRange(row + offset);
  }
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
    return row < 0 ? ByteRange{0, 0} : base->byteRange(row + OffsetRowSource::offset);
  }
  void byteRanges(int64_t first, std::span<ByteRange> out) const override {
    base->byteRanges(first + OffsetRowSource::offset, out);
  }
  std::shared_ptr<RowSource> snapshot(std::shared_ptr<DocumentByteReader> reader) override {
    return std::make_shared<OffsetRowSource>(base->snapshot(std::move(reader)));
  }
  Published waitForRows(int64_t known, std::chrono::milliseconds wait) const override {
    Published published = base->waitForRows(known + OffsetRowSource::offset, wait);
    published.rows = std::max<int64_t>(published.rows - OffsetRowSource::offset, 0);
    return published;
  }

  const std::shared_ptr<GrowingRowSource> base;
};

inline std::shared_ptr<GrowingRowSource> OffsetRowSource::growingSnapshot() {
  auto rows = base->growingSnapshot();
  return rows ? std::make_shared<OffsetGrowingRowSource>(std::move(rows)) : nullptr;
}

}  // namespace quarn
