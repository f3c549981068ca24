/*
 * Keeps the user's lock in a shared State that the buffer's permission callback reaches through
 * weak pointers, so a callback that outlives the lock answers no instead of reading freed memory.
 */
#include "App/DocumentLock.h"

#include "App/HeaderState.h"

namespace quarn {

DocumentLock::DocumentLock(Sources sources) : state_(std::make_shared<State>(State{std::move(sources)})) {}

DocumentLock::~DocumentLock() = default;

bool DocumentLock::isWritable() const {
  return HeaderState::isWritable(state_->sources.writability(state_->sources.fileURL()));
}

bool DocumentLock::toggle() {
  // Only locking is refused: a lock already set can be released even after the file became
  // unwritable.
  if (!state_->lockedByUser && !isWritable()) return false;
  state_->lockedByUser = !state_->lockedByUser;
  if (auto buffer = state_->sources.buffer()) buffer->explicitLock = state_->lockedByUser;
  return true;
}

void DocumentLock::reapply(bool originalBytesUnavailable, bool pendingRebaseline) {
  std::shared_ptr<PieceTableBuffer> buffer = state_->sources.buffer();
  if (!buffer) return;
  buffer->explicitLock = state_->lockedByUser || originalBytesUnavailable || pendingRebaseline;
  std::weak_ptr<State> weakState = state_;
  std::weak_ptr<PieceTableBuffer> weakBuffer = buffer;
  // A strong buffer pointer held by the buffer's own callback would be a cycle and keep it alive.
  buffer->editPermission = [weakState, weakBuffer] {
    auto state = weakState.lock();
    auto buffer = weakBuffer.lock();
    if (!state || !buffer || state->sources.buffer() != buffer || state->lockedByUser) return false;
    return HeaderState::isWritable(state->sources.writability(state->sources.fileURL()));
  };
}

}  // namespace quarn
