#pragma once
// Every byte inserted into a document since it was opened or last rebaselined, in insertion order,
// with the offsets of its line feeds. Pieces refer to it by index, so nothing is ever removed or
// moved. The storage is append-only blocks shared by every copy: a copy (a snapshot) keeps the
// length it had and never sees later appends, and since appends only write past every copy's
// length, a copy can be read on another thread while the owner keeps typing. A copy that appends
// itself first takes private storage, so only one value ever writes into a storage.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "Model/AppendOnlyBlocks.h"
#include "Model/ByteRange.h"

namespace quarn {

class AddBuffer {
 public:
  static constexpr size_t kDefaultBlockSize = size_t(64) << 10;

  explicit AddBuffer(size_t blockSize = kDefaultBlockSize);
  // A copy shares the storage read-only; its first append gives it storage of its own.
  AddBuffer(const AddBuffer& other);
  AddBuffer& operator=(const AddBuffer& other);
  AddBuffer(AddBuffer&&) noexcept = default;
  AddBuffer& operator=(AddBuffer&&) noexcept = default;

  int64_t byteCount() const { return byteCount_; }
  int64_t newlineCount() const { return newlineCount_; }
  size_t blockSize() const { return storage_->bytes.blockSize(); }

  // Appends the bytes and returns the index of the first. Line feeds are indexed separately.
  int64_t append(std::span<const uint8_t> bytes);
  // Indexes the line feeds of the bytes from the index to the end (bytes indexed before are not
  // counted twice) and returns how many it found.
  int64_t indexNewlines(int64_t from);

  // Bytes to be appended at the buffer's end as it was when the run was made, gathered and
  // indexed on any thread; adopting them takes their blocks instead of copying the bytes, so a
  // large append costs the main thread next to nothing.
  class Run {
   public:
    explicit Run(const AddBuffer& at)
        : bytes_(size_t(at.byteCount_), at.blockSize()),
          newlines_(size_t(at.newlineCount_), at.blockSize()),
          indexedEnd_(at.indexedEnd_) {}
    // Where the run begins in the buffer, and how many bytes it has.
    int64_t start() const { return int64_t(bytes_.start()); }
    int64_t byteCount() const { return int64_t(bytes_.size()); }
    // Appends the bytes and returns how many line feeds they hold.
    int64_t append(std::span<const uint8_t> bytes);

   private:
    friend class AddBuffer;
    AppendOnlyBlocks<uint8_t>::Run bytes_;
    AppendOnlyBlocks<int64_t>::Run newlines_;
    int64_t indexedEnd_;
    std::vector<int64_t> found_;
  };
  // Appends the run's bytes with their line feeds indexed, and leaves the run empty; false, and
  // nothing changes, when the buffer changed since the run was made.
  bool adopt(Run& run);

  uint8_t byte(int64_t index) const { return storage_->bytes.at(size_t(index)); }
  // Copies bytes from the index; returns how many (fewer at the end, 0 outside).
  int64_t copyBytes(int64_t from, std::span<uint8_t> into) const;
  Bytes bytes(ByteRange range) const;

  // Index of the i-th line feed (0 for the first).
  int64_t newlineAt(int64_t i) const { return storage_->newlines.at(size_t(i)); }
  // Line feeds at indexes below the given one.
  int64_t newlinesBelow(int64_t index) const;
  // Offset of the n-th line feed inside the range, relative to its lower bound; nothing when the
  // range holds fewer than n + 1.
  std::optional<int64_t> newlineOffset(int64_t n, ByteRange in) const;

 private:
  struct Storage {
    explicit Storage(size_t blockSize) : bytes(blockSize), newlines(blockSize) {}
    AppendOnlyBlocks<uint8_t> bytes;
    AppendOnlyBlocks<int64_t> newlines;
  };
  void takePrivateStorage();

  std::shared_ptr<Storage> storage_;
  int64_t byteCount_ = 0;
  int64_t newlineCount_ = 0;
  int64_t indexedEnd_ = 0;
  bool ownsStorage_ = true;
};

}  // namespace quarn
