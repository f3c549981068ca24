/*
 * Drives the blinking as a chain of one-shot timers: each tick schedules the next and then flips
 * the visibility, while restart and stop cancel the pending one.
 */
#include "Editing/CaretBlinker.h"

namespace quarn {

CaretBlinker::CaretBlinker() : CaretBlinker(&MainQueue::asyncAfter) {}

CaretBlinker::CaretBlinker(Scheduler scheduler)
    : scheduler_(std::move(scheduler)), self_(std::make_shared<CaretBlinker*>(this)) {}

CaretBlinker::~CaretBlinker() {
  if (timer_) timer_->cancel();
}

void CaretBlinker::restart() {
  if (timer_) timer_->cancel();
  timer_ = nullptr;
  // A caret that is already visible causes no callback, so restarting on every keystroke does not
  // repeat the same notice.
  if (!isVisible_) setVisible(true);
  arm();
}

void CaretBlinker::stop() {
  if (timer_) timer_->cancel();
  timer_ = nullptr;
  if (isVisible_) setVisible(false);
}

void CaretBlinker::arm() {
  std::weak_ptr<CaretBlinker*> weak = self_;
  timer_ = scheduler_(kInterval, [weak] {
    if (auto self = weak.lock()) (*self)->tick();
  });
}

void CaretBlinker::tick() {
  // Re-armed before the callback runs, so a callback that stops or restarts the blinker wins.
  arm();
  setVisible(!isVisible_);
}

void CaretBlinker::setVisible(bool visible) {
  isVisible_ = visible;
  if (onChange) onChange(visible);
}

}  // namespace quarn
