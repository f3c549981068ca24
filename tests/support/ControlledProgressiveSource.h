#pragma once
// A progressive byte source whose pending ranges the test sets, recording what views ask and warm.
#include <algorithm>
#include <functional>
#include <vector>

#include "Model/ByteRange.h"
#include "Model/ProgressiveByteSource.h"

namespace quarn::test {

class ControlledProgressiveSource final : public ProgressiveByteSource {
 public:
  // The parts of `pending` inside the range asked about, in the order they were set.
  std::vector<ByteRange> pendingRanges(ByteRange in) override {
    asked.push_back(in);
    std::vector<ByteRange> inside;
    for (const ByteRange& range : pending) {
      ByteRange clipped{std::max(range.lower, in.lower), std::min(range.upper, in.upper)};
      if (!clipped.isEmpty()) inside.push_back(clipped);
    }
    return inside;
  }
  void warm(ByteRange range) override { warmed.push_back(range); }
  std::function<void()> onReady() const override { return ready; }
  void setOnReady(std::function<void()> callback) override { ready = std::move(callback); }

  std::vector<ByteRange> pending;
  std::vector<ByteRange> asked;
  std::vector<ByteRange> warmed;
  std::function<void()> ready;
};

}  // namespace quarn::test
