/*
 * Applies what the user does at once when nothing holds it back, and otherwise stores it for a
 * later drain. push chooses between the two, and resume keeps at most one drain posted. drain
 * takes inputs off the front until none is left, the time slice is used up, the document stops
 * taking edits or an action awaits its outcome. applying_ lets nested calls run straight through,
 * while awaitingSettled_ holds the queue until the settled callback. followers_ holds raw pointers
 * to inputs owned by pending_, so the two must change together.
 */
#include "Editing/InputQueue.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/Dispatch.h"

namespace quarn {

namespace {

struct TripwireSlot {
  std::mutex mutex;
  InputQueue::Tripwire tripwire;
};

// All queues share this one slot, built on first use, so setting the tripwire does not depend on
// the order of static initialisation.
TripwireSlot& tripwireSlot() {
  static TripwireSlot slot;
  return slot;
}

}  // namespace

bool InputQueue::Input::absorb(Input&) { return false; }
bool InputQueue::Input::replacedBy(const Input&) const { return false; }
bool InputQueue::Input::followsText() const { return false; }
void InputQueue::Input::documentCounted() {}
void InputQueue::Input::documentEdited(const BufferEdit&) {}

class InputQueue::Action final : public Input {
 public:
  explicit Action(std::function<void()> action) : action_(std::move(action)) {}
  void apply() override { action_(); }

 private:
  std::function<void()> action_;
};

class InputQueue::Place final : public Input {
 public:
  Place(int64_t offset, std::function<void(int64_t)> action) : offset_(offset), action_(std::move(action)) {}
  void apply() override { action_(offset_); }
  bool followsText() const override { return true; }
  // Reaches a place only while it waits: drain takes it out of followers_ before applying it, so
  // its own edits no longer move the offset.
  void documentEdited(const BufferEdit& edit) override { offset_ = edit.movedOffset(offset_); }

 private:
  int64_t offset_;
  std::function<void(int64_t)> action_;
};

class InputQueue::Settling final : public Input {
 public:
  Settling(std::weak_ptr<InputQueue> queue, std::function<void(std::function<void()>)> action, bool holdsWhatFollows)
      : queue_(std::move(queue)), action_(std::move(action)), holdsWhatFollows_(holdsWhatFollows) {}
  void apply() override {
    std::shared_ptr<InputQueue> queue = queue_.lock();
    // Applied at once nothing waits for its outcome unless it holds what follows; from the queue,
    // what follows does.
    if (!queue || (!queue->applying_ && !holdsWhatFollows_)) return action_([] {});
    // Raised before the action runs, because the action may call settled before it returns. Raised
    // afterwards, the flag would stay up with no callback left to lower it.
    queue->awaitingSettled_ = true;
    action_([weak = queue_, turn = ++queue->settlingTurn_] {
      std::shared_ptr<InputQueue> self = weak.lock();
      // A late callback must not end a newer wait. If drop ends turn 3 and another action starts
      // turn 4, the callback of turn 3 finds 4 and does nothing; a repeated callback finds the
      // flag already down.
      if (!self || self->settlingTurn_ != turn || !self->awaitingSettled_) return;
      self->awaitingSettled_ = false;
      self->resume();
    });
  }

 private:
  std::weak_ptr<InputQueue> queue_;
  std::function<void(std::function<void()>)> action_;
  bool holdsWhatFollows_;
};

std::shared_ptr<InputQueue> InputQueue::make(Later later) {
  if (!later) later = [](std::function<void()> task) { MainQueue::async(std::move(task)); };
  // make_shared cannot reach the private constructor. Shared ownership is required, since push and
  // drain call shared_from_this.
  return std::shared_ptr<InputQueue>(new InputQueue(std::move(later)));
}

InputQueue::InputQueue(Later later) : later_(std::move(later)) {}

bool InputQueue::mustWait() const {
  if (applying_) return false;
  return waits() || (paused && paused());
}

void InputQueue::push(std::unique_ptr<Input> input) {
  if (!input) return;
  if (!mustWait()) {
    // Kept alive through what it does, whatever that does to the queue's owner.
    std::shared_ptr<InputQueue> self = shared_from_this();
    return input->apply();
  }
  // Checked before replacement, so a full queue refuses even an input that would only have taken
  // the last one's place.
  if (pending_.size() >= kMostWaiting) {
    if (onRefused) onRefused();
    return;
  }
  if (!pending_.empty() && pending_.back()->replacedBy(*input)) {
    // The assignment below destroys the replaced input, so its pointer must leave followers_
    // first. Both queues keep the same order, so it can only be the last follower.
    if (!followers_.empty() && followers_.back() == pending_.back().get()) followers_.pop_back();
    pending_.back() = std::move(input);
  } else {
    pending_.push_back(std::move(input));
  }
  if (pending_.back()->followsText()) followers_.push_back(pending_.back().get());
  resume();
}

void InputQueue::inOrder(std::function<void()> action) {
  if (action) push(std::make_unique<Action>(std::move(action)));
}

void InputQueue::afterWaiting(std::function<void()> action) {
  if (!action) return;
  // Asks waits, not mustWait, so a pause alone does not delay the action. Once queued behind
  // something, it does sit out the pause, because drain stops for it.
  if (!waits()) {
    std::shared_ptr<InputQueue> self = shared_from_this();
    return action();
  }
  push(std::make_unique<Action>(std::move(action)));
}

void InputQueue::atPlace(int64_t offset, std::function<void(int64_t offset)> action) {
  if (action) push(std::make_unique<Place>(offset, std::move(action)));
}

void InputQueue::inOrderSettling(std::function<void(std::function<void()> settled)> action, bool holdsWhatFollows) {
  if (action) push(std::make_unique<Settling>(weak_from_this(), std::move(action), holdsWhatFollows));
}

void InputQueue::resume() {
  // Within an input being applied, the loop applying it goes on by itself; after an action whose
  // outcome has not landed, its landing goes on.
  if (pending_.empty() || drainPosted_ || applying_ || awaitingSettled_) return;
  // However many inputs arrive before the task runs, one drain is posted. The task holds the queue
  // weakly, so a posted drain does not keep it alive.
  drainPosted_ = true;
  later_([weak = weak_from_this()] {
    std::shared_ptr<InputQueue> self = weak.lock();
    if (!self) return;
    self->drainPosted_ = false;
    self->drain();
  });
}

void InputQueue::drain() {
  if (applying_ || awaitingSettled_ || pending_.empty()) return;
  // Paused is asked first: a count that ends meanwhile then reads as a document taking edits.
  if (paused && paused()) return;
  // An unset takesInput counts as a refusal. The queue is emptied before onRefused, so the handler
  // sees nothing waiting.
  if (!takesInput || !takesInput()) {
    clear();
    if (onRefused) onRefused();
    return;
  }
  for (Input* follower : followers_) follower->documentCounted();
  std::shared_ptr<InputQueue> self = shared_from_this();
  const auto start = std::chrono::steady_clock::now();
  while (!pending_.empty()) {
    if (std::chrono::steady_clock::now() - start >= kSlice) return resume();
    // One applied may pause the document again (a save): the rest waits for it once more.
    if (!takesInput()) return drain();
    // Taken out of both queues before it is applied, so the edits it makes move only the places
    // behind it.
    std::unique_ptr<Input> input = std::move(pending_.front());
    pending_.pop_front();
    if (!followers_.empty() && followers_.front() == input.get()) followers_.pop_front();
    // Inputs that follow the text are not absorbed, so popping an absorbed one leaves no stale
    // pointer in followers_.
    while (!pending_.empty() && !pending_.front()->followsText() && input->absorb(*pending_.front())) {
      pending_.pop_front();
    }
    applying_ = true;
    input->apply();
    applying_ = false;
    // The settled callback resumes the rest. If the action settled within apply, the flag is down
    // again and the loop simply goes on.
    if (awaitingSettled_) return;
  }
}

void InputQueue::drop() {
  clear();
  awaitingSettled_ = false;
}

void InputQueue::giveUp() {
  // Lowered even when nothing waits, so an action begun for the replaced document no longer holds
  // up input for the new one.
  awaitingSettled_ = false;
  if (pending_.empty()) return;
  clear();
  if (onRefused) onRefused();
}

void InputQueue::clear() {
  pending_.clear();
  followers_.clear();
}

void InputQueue::documentEdited(const BufferEdit& edit) {
  for (Input* follower : followers_) follower->documentEdited(edit);
}

// MARK: The tripwire

void InputQueue::checkTurn(std::string_view entry) const {
  if (!outOfTurn()) return;
  // Copied under the lock and called after its release, so a tripwire may itself call setTripwire
  // without deadlocking on the mutex.
  Tripwire tripwire;
  {
    TripwireSlot& slot = tripwireSlot();
    std::lock_guard lock(slot.mutex);
    tripwire = slot.tripwire;
  }
  if (!tripwire) return;
  tripwire(std::string(entry) + " was called outside the document's input turn while " +
           std::to_string(pending_.size()) +
           " input(s) wait: the change would land before what the user did earlier. The road that "
           "called it must take its turn through the document's InputQueue.");
}

void InputQueue::setTripwire(Tripwire tripwire) {
  TripwireSlot& slot = tripwireSlot();
  std::lock_guard lock(slot.mutex);
  slot.tripwire = std::move(tripwire);
}

bool InputQueue::isTripwireOn() {
  TripwireSlot& slot = tripwireSlot();
  std::lock_guard lock(slot.mutex);
  return bool(slot.tripwire);
}

void InputQueue::setTripwireFromEnvironment() {
  const char* value = std::getenv(kTripwireVariable);
  // Unset, empty and "0" leave the current tripwire as it is; other values install the abort.
  if (!value || !*value || std::string_view(value) == "0") return;
  setTripwire([](const std::string& message) {
    std::fprintf(stderr, "quarn: input turn tripwire: %s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
  });
}

}  // namespace quarn
