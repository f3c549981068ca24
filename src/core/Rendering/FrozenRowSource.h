#pragma once
// A row source whose rows never change: a count fixed at creation and a function from a row to its
// byte range. Snapshots of growing sources are made of it, so a query reads fixed rows on its own
// thread while the live source goes on growing.
#include <cstdint>
#include <functional>
#include <memory>

#include "Rendering/RowSource.h"

namespace quarn {

class FrozenRowSource final : public RowSource, public std::enable_shared_from_this<FrozenRowSource> {
 public:
  using RangeFunction = std::function<ByteRange(int64_t row)>;
  // The ranges of consecutive rows, one per element of the span (0..<0 outside the rows).
  using RangesFunction = std::function<void(int64_t first, std::span<ByteRange> out)>;

  // The functions may be called from any thread; the first is asked only for rows in
  // [0, rowCount). The second, when given, serves a pass over many rows at once.
  FrozenRowSource(int64_t rowCount, RangeFunction range, RangesFunction ranges = nullptr)
      : rowCount_(rowCount), range_(std::move(range)), ranges_(std::move(ranges)) {}

  int64_t rowCount() const override { return rowCount_; }
  ByteRange byteRange(int64_t row) const override {
    return row >= 0 && row < rowCount_ ? range_(row) : ByteRange{0, 0};
  }
  void byteRanges(int64_t first, std::span<ByteRange> out) const override {
    if (ranges_) return ranges_(first, out);
    RowSource::byteRanges(first, out);
  }
  // Already fixed: the source itself, whatever the reader.
  std::shared_ptr<RowSource> snapshot(std::shared_ptr<DocumentByteReader>) override { return shared_from_this(); }

 private:
  const int64_t rowCount_;
  const RangeFunction range_;
  const RangesFunction ranges_;
};

}  // namespace quarn
