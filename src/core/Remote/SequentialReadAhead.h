#pragma once
// A range of a file read in order a few chunks ahead of the code that consumes it: a worker of the
// pool fills the next buffers while the current one is scanned, so reading overlaps scanning and
// the writing of what the scan found. Chunks come out in file order. A read that fails is handed
// over in its place and ends the stream; so does a read of nothing (a file shorter than it was).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace quarn {

class SequentialReadAhead {
 public:
  // Reads up to into.size() bytes at the offset and returns how many it read; throws an exception
  // whose what() describes a failure. Runs on the reading worker, one call at a time.
  using Read = std::function<size_t(int64_t offset, std::span<uint8_t> into)>;

  struct Chunk {
    // Where the bytes start in the file.
    int64_t offset = 0;
    // Empty once the stream has ended. `headroom` writable bytes lie right before them, so a
    // consumer can put bytes carried from the previous chunk in front without copying this one.
    std::span<uint8_t> bytes;
    // The read failed (the exception's text): nothing follows.
    std::optional<std::string> error;
  };

  // Reads [from, end) in chunks of at most chunkBytes, keeping at most `depth` chunks (the one being
  // consumed included) in memory.
  SequentialReadAhead(Read read, int64_t from, int64_t end, size_t chunkBytes, size_t headroom = 0, int depth = 4);
  // Stops the reading worker and waits for it, so the read function is never called afterwards.
  ~SequentialReadAhead();
  SequentialReadAhead(const SequentialReadAhead&) = delete;
  SequentialReadAhead& operator=(const SequentialReadAhead&) = delete;

  // The next chunk; its bytes stay valid until the next call. After the end, or after an error,
  // every call returns an empty chunk.
  Chunk next();

 private:
  struct State;
  std::shared_ptr<State> state_;
  size_t taken_ = 0;
  bool ended_ = false;
};

}  // namespace quarn
