#include "Model/LineStartBlocks.h"

#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/Dispatch.h"

namespace quarn {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

// Blocks after the first belong to big documents: fault them in with one call. The first block is
// touched page by page, so a small document costs only what it uses. No huge pages: finding them
// (compacting memory, and on a virtual machine the host backing them anew) made the first big
// document opened several times slower to index than the small pages the scan writes in order.
void* allocateBlock(size_t bytes, bool big) {
  void* memory = std::aligned_alloc(kHugePage, bytes);
  if (!memory) throw std::bad_alloc();
  if (big) {
#ifdef MADV_POPULATE_WRITE
    ::madvise(memory, bytes, MADV_POPULATE_WRITE);
#else
    ::madvise(memory, bytes, 23);  // MADV_POPULATE_WRITE, Linux 5.14; older kernels ignore it
#endif
  }
  return memory;
}

constexpr size_t kNarrowBlockBytes = LineStartBlocks::kBlockSize * sizeof(uint32_t);

// Big blocks given up (a document closed, an index dropped), kept for the next big store: fresh
// memory costs the kernel's zeroing, and on a virtual machine often the host's work too, which can
// take longer than filling the block. The kernel may take a waiting
// block back when it needs the memory (MADV_FREE); a block taken again is written before it is
// read, so whether it kept its bytes does not matter. At most kPooledBlocks wait.
class BlockPool {
 public:
  static constexpr size_t kPooledBlocks = 128;

  // A block of kNarrowBlockBytes, or null when none waits.
  void* take() {
    std::lock_guard lock(mutex_);
    if (blocks_.empty()) return nullptr;
    void* block = blocks_.back();
    blocks_.pop_back();
    return block;
  }
  // False when the pool is full: the caller frees the block.
  bool give(void* block) {
#ifdef MADV_FREE
    ::madvise(block, kNarrowBlockBytes, MADV_FREE);
#endif
    std::lock_guard lock(mutex_);
    if (blocks_.size() >= kPooledBlocks) return false;
    blocks_.push_back(block);
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<void*> blocks_;
};

// Never destroyed: threads may give blocks back while the process exits.
BlockPool& blockPool() {
  static auto* pool = new BlockPool;
  return *pool;
}

// A big narrow block, faulted in: one given up before when there is one, else fresh memory.
void* allocateBigNarrowBlock() {
  if (void* block = blockPool().take()) {
    // Pages the kernel took back meanwhile come back now, as a fresh block's would.
#ifdef MADV_POPULATE_WRITE
    ::madvise(block, kNarrowBlockBytes, MADV_POPULATE_WRITE);
#else
    ::madvise(block, kNarrowBlockBytes, 23);
#endif
    return block;
  }
  return allocateBlock(kNarrowBlockBytes, true);
}

void releaseBigNarrowBlock(void* block) {
  if (block && !blockPool().give(block)) std::free(block);
}

}  // namespace

// The next block of a growing store, allocated and faulted in on the global pool.
struct LineStartBlocks::Spare {
  std::mutex mutex;
  std::condition_variable ready;
  void* memory = nullptr;
  bool done = false;
  bool abandoned = false;
};

LineStartBlocks::LineStartBlocks(Continuing continuing)
    : preparation_(continuing.from.preparation_),
      blocks_(continuing.from.blocks_),
      samples_(continuing.from.samples_),
      count_(continuing.from.count_) {}

LineStartBlocks::~LineStartBlocks() { clear(); }

uint32_t* LineStartBlocks::takeSpareBlock() {
  void* memory = nullptr;
  bool taken = !spare_;
  if (spare_) {
    std::unique_lock lock(spare_->mutex);
    if (preparation_ == Preparation::waitForPrepared) spare_->ready.wait(lock, [&] { return spare_->done; });
    if (spare_->done) {
      memory = spare_->memory;
      spare_->memory = nullptr;
      taken = true;
    }
  }
  if (!memory) memory = allocateBigNarrowBlock();
  // A block still being prepared is for the next one.
  if (!taken) return static_cast<uint32_t*>(memory);
  spare_ = std::make_shared<Spare>();
  GlobalQueue::async([spare = spare_] {
    void* next = nullptr;
    try {
      next = allocateBigNarrowBlock();
    } catch (const std::bad_alloc&) {
    }
    std::lock_guard lock(spare->mutex);
    if (spare->abandoned) {
      releaseBigNarrowBlock(next);
      next = nullptr;
    }
    spare->memory = next;
    spare->done = true;
    spare->ready.notify_all();
  });
  return static_cast<uint32_t*>(memory);
}

void LineStartBlocks::clear() {
  if (spare_) {
    std::lock_guard lock(spare_->mutex);
    releaseBigNarrowBlock(spare_->memory);
    spare_->memory = nullptr;
    spare_->abandoned = true;
    spare_.reset();
  }
  blocks_.clear();
  samples_.clear();
  count_ = 0;
}

void LineStartBlocks::addBlock(int64_t base) {
  Block block;
  block.base = base;
  if (blocks_.empty()) {
    block.narrow = static_cast<uint32_t*>(allocateBlock(kNarrowBlockBytes, false));
    block.memory = std::shared_ptr<void>(block.narrow, std::free);
  } else {
    block.narrow = takeSpareBlock();
    block.memory = std::shared_ptr<void>(block.narrow, releaseBigNarrowBlock);
  }
  blocks_.push_back(std::move(block));
}

void LineStartBlocks::widen(Block& block, size_t used) {
  auto* wide = static_cast<int64_t*>(allocateBlock(kBlockSize * sizeof(int64_t), false));
  for (size_t i = 0; i < used; ++i) wide[i] = block.base + int64_t(block.narrow[i]);
  // The narrow block goes once no other store shares it.
  block.narrow = nullptr;
  block.wide = wide;
  block.memory = std::shared_ptr<void>(wide, std::free);
}

void LineStartBlocks::append(std::span<const int64_t> starts) {
  constexpr size_t stride = size_t(1) << kSampleShift;
  for (size_t next = (count_ + stride - 1) & ~(stride - 1); next < count_ + starts.size(); next += stride) {
    samples_.push_back(starts[next - count_]);
  }
  while (!starts.empty()) {
    size_t slot = count_ & (kBlockSize - 1);
    if (slot == 0) addBlock(starts.front());
    Block& block = blocks_.back();
    size_t n = std::min(starts.size(), kBlockSize - slot);
    if (!block.wide) {
      uint32_t* out = block.narrow + slot;
      size_t i = 0;
      // Starts ascend: when the first and the last fit, all do, and the loop needs no test.
      if (uint64_t(starts[0] - block.base) <= UINT32_MAX && uint64_t(starts[n - 1] - block.base) <= UINT32_MAX) {
        for (; i < n; ++i) out[i] = uint32_t(starts[i] - block.base);
      }
      for (; i < n; ++i) {
        uint64_t delta = uint64_t(starts[i] - block.base);
        if (delta > UINT32_MAX) break;
        out[i] = uint32_t(delta);
      }
      if (i < n) widen(block, slot + i);
      count_ += i;
      slot += i;
      starts = starts.subspan(i);
      n -= i;
    }
    if (n > 0) {
      std::memcpy(block.wide + slot, starts.data(), n * sizeof(int64_t));
      count_ += n;
      starts = starts.subspan(n);
    }
  }
}

void LineStartBlocks::resetTo(int64_t first) {
  clear();
  push_back(first);
}

size_t LineStartBlocks::upperBound(int64_t value, size_t lo, size_t hi) const {
  if (hi <= lo) return hi;
  constexpr size_t stride = size_t(1) << kSampleShift;
  if (hi - lo > 2 * stride) {
    // The global answer lies after the last sample not above the value and at or before the next.
    size_t s = size_t(std::upper_bound(samples_.begin(), samples_.end(), value) - samples_.begin());
    size_t windowLo = s == 0 ? 0 : ((s - 1) << kSampleShift) + 1;
    size_t windowHi = s < samples_.size() ? s << kSampleShift : count_;
    if (windowHi <= lo) return lo;
    if (windowLo >= hi) return hi;
    lo = std::max(lo, windowLo);
    hi = std::min(hi, windowHi);
  }
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if ((*this)[mid] > value) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

size_t LineStartBlocks::allocatedBytes() const {
  size_t bytes = 0;
  for (const Block& block : blocks_) bytes += kBlockSize * (block.wide ? sizeof(int64_t) : sizeof(uint32_t));
  return bytes;
}

}  // namespace quarn
