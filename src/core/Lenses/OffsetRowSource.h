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
  // The same rows of the base's snapshot; the base's error passes through.
  std::shared_ptr<RowSource> snapshot(std::shared_ptr<DocumentByteReader> reader) override {
    return std::make_shared<OffsetRowSource>(base->snapshot(std::move(reader)));
  }

  const std::shared_ptr<RowSource> base;
  static constexpr int64_t offset = 1;
};

}  // namespace quarn
