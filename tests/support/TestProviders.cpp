#include "support/TestProviders.h"

#include <algorithm>

namespace quarn::test {

Bytes ScriptedProvider::bytes(UByteRange in) {
  {
    std::lock_guard lock(mutex_);
    ++reads_;
  }
  uint64_t lo = std::min<uint64_t>(in.lower, data_.size());
  uint64_t hi = std::min<uint64_t>(in.upper, data_.size());
  Bytes honest = in.lower < hi ? Bytes(data_.begin() + ptrdiff_t(lo), data_.begin() + ptrdiff_t(hi)) : Bytes{};
  return script_ ? script_(in, std::move(honest)) : honest;
}

int ScriptedProvider::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

void ManualScheduler::schedule(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  queued_.push_back(std::move(callback));
}

size_t ManualScheduler::pending() const {
  std::lock_guard lock(mutex_);
  return queued_.size();
}

void ManualScheduler::runAll() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queued_);
  }
  for (auto& callback : batch) callback();
}

}  // namespace quarn::test
