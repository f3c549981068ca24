#include "Remote/SequentialReadAhead.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "Model/ByteRange.h"
#include "platform/Dispatch.h"

namespace quarn {

struct SequentialReadAhead::State {
  struct Result {
    int64_t offset = 0;
    size_t length = 0;
    std::optional<std::string> error;
  };

  Read read;
  const int64_t from, end;
  const size_t chunkBytes, headroom;
  const size_t depth;
  // One buffer per slot: slot k holds chunk k, k + depth, ... The reader fills a slot only while
  // the consumer holds none of the chunks in it.
  std::vector<Bytes> buffers;
  std::vector<Result> results;

  std::mutex mutex;
  std::condition_variable changed;
  size_t produced = 0;   // chunks handed over, a final error or empty read included
  size_t released = 0;   // chunks the consumer is done with
  bool finished = false;  // nothing more will be produced
  bool stopping = false;  // the consumer is gone
  bool exited = false;    // the reader has returned

  State(Read read, int64_t from, int64_t end, size_t chunkBytes, size_t headroom, size_t depth)
      : read(std::move(read)),
        from(from),
        end(end),
        chunkBytes(std::max<size_t>(chunkBytes, 1)),
        headroom(headroom),
        depth(depth),
        buffers(depth),
        results(depth) {}

  void runReader() {
    int64_t position = from;
    while (position < end) {
      size_t slot;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stopping || produced - released < depth; });
        if (stopping) break;
        slot = produced % depth;
      }
      const size_t want = size_t(std::min<int64_t>(end - position, int64_t(chunkBytes)));
      Bytes& buffer = buffers[slot];
      if (buffer.size() < headroom + want) buffer.resize(headroom + want);
      Result result{position, 0, std::nullopt};
      try {
        result.length = std::min(want, read(position, std::span<uint8_t>(buffer.data() + headroom, want)));
      } catch (const std::exception& error) {
        result.error = error.what();
      }
      const bool last = result.error || result.length == 0 || position + int64_t(result.length) >= end;
      position += int64_t(result.length);
      {
        std::lock_guard lock(mutex);
        results[slot] = std::move(result);
        ++produced;
      }
      changed.notify_all();
      if (last) break;
    }
    {
      std::lock_guard lock(mutex);
      finished = true;
      exited = true;
    }
    changed.notify_all();
  }
};

SequentialReadAhead::SequentialReadAhead(Read read, int64_t from, int64_t end, size_t chunkBytes, size_t headroom,
                                         int depth)
    : state_(std::make_shared<State>(std::move(read), from, end, chunkBytes, headroom, size_t(std::max(depth, 2)))) {
  GlobalQueue::async([state = state_] { state->runReader(); });
}

SequentialReadAhead::~SequentialReadAhead() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->changed.notify_all();
  state_->changed.wait(lock, [&] { return state_->exited; });
}

SequentialReadAhead::Chunk SequentialReadAhead::next() {
  if (ended_) return {};
  State& state = *state_;
  size_t slot;
  State::Result result;
  {
    std::unique_lock lock(state.mutex);
    // The chunk handed out last is done with: its buffer may be filled again.
    if (state.released < taken_) {
      state.released = taken_;
      state.changed.notify_all();
    }
    state.changed.wait(lock, [&] { return state.produced > taken_ || state.finished; });
    if (state.produced == taken_) {
      ended_ = true;
      return {};
    }
    slot = taken_ % state.depth;
    result = std::move(state.results[slot]);
    ++taken_;
  }
  Chunk chunk;
  chunk.offset = result.offset;
  if (result.error || result.length == 0) {
    ended_ = true;
    chunk.error = std::move(result.error);
    return chunk;
  }
  chunk.bytes = std::span<uint8_t>(state.buffers[slot].data() + state.headroom, result.length);
  return chunk;
}

}  // namespace quarn
