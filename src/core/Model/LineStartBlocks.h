#pragma once
// Line starts in fixed blocks of 524,288 lines. Each block stores 32-bit distances from its first
// start (4 bytes per line), and widens to full 64-bit offsets only when its lines span more than
// 4 GiB. Appending never moves what is stored, so a hundred million lines cost about 400 MB and
// growing never copies them. Blocks after the first are faulted in ahead of need on another
// thread, so that the kernel's zeroing of fresh memory does not slow a scan that runs at memory
// speed; those of a store given up wait, a bounded number, for the next store instead of fresh
// memory.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quarn {

class LineStartBlocks {
 public:
  static constexpr size_t kBlockShift = 19;
  static constexpr size_t kBlockSize = size_t(1) << kBlockShift;

  // How the writer gets a block prepared on the global pool: waiting for it when it is not ready
  // yet, or allocating one itself then (faulted in at once) and keeping the prepared one for the
  // block after. A writer whose blocks fill quickly on a busy machine never waits.
  enum class Preparation { waitForPrepared, neverWait };

  LineStartBlocks() = default;
  explicit LineStartBlocks(Preparation preparation) : preparation_(preparation) {}
  ~LineStartBlocks();
  LineStartBlocks(const LineStartBlocks&) = delete;
  LineStartBlocks& operator=(const LineStartBlocks&) = delete;

  // A store that holds what `from` holds now and grows on its own. The blocks are shared, not
  // copied: `from` must never append again (its readers only read what it holds, and this store
  // appends past that).
  struct Continuing {
    const LineStartBlocks& from;
  };
  explicit LineStartBlocks(Continuing continuing);

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  int64_t operator[](size_t i) const {
    const Block& block = blocks_[i >> kBlockShift];
    size_t slot = i & (kBlockSize - 1);
    return block.wide ? block.wide[slot] : block.base + int64_t(block.narrow[slot]);
  }
  int64_t back() const { return (*this)[count_ - 1]; }

  void append(std::span<const int64_t> starts);
  void push_back(int64_t start) { append(std::span<const int64_t>(&start, 1)); }
  // Makes the store hold exactly this one start.
  void resetTo(int64_t first);
  // The first index in [lo, hi) whose start is greater than the value, or hi. A first search
  // over every 256th start, which stays in cache, leaves a window of one cache line or a few to
  // search in the blocks, instead of a cache miss at every step of a search over all of them.
  size_t upperBound(int64_t value, size_t lo, size_t hi) const;
  size_t allocatedBytes() const;

 private:
  struct Block {
    int64_t base = 0;
    uint32_t* narrow = nullptr;
    int64_t* wide = nullptr;
    // Frees the block's memory once no store holds it.
    std::shared_ptr<void> memory;
  };
  void addBlock(int64_t base);
  void widen(Block& block, size_t used);
  void clear();
  uint32_t* takeSpareBlock();

  struct Spare;
  std::shared_ptr<Spare> spare_;
  Preparation preparation_ = Preparation::waitForPrepared;
  static constexpr size_t kSampleShift = 8;

  std::vector<Block> blocks_;
  // Every 256th start, in order.
  std::vector<int64_t> samples_;
  size_t count_ = 0;
};

}  // namespace quarn
