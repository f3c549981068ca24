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

  // The function is asked only for rows in [0, rowCount) and may be called from any thread.
  FrozenRowSource(int64_t rowCount, RangeFunction range) : rowCount_(rowCount), range_(std::move(range)) {}

  int64_t rowCount() const override { return rowCount_; }
  ByteRange byteRange(int64_t row) const override {
    return row >= 0 && row < rowCount_ ? range_(row) : ByteRange{0, 0};
  }
  // Already fixed: the source itself, whatever the reader.
  std::shared_ptr<RowSource> snapshot(std::shared_ptr<DocumentByteReader>) override { return shared_from_this(); }

 private:
  const int64_t rowCount_;
  const RangeFunction range_;
};

}  // namespace quarn
