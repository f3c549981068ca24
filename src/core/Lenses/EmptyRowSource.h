#pragma once
// A table with no rows: what the row lenses show for content they cannot show.
#include <memory>

#include "Rendering/RowSource.h"

namespace quarn {

class EmptyRowSource final : public RowSource, public std::enable_shared_from_this<EmptyRowSource> {
 public:
  int64_t rowCount() const override { return 0; }
  ByteRange byteRange(int64_t) const override { return {0, 0}; }
  std::shared_ptr<RowSource> snapshot(std::shared_ptr<DocumentByteReader>) override { return shared_from_this(); }
};

}  // namespace quarn
