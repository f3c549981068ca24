#pragma once
// The input and output of one formatting run. Input comes through a fresh CheckedStreamingReader,
// strictly in order from offset 0, in reads of `readChunk` bytes into one reused buffer. Output is
// gathered into pieces of up to 64 KiB, each handed to the writer as one write, because the
// formatters produce many tiny pieces (a bracket, a newline and indent) and a virtual call per
// piece would cost more than the formatting. A writer can only fail on a write, so its error is
// checked after every hand-over that precedes something the caller can observe (a read, an error,
// the end): the run stops with the writer's own error exactly as if it were checked before every
// byte.
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "Format/FormatError.h"
#include "Model/ByteWriter.h"
#include "Model/CheckedStreamingReader.h"

namespace quarn {

class FormatStream {
 public:
  FormatStream(DocumentByteReader& reader, ByteWriter& writer, int64_t readChunk, const FormatRun& run);
  FormatStream(const FormatStream&) = delete;
  FormatStream& operator=(const FormatStream&) = delete;

  // The next piece of input; empty at the end of input or after a failed read. Hands on the
  // output and checks the writer first, then polls the cancellation token.
  std::span<const uint8_t> read();
  // Document offset of the first byte of the last piece read.
  int64_t chunkOffset() const { return chunkOffset_; }
  // The announced length of the document.
  int64_t byteCount() const { return reader_.byteCount(); }
  // After the last read: the writer's error, then the reader's recorded failure, then "Could not
  // read the complete document" at the offset where reading stopped.
  void verifyComplete();

  void put(uint8_t byte) {
    if (size_ == kStageSize) handOn();
    staged_[size_++] = byte;
  }
  void put(std::span<const uint8_t> bytes) {
    const size_t count = bytes.size();
    if (count > kStageSize - size_) {
      putLarge(bytes);
    } else if (count <= 16) {
      copySmall(staged_.get() + size_, bytes.data(), count);
      size_ += count;
    } else {
      std::memcpy(staged_.get() + size_, bytes.data(), count);
      size_ += count;
    }
  }
  void put(const uint8_t* from, const uint8_t* to) { put(std::span<const uint8_t>(from, to)); }

  // Up to 16 bytes with at most two overlapping loads and stores of one width: most pieces are a
  // few bytes (a number, a key, an indent), and a call to memcpy would cost more than the copy.
  // Bytes readable past the end of every read's input and writable past the end of the stage.
  static constexpr size_t kPadding = 16;

  static void copySmall(uint8_t* to, const uint8_t* from, size_t count) {
    if (count >= 8) {
      uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + count - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + count - 8, &tail, 8);
    } else if (count >= 4) {
      uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + count - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + count - 4, &tail, 4);
    } else if (count > 0) {
      const uint8_t first = from[0], middle = from[count / 2], last = from[count - 1];
      to[0] = first;
      to[count / 2] = middle;
      to[count - 1] = last;
    }
  }

  // Output for tight loops: the write position lives in the cursor, where the compiler can keep it
  // in a register (a byte stored through the stream could alias the stream's own fields). Call
  // `release` before the stream is used in any other way.
  class Cursor {
   public:
    explicit Cursor(FormatStream& stream)
        : stream_(stream), at_(stream.staged_.get() + stream.size_), limit_(stream.staged_.get() + kStageSize) {}
    void put(uint8_t byte) {
      if (at_ == limit_) at_ = stream_.drain(at_);
      *at_++ = byte;
    }
    void put(const uint8_t* from, const uint8_t* to) {
      const size_t count = size_t(to - from);
      if (count > size_t(limit_ - at_)) {
        at_ = stream_.drainFor(at_, from, count);
      } else if (count <= 16) {
        copySmall(at_, from, count);
        at_ += count;
      } else {
        std::memcpy(at_, from, count);
        at_ += count;
      }
    }
    // The same for a piece of at most 16 bytes whose source may be read 16 bytes wide: the input
    // of a read (`FormatStream::kPadding`) or a buffer padded likewise. One wide load and store
    // copy it, since the stage has room past its end.
    void putPadded(const uint8_t* from, const uint8_t* to) {
      const size_t count = size_t(to - from);
      if (count <= kPadding && count <= size_t(limit_ - at_)) {
        std::memcpy(at_, from, kPadding);
        at_ += count;
      } else {
        put(from, to);
      }
    }
    void release() { stream_.size_ = size_t(at_ - stream_.staged_.get()); }

   private:
    FormatStream& stream_;
    uint8_t* at_;
    uint8_t* const limit_;
  };

  // Throws the writer's error when it has one (it came first), else the FormatError.
  [[noreturn]] void fail(int64_t byteOffset, std::string message);
  // Hands on the rest, finishes the writer and checks it: the end of a successful run.
  void finish();

 private:
  static constexpr size_t kStageSize = 65'536;

  void handOn();
  void handOnAndCheck();
  // Bytes that do not fit: hands on what is staged, then stages them or writes them at once.
  void putLarge(std::span<const uint8_t> bytes);
  // Hands on what is staged before `at`; returns where the next byte goes.
  uint8_t* drain(uint8_t* at);
  // The same, then takes `count` bytes that did not fit; returns where the next byte goes.
  uint8_t* drainFor(uint8_t* at, const uint8_t* from, size_t count);

  CheckedStreamingReader reader_;
  ByteWriter& writer_;
  const FormatRun& run_;
  std::unique_ptr<uint8_t[]> input_;
  size_t inputSize_;
  int64_t chunkOffset_ = 0;
  std::unique_ptr<uint8_t[]> staged_;
  size_t size_ = 0;
};

}  // namespace quarn
