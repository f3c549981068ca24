#include "support/TestProviders.h"

#include <algorithm>
#include <cstring>

namespace quarn::test {

// Both ends are clamped to the data: of ten bytes, 8 to 20 gives the last two. The script runs
// outside the lock, so it may call reads().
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
    // Taken out under the lock and run without it, so a callback may schedule another, which waits
    // for the next runAll.
    batch.swap(queued_);
  }
  for (auto& callback : batch) callback();
}

int64_t ProviderByteReader::read(int64_t from, std::span<uint8_t> into) {
  if (from < 0) return 0;
  return int64_t(provider_->read(uint64_t(from), into));
}

int64_t ScriptedReader::read(int64_t from, std::span<uint8_t> into) {
  int64_t limit = maxRead_;
  if (hook_) {
    if (auto shorter = hook_(from)) limit = std::min(limit, *shorter);
  }
  if (from < 0 || from >= int64_t(data_.size())) return 0;
  int64_t n = std::min({int64_t(data_.size()) - from, int64_t(into.size()), limit});
  // A hook that returns 0 or less ends up here.
  if (n <= 0) return 0;
  std::memcpy(into.data(), data_.data() + from, size_t(n));
  return n;
}

int64_t StretchableReader::read(int64_t from, std::span<uint8_t> into) {
  // With the text "ab" and a count of 5, a read at 1 into eight bytes gives four: the "b" and
  // three spaces.
  const int64_t n = std::clamp<int64_t>(count - from, 0, int64_t(into.size()));
  for (int64_t i = 0; i < n; ++i)
    into[size_t(i)] = from + i < int64_t(text.size()) ? uint8_t(text[size_t(from + i)]) : uint8_t(' ');
  return n;
}

}  // namespace quarn::test
