#pragma once
// Blinks the editor's caret: restart() shows it solidly and starts toggling it every 0.55 s on the
// main queue; stop() hides it. The view restarts it after every change, so the caret stays visible
// while the user types and only blinks once they pause. Main thread only.
#include <chrono>
#include <functional>
#include <memory>

#include "platform/Dispatch.h"

namespace quarn {

class CaretBlinker {
 public:
  static constexpr std::chrono::milliseconds kInterval{550};
  // Schedules a task after a delay and returns its cancellable handle; MainQueue::asyncAfter by
  // default, replaceable so tests can step the timer by hand.
  using Scheduler = std::function<std::shared_ptr<DelayedTask>(std::chrono::nanoseconds, Task)>;

  CaretBlinker();
  explicit CaretBlinker(Scheduler scheduler);
  ~CaretBlinker();
  CaretBlinker(const CaretBlinker&) = delete;
  CaretBlinker& operator=(const CaretBlinker&) = delete;

  bool isVisible() const { return isVisible_; }
  bool isRunning() const { return timer_ != nullptr; }
  void restart();
  void stop();

  // Told the new visibility each time it changes.
  std::function<void(bool)> onChange;

 private:
  void arm();
  void tick();
  void setVisible(bool visible);

  Scheduler scheduler_;
  std::shared_ptr<DelayedTask> timer_;
  // Ticks hold the blinker only through this token, so a released blinker gets no ticks.
  std::shared_ptr<CaretBlinker*> self_;
  bool isVisible_ = false;
};

}  // namespace quarn
