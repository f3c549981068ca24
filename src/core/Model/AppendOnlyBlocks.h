#pragma once
// An array that only grows, stored in fixed blocks that never move once allocated. Block pointers
// live in a directory of segments that double in size, so growth never reallocates anything a
// reader may be looking at: a reader on another thread that only touches elements below a length
// it was handed (with the usual happens-before of the hand-over) never races with the writer.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarn {

template <class T>
class AppendOnlyBlocks {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  explicit AppendOnlyBlocks(size_t blockSize) : blockSize_(std::max<size_t>(blockSize, 1)) {}
  ~AppendOnlyBlocks() {
    for (size_t s = 0; s < kSegments; ++s) {
      T** segment = segments_[s];
      if (!segment) continue;
      for (size_t i = 0; i < segmentLength(s); ++i) ::operator delete(segment[i]);
      delete[] segment;
    }
  }
  AppendOnlyBlocks(const AppendOnlyBlocks&) = delete;
  AppendOnlyBlocks& operator=(const AppendOnlyBlocks&) = delete;

  size_t blockSize() const { return blockSize_; }

  // Element i, which must have been written.
  T at(size_t i) const { return slot(i / blockSize_)[i % blockSize_]; }

  // Copies elements [from, from + out.size()) out; all of them must have been written.
  void copyOut(size_t from, std::span<T> out) const {
    size_t done = 0;
    while (done < out.size()) {
      size_t index = from + done;
      size_t offset = index % blockSize_;
      size_t n = std::min(out.size() - done, blockSize_ - offset);
      std::memcpy(out.data() + done, slot(index / blockSize_) + offset, n * sizeof(T));
      done += n;
    }
  }

  // Writes elements at [at, at + values.size()), allocating blocks as needed. Only the owner
  // writes, and only past every length a reader was given.
  void write(size_t at, std::span<const T> values) {
    size_t done = 0;
    while (done < values.size()) {
      size_t index = at + done;
      size_t offset = index % blockSize_;
      size_t n = std::min(values.size() - done, blockSize_ - offset);
      std::memcpy(ensureBlock(index / blockSize_) + offset, values.data() + done, n * sizeof(T));
      done += n;
    }
  }

  // Elements for positions from `at` on, written on any thread into blocks of their own that
  // line up with the array's, for adopt to take whole.
  class Run {
   public:
    Run(size_t at, size_t blockSize) : at_(at), blockSize_(std::max<size_t>(blockSize, 1)) {}
    ~Run() { release(); }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    Run(Run&& other) noexcept
        : at_(other.at_), blockSize_(other.blockSize_), size_(std::exchange(other.size_, 0)),
          blocks_(std::exchange(other.blocks_, {})) {}
    Run& operator=(Run&& other) noexcept {
      if (this != &other) {
        release();
        at_ = other.at_;
        blockSize_ = other.blockSize_;
        size_ = std::exchange(other.size_, 0);
        blocks_ = std::exchange(other.blocks_, {});
      }
      return *this;
    }

    // The position of its first element in the array.
    size_t start() const { return at_; }
    size_t size() const { return size_; }
    size_t blockSize() const { return blockSize_; }

    void append(std::span<const T> values) {
      size_t done = 0;
      while (done < values.size()) {
        const size_t index = at_ + size_ + done;
        const size_t offset = index % blockSize_;
        const size_t n = std::min(values.size() - done, blockSize_ - offset);
        const size_t block = index / blockSize_ - at_ / blockSize_;
        if (block == blocks_.size()) blocks_.push_back(static_cast<T*>(::operator new(blockSize_ * sizeof(T))));
        std::memcpy(blocks_[block] + offset, values.data() + done, n * sizeof(T));
        done += n;
      }
      size_ += values.size();
    }

   private:
    friend class AppendOnlyBlocks;
    void release() {
      for (T* block : blocks_) ::operator delete(block);
      blocks_.clear();
      size_ = 0;
    }

    size_t at_;
    size_t blockSize_;
    size_t size_ = 0;
    std::vector<T*> blocks_;
  };

  // Takes the run's elements as positions [run.start(), run.start() + run.size()); the run is left
  // empty. Whole blocks are taken by their pointers; only a block the array has begun already is
  // copied into. Only the owner adopts a run of its block size, with nothing written at or past
  // the run's start.
  void adopt(Run& run) {
    const size_t end = run.at_ + run.size_;
    const size_t first = run.at_ / blockSize_;
    for (size_t k = 0; k < run.blocks_.size(); ++k) {
      const size_t block = first + k;
      auto [segment, position] = locate(block);
      T**& directory = segments_[segment];
      if (!directory) directory = new T* [segmentLength(segment)] {};
      T*& memory = directory[position];
      if (!memory) {
        memory = std::exchange(run.blocks_[k], nullptr);
        continue;
      }
      // The block holds elements before the run: only the run's share of it is copied.
      const size_t from = std::max(run.at_, block * blockSize_);
      const size_t to = std::min(end, (block + 1) * blockSize_);
      if (to > from) std::memcpy(memory + from % blockSize_, run.blocks_[k] + from % blockSize_, (to - from) * sizeof(T));
    }
    run.release();
  }

  // Calls visit(pointer, count) for the stored runs covering [from, to).
  template <class Visit>
  void forEachRun(size_t from, size_t to, Visit&& visit) const {
    while (from < to) {
      size_t offset = from % blockSize_;
      size_t n = std::min(to - from, blockSize_ - offset);
      visit(slot(from / blockSize_) + offset, n);
      from += n;
    }
  }

 private:
  static constexpr size_t kFirstShift = 4;  // the first segment holds 16 block pointers
  static constexpr size_t kSegments = 64 - kFirstShift;

  static size_t segmentLength(size_t segment) { return size_t(1) << (segment + kFirstShift); }
  // Segment and position of a block: block b is element b + 16 of a doubling sequence.
  static std::pair<size_t, size_t> locate(size_t block) {
    size_t n = block + (size_t(1) << kFirstShift);
    size_t segment = size_t(std::bit_width(n)) - 1 - kFirstShift;
    return {segment, n - segmentLength(segment)};
  }

  T* slot(size_t block) const {
    auto [segment, position] = locate(block);
    return segments_[segment][position];
  }

  T* ensureBlock(size_t block) {
    auto [segment, position] = locate(block);
    T**& directory = segments_[segment];
    if (!directory) directory = new T* [segmentLength(segment)] {};
    T*& memory = directory[position];
    if (!memory) memory = static_cast<T*>(::operator new(blockSize_ * sizeof(T)));
    return memory;
  }

  const size_t blockSize_;
  std::array<T**, kSegments> segments_{};
};

}  // namespace quarn
