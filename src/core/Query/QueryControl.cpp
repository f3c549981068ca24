#include "Query/QueryControl.h"

#include "platform/Clock.h"

namespace quarn {

double QueryControl::uptimeSeconds() { return double(monotonicNanos()) / 1e9; }

bool QueryControl::shouldStop(int64_t instructions) {
  std::lock_guard lock(lock_);
  if (reason_) return true;
  if (instructions >= remainingInstructions_ || !(deadline_ > uptimeSeconds())) {
    reason_ = kExceededMessage;
    return true;
  }
  remainingInstructions_ -= instructions;
  return false;
}

void QueryControl::stop(const std::string& reason) {
  std::lock_guard lock(lock_);
  if (!reason_) reason_ = reason;
}

std::optional<std::string> QueryControl::reason() const {
  std::lock_guard lock(lock_);
  return reason_;
}

std::optional<std::string> QueryControl::checkBetweenRows() {
  std::lock_guard lock(lock_);
  if (!reason_ && (remainingInstructions_ < 1 || !(deadline_ > uptimeSeconds()))) reason_ = kExceededMessage;
  return reason_;
}

int64_t QueryControl::remainingInstructions() const {
  std::lock_guard lock(lock_);
  return remainingInstructions_;
}

}  // namespace quarn
