#include "Model/LineStartBlocks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "Model/LineSteps.h"
#include "platform/Dispatch.h"
#include "platform/PhysicalMemory.h"

namespace quarn {

namespace {

constexpr size_t kPage = 4096;
constexpr uint64_t kLongestStep = UINT16_MAX;

void populate(void* memory, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  ::madvise(memory, bytes, MADV_POPULATE_WRITE);
#else
  ::madvise(memory, bytes, 23);  // MADV_POPULATE_WRITE, Linux 5.14; older kernels ignore it
#endif
}

// Blocks after the first belong to big documents: fault them in with one call. The first block is
// touched page by page, so a small document costs only what it uses. No huge pages: finding them
// (compacting memory, and on a virtual machine the host backing them anew) made the first big
// document opened several times slower to index than the small pages the scan writes in order.
void* allocateBlock(size_t bytes, bool big) {
  void* memory = std::aligned_alloc(kPage, (bytes + kPage - 1) / kPage * kPage);
  if (!memory) throw std::bad_alloc();
  if (big) populate(memory, bytes);
  return memory;
}

constexpr LineStartBlocks::Layout kDefaultLayout{};
// Checkpoints, then steps.
constexpr size_t kDefaultBlockBytes =
    (size_t(4) << (kDefaultLayout.blockShift - kDefaultLayout.groupShift)) + (size_t(2) << kDefaultLayout.blockShift);

// Big blocks given up (a document closed, an index dropped), kept for the next big store: fresh
// memory costs the kernel's zeroing, and on a virtual machine often the host's work too, which can
// take longer than filling the block. The kernel may take a waiting block back when it needs the
// memory (MADV_FREE); a block taken again is written before it is read, so whether it kept its
// bytes does not matter. At most kPooledBlocks wait.
class BlockPool {
 public:
  static constexpr size_t kPooledBlocks = 128;

  // A block of kDefaultBlockBytes, or null when none waits.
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
    ::madvise(block, kDefaultBlockBytes, MADV_FREE);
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

// A big block, faulted in: one given up before when there is one, else fresh memory.
void* allocateBigBlock() {
  if (void* block = blockPool().take()) {
    // Pages the kernel took back meanwhile come back now, as a fresh block's would.
    populate(block, kDefaultBlockBytes);
    return block;
  }
  return allocateBlock(kDefaultBlockBytes, true);
}

void releaseBigBlock(void* block) {
  if (block && !blockPool().give(block)) std::free(block);
}

// The bytes the blocks of every store hold, against the bound (0: half of the physical memory).
std::atomic<size_t> heldBytes{0};
std::atomic<size_t> boundForTesting{0};

bool reserve(size_t bytes) {
  const size_t bound = LineStartBlocks::memoryBound();
  size_t held = heldBytes.load(std::memory_order_relaxed);
  do {
    if (held + bytes > bound) return false;
  } while (!heldBytes.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  return true;
}

void unreserve(size_t bytes) { heldBytes.fetch_sub(bytes, std::memory_order_relaxed); }

// "11.7 GB", "3.0 MB": binary units, one decimal, whatever the locale.
std::string sizeText(size_t bytes) {
  const bool giga = bytes >= (size_t(1) << 30);
  const unsigned shift = giga ? 30 : 20;
  const uint64_t tenths = (uint64_t(bytes) * 10 + (uint64_t(1) << (shift - 1))) >> shift;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + (giga ? " GB" : " MB");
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

size_t LineStartBlocks::memoryBound() {
  if (size_t bound = boundForTesting.load(std::memory_order_relaxed)) return bound;
  const int64_t physical = physicalMemoryBytes();
  return physical > 0 ? size_t(physical) / 2 : SIZE_MAX;
}

void LineStartBlocks::setMemoryBoundForTesting(size_t bytes) { boundForTesting.store(bytes); }

std::string LineStartBlocks::boundMessage(const std::string& noun, int64_t count) {
  return "Indexing stopped after " + noun + " " + std::to_string(count) +
         ": line indexes would take more than half of this computer's memory (" + sizeText(memoryBound()) +
         "). Close other large documents and reopen this one, or read its bytes in the Hex lens.";
}

std::string LineStartBlocks::outOfMemoryMessage(const std::string& noun, int64_t count) {
  return "Indexing stopped after " + noun + " " + std::to_string(count) +
         ": there was not enough memory for more. Close other large documents and reopen this one, or read its "
         "bytes in the Hex lens.";
}

LineStartBlocks::LineStartBlocks(Layout layout, Preparation preparation)
    : layout_{std::clamp(layout.blockShift, 1u, 24u), std::clamp(layout.groupShift, 0u, 12u)},
      preparation_(preparation) {
  layout_.groupShift = std::min(layout_.groupShift, layout_.blockShift);
}

LineStartBlocks::LineStartBlocks(Continuing continuing)
    : layout_(continuing.from.layout_),
      preparation_(continuing.from.preparation_),
      blocks_(continuing.from.blocks_),
      count_(continuing.from.count_),
      last_(continuing.from.last_) {}

LineStartBlocks::~LineStartBlocks() { clear(); }

bool LineStartBlocks::isDefaultLayout() const {
  return layout_.blockShift == kDefaultLayout.blockShift && layout_.groupShift == kDefaultLayout.groupShift;
}

size_t LineStartBlocks::blockBytes() const { return groupsPerBlock() * sizeof(uint32_t) + blockLines() * sizeof(uint16_t); }

void* LineStartBlocks::takeSpareBlock() {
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
  if (!memory) memory = allocateBigBlock();
  // A block still being prepared is for the next one.
  if (!taken) return memory;
  spare_ = std::make_shared<Spare>();
  GlobalQueue::async([spare = spare_] {
    void* next = nullptr;
    try {
      next = allocateBigBlock();
    } catch (const std::bad_alloc&) {
    }
    std::lock_guard lock(spare->mutex);
    if (spare->abandoned) {
      releaseBigBlock(next);
      next = nullptr;
    }
    spare->memory = next;
    spare->done = true;
    spare->ready.notify_all();
  });
  return memory;
}

void LineStartBlocks::clear() {
  if (spare_) {
    std::lock_guard lock(spare_->mutex);
    releaseBigBlock(spare_->memory);
    spare_->memory = nullptr;
    spare_->abandoned = true;
    spare_.reset();
  }
  blocks_.clear();
  count_ = 0;
  last_ = 0;
}

bool LineStartBlocks::addBlock(int64_t base) {
  const size_t bytes = blockBytes();
  if (!reserve(bytes)) return false;
  Block block;
  block.base = base;
  void* memory;
  try {
    // Only blocks after the first of the usual size are prepared and pooled: small documents and
    // the tests' tiny layouts take what they use.
    const bool big = !blocks_.empty() && isDefaultLayout();
    memory = big ? takeSpareBlock() : allocateBlock(bytes, false);
    block.memory = big ? std::shared_ptr<void>(memory,
                                               [bytes](void* gone) {
                                                 releaseBigBlock(gone);
                                                 unreserve(bytes);
                                               })
                       : std::shared_ptr<void>(memory, [bytes](void* gone) {
                           std::free(gone);
                           unreserve(bytes);
                         });
  } catch (...) {
    unreserve(bytes);
    throw;
  }
  block.narrow = static_cast<uint32_t*>(memory);
  block.steps = reinterpret_cast<uint16_t*>(block.narrow + groupsPerBlock());
  blocks_.push_back(std::move(block));
  return true;
}

void LineStartBlocks::setCheckpoint(Block& block, size_t group, int64_t start) {
  const uint64_t distance = uint64_t(start - block.base);
  if (!block.wide && distance > UINT32_MAX) {
    // The block spans 4 GiB (lines longer than 64 KiB): its checkpoints become whole offsets. The
    // narrow ones stay for a store that shares the block.
    const size_t groups = groupsPerBlock();
    auto* wide = static_cast<int64_t*>(allocateBlock(groups * sizeof(int64_t), false));
    for (size_t g = 0; g < group; ++g) wide[g] = block.base + int64_t(block.narrow[g]);
    block.wide = wide;
    block.wideMemory = std::shared_ptr<void>(wide, std::free);
  }
  if (block.wide) {
    block.wide[group] = start;
  } else {
    block.narrow[group] = uint32_t(distance);
  }
}

template <class Start>
void LineStartBlocks::write(Block& block, size_t slot, size_t n, const Start& start) {
  const size_t groupMask = groupLines() - 1;
  int64_t previous = last_;
  for (size_t k = 0; k < n;) {
    const size_t at = slot + k;
    if ((at & groupMask) == 0) {
      previous = start(k);
      setCheckpoint(block, at >> layout_.groupShift, previous);
      block.steps[at] = 0;
      ++k;
      continue;
    }
    // The rest of this group: steps that fit 16 bits with one test each, the rare others escaped.
    const size_t end = std::min(n, k + (groupLines() - (at & groupMask)));
    for (; k < end; ++k) {
      const int64_t next = start(k);
      const uint64_t step = uint64_t(next - previous);
      if (step - 1 < kLongestStep) {
        block.steps[slot + k] = uint16_t(step);
      } else {
        block.steps[slot + k] = 0;
        block.escapes.push_back({uint32_t(slot + k), next - previous});
      }
      previous = next;
    }
  }
  last_ = previous;
}

LineStartBlocks::Mark LineStartBlocks::mark() const {
  return {blocks_.size(), blocks_.empty() ? 0 : blocks_.back().escapes.size(), last_};
}

void LineStartBlocks::rollBack(const Mark& mark) {
  while (blocks_.size() > mark.blocks) blocks_.pop_back();
  if (!blocks_.empty()) blocks_.back().escapes.resize(mark.escapes);
  last_ = mark.last;
}

bool LineStartBlocks::append(std::span<const int64_t> starts) {
  while (!starts.empty()) {
    const size_t slot = count_ & (blockLines() - 1);
    const Mark before = mark();
    size_t n = 0;
    try {
      if (slot == 0 && !addBlock(starts.front())) return false;
      n = std::min(starts.size(), blockLines() - slot);
      write(blocks_.back(), slot, n, [&](size_t k) { return starts[k]; });
    } catch (const std::bad_alloc&) {
      rollBack(before);
      throw;
    }
    count_ += n;
    starts = starts.subspan(n);
  }
  return true;
}

bool LineStartBlocks::append(int64_t from, std::span<const uint32_t> distances) {
  while (!distances.empty()) {
    const size_t slot = count_ & (blockLines() - 1);
    const Mark before = mark();
    size_t n = 0;
    try {
      if (slot == 0 && !addBlock(from + int64_t(distances.front()))) return false;
      n = std::min(distances.size(), blockLines() - slot);
      Block& block = blocks_.back();
      for (size_t k = 0; k < n;) {
        const size_t at = slot + k;
        uint16_t steps[64];
        // A whole group of 64 with a distance after it, the scan's usual case, at once.
        if (layout_.groupShift == 6 && (at & 63) == 0 && n - k > 64 &&
            LineSteps::narrow(distances.data() + k, steps)) {
          setCheckpoint(block, at >> 6, from + int64_t(distances[k]));
          block.steps[at] = 0;
          std::memcpy(block.steps + at + 1, steps, 63 * sizeof(uint16_t));
          last_ = from + int64_t(distances[k + 63]);
          k += 64;
          continue;
        }
        // Otherwise one by one, to the end of the group.
        const size_t end = std::min(n, k + groupLines() - (at & (groupLines() - 1)));
        write(block, at, end - k, [&, k](size_t j) { return from + int64_t(distances[k + j]); });
        k = end;
      }
    } catch (const std::bad_alloc&) {
      rollBack(before);
      throw;
    }
    count_ += n;
    distances = distances.subspan(n);
  }
  return true;
}

bool LineStartBlocks::resetTo(int64_t first) {
  clear();
  return push_back(first);
}

int64_t LineStartBlocks::stepsAfter(const Block& block, size_t first, size_t slot) const {
  // Groups of 64 are loaded whole (a block ends after its last group).
  int64_t sum = layout_.groupShift == 6 ? int64_t(LineSteps::sumOfGroup(block.steps + first, slot - first))
                                        : int64_t(LineSteps::sum(block.steps + first + 1, slot - first));
  if (!block.escapes.empty()) {
    auto escape = std::lower_bound(block.escapes.begin(), block.escapes.end(), first + 1,
                                   [](const Escape& e, size_t s) { return e.slot < s; });
    for (; escape != block.escapes.end() && escape->slot <= slot; ++escape) sum += escape->step;
  }
  return sum;
}

size_t LineStartBlocks::upperBound(int64_t value, size_t lo, size_t hi) const {
  if (hi <= lo) return hi;
  // The answer over the whole store, then kept inside the window: the starts ascend.
  auto after = std::upper_bound(blocks_.begin(), blocks_.end(), value,
                                [](int64_t v, const Block& block) { return v < block.base; });
  if (after == blocks_.begin()) return lo;
  const size_t b = size_t(after - blocks_.begin()) - 1;
  const Block& block = blocks_[b];
  const size_t firstLine = b << layout_.blockShift;
  const size_t used = std::min(count_ - firstLine, blockLines());
  // The last group whose checkpoint is not above the value (group 0's is the block's base).
  size_t low = 1, high = (used + groupLines() - 1) >> layout_.groupShift;
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (block.checkpoint(mid) > value) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  const size_t first = (low - 1) << layout_.groupShift;
  const size_t end = std::min(first + groupLines(), used);
  int64_t start = block.checkpoint(first >> layout_.groupShift);
  auto escape = std::lower_bound(block.escapes.begin(), block.escapes.end(), first + 1,
                                 [](const Escape& e, size_t s) { return e.slot < s; });
  size_t found = end;
  for (size_t slot = first + 1; slot < end; ++slot) {
    if (block.steps[slot] != 0) {
      start += block.steps[slot];
    } else {
      start += escape->step;
      ++escape;
    }
    if (start > value) {
      found = slot;
      break;
    }
  }
  return std::clamp(firstLine + found, lo, hi);
}

size_t LineStartBlocks::allocatedBytes() const {
  size_t bytes = 0;
  for (const Block& block : blocks_) {
    bytes += blockBytes() + block.escapes.capacity() * sizeof(Escape);
    if (block.wide) bytes += groupsPerBlock() * sizeof(int64_t);
  }
  return bytes;
}

}  // namespace quarn
