#pragma once
// Line starts in fixed blocks of 524,288 lines, about 2 bytes a line. A block keeps, for each line,
// its step: its start less the start before it, in 16 bits (a line shorter than 64 KiB); a longer
// step is kept in a small sorted table of the block beside a 0 in its place. Every 64th start is a
// checkpoint, 32 bits from the block's first start (64 once the block spans 4 GiB), so a start is its
// group's checkpoint plus at most 63 steps, and a search narrows to a group by the checkpoints
// before it adds any step. A file of nothing but line feeds, the most lines a file can hold, costs
// about 2 bytes a line where whole offsets would cost 8.
//
// Appending never moves what is stored, so growing never copies, and queries under the owner's lock
// read only what was appended before. Blocks after the first are faulted in ahead of need on
// another thread, so that the kernel's zeroing of fresh memory does not slow a scan that runs at
// memory speed; those of a store given up wait, a bounded number, for the next store instead of
// fresh memory.
//
// All stores of the process together hold at most half of the physical memory: an append that would
// need a block past that stops at the end of the last block and says so, and the starts before it
// stay. A document whose lines would need more is then read by offset instead of dying with the
// whole program.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quarn {

class LineStartBlocks {
 public:
  // Lines a block holds and lines between two checkpoints, as powers of two. Tests make them tiny so
  // that a few starts cross every edge.
  struct Layout {
    unsigned blockShift = 19;
    unsigned groupShift = 6;
  };

  // How the writer gets a block prepared on the global pool: waiting for it when it is not ready
  // yet, or allocating one itself then (faulted in at once) and keeping the prepared one for the
  // block after. A writer whose blocks fill quickly on a busy machine never waits.
  enum class Preparation { waitForPrepared, neverWait };

  LineStartBlocks() : LineStartBlocks(Layout{}) {}
  explicit LineStartBlocks(Preparation preparation) : LineStartBlocks(Layout{}, preparation) {}
  explicit LineStartBlocks(Layout layout, Preparation preparation = Preparation::waitForPrepared);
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
  size_t blockLines() const { return size_t(1) << layout_.blockShift; }
  int64_t operator[](size_t i) const {
    const Block& block = blocks_[i >> layout_.blockShift];
    const size_t slot = i & (blockLines() - 1);
    const size_t first = slot >> layout_.groupShift << layout_.groupShift;
    const int64_t checkpoint = block.checkpoint(first >> layout_.groupShift);
    return slot == first ? checkpoint : checkpoint + stepsAfter(block, first, slot);
  }
  int64_t back() const { return last_; }

  // Appends the starts in order. False when the memory of all stores would pass their bound: the
  // starts that fitted (up to the end of a block) stay, the rest are not taken. An allocation that
  // fails throws std::bad_alloc, the starts before the block being written kept, as the bound would.
  [[nodiscard]] bool append(std::span<const int64_t> starts);
  // The same for the starts from + distances[i], without widening them first.
  [[nodiscard]] bool append(int64_t from, std::span<const uint32_t> distances);
  [[nodiscard]] bool push_back(int64_t start) { return append(std::span<const int64_t>(&start, 1)); }
  // Makes the store hold exactly this one start; false, and empty, when not even that fits.
  [[nodiscard]] bool resetTo(int64_t first);
  // The first index in [lo, hi) whose start is greater than the value, or hi; for ascending starts.
  // A search over the blocks' first starts, then the block's checkpoints, then the steps of one
  // group, so that it costs a few cache misses on a hundred million lines.
  size_t upperBound(int64_t value, size_t lo, size_t hi) const;
  // The memory this store's blocks hold (shared blocks included).
  size_t allocatedBytes() const;

  // The most that the blocks of every store together may hold: half of the physical memory.
  static size_t memoryBound();
  // Sets a smaller bound for a test (0: the physical one again). Set it while no store appends.
  static void setMemoryBoundForTesting(size_t bytes);
  // What a stopped index says: "Indexing stopped after <noun> <count>: ..." with the bound.
  static std::string boundMessage(const std::string& noun, int64_t count);
  // What an index says that stopped because an allocation failed (a limit set on the program).
  static std::string outOfMemoryMessage(const std::string& noun, int64_t count);

 private:
  struct Escape {
    uint32_t slot;
    int64_t step;
  };
  struct Block {
    int64_t base = 0;
    // One per line: the start less the one before it, 0 when that does not fit 16 bits (then the
    // step is in `escapes`; the first line of a group keeps no step, its checkpoint says it all).
    uint16_t* steps = nullptr;
    // One per group: its first start less `base`; `wide` holds them whole once the block spans 4 GiB.
    uint32_t* narrow = nullptr;
    int64_t* wide = nullptr;
    std::vector<Escape> escapes;
    // Free the block's memory once no store holds it.
    std::shared_ptr<void> memory;
    std::shared_ptr<void> wideMemory;

    int64_t checkpoint(size_t group) const { return wide ? wide[group] : base + int64_t(narrow[group]); }
  };
  // The sum of the steps of slots (first, slot] of the block.
  int64_t stepsAfter(const Block& block, size_t first, size_t slot) const;
  size_t groupLines() const { return size_t(1) << layout_.groupShift; }
  size_t groupsPerBlock() const { return size_t(1) << (layout_.blockShift - layout_.groupShift); }
  size_t blockBytes() const;
  bool addBlock(int64_t base);
  void setCheckpoint(Block& block, size_t group, int64_t start);
  // Stores the starts of slots [slot, slot + n) of the last block, start(k) for k < n.
  template <class Start>
  void write(Block& block, size_t slot, size_t n, const Start& start);
  void clear();
  // The store before a part of an append, and back to it when the part fails.
  struct Mark {
    size_t blocks = 0;
    size_t escapes = 0;
    int64_t last = 0;
  };
  Mark mark() const;
  void rollBack(const Mark& mark);
  void* takeSpareBlock();
  bool isDefaultLayout() const;

  struct Spare;
  std::shared_ptr<Spare> spare_;
  Layout layout_;
  Preparation preparation_ = Preparation::waitForPrepared;

  std::vector<Block> blocks_;
  size_t count_ = 0;
  int64_t last_ = 0;
};

}  // namespace quarn
