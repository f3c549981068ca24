/*
 * Keeps one run's instruction budget, deadline and stop reason under a single lock, so that the
 * run's thread and a cancelling thread see the same state. The first reason set stays, and from
 * then on each check reports a stop.
 */
#include "Query/QueryControl.h"

#include <algorithm>
#include <climits>

#include "platform/Clock.h"

namespace quarn {

double QueryControl::uptimeSeconds() { return double(monotonicNanos()) / 1e9; }

int64_t QueryControl::instructionBudget(int64_t records) {
  // The clamp keeps the sum below within int64_t for any record count. 1,000 records give
  // 50,200,000 instructions.
  const int64_t counted = std::clamp<int64_t>(records, 0, (INT64_MAX - kInstructionBudget) / kInstructionsPerRecord);
  return kInstructionBudget + kInstructionsPerRecord * counted;
}

double QueryControl::timeLimitSeconds(int64_t bytes) {
  // A table of 2 GiB gets 30 + 30 * 2 = 90 seconds; a negative size counts as empty.
  return kTimeLimitSeconds + kSecondsPerGiB * double(std::max<int64_t>(bytes, 0)) / double(int64_t(1) << 30);
}

std::shared_ptr<QueryControl> QueryControl::forTable(int64_t records, int64_t bytes) {
  auto control = std::make_shared<QueryControl>(instructionBudget(records), uptimeSeconds() + timeLimitSeconds(bytes));
  // Setting this count is what lets countRecords raise the budget later.
  control->countedRecords_ = std::max<int64_t>(records, 0);
  return control;
}

void QueryControl::countRecords(int64_t records) {
  std::lock_guard lock(lock_);
  if (!countedRecords_ || records <= *countedRecords_) return;
  // Only the difference is added, so repeated calls never grant a record twice: going from 1,000
  // to 5,000 records adds 800,000.
  const int64_t added = instructionBudget(records) - instructionBudget(*countedRecords_);
  countedRecords_ = records;
  remainingInstructions_ = added > INT64_MAX - remainingInstructions_ ? INT64_MAX : remainingInstructions_ + added;
}

bool QueryControl::shouldStop(int64_t instructions) {
  std::lock_guard lock(lock_);
  if (reason_) return true;
  // Using up the budget exactly already counts as exceeding it. The negated comparison also stops
  // a run whose deadline is NaN.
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
