#pragma once
// The limits of one query run and the way to stop it: a budget of SQLite virtual-machine
// instructions, a deadline on the monotonic clock, and a reason that, once set, stops the run and
// becomes its error. Shared between the main thread (cancel) and the run's thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quarn {

class QueryControl {
 public:
  // The guards against a runaway query grow with the table, so that the files the panel exists
  // for can be read whole: 50,000,000 instructions plus 200 per record, and 30 seconds plus 30
  // per GiB of the table's bytes.
  static constexpr int64_t kInstructionBudget = 50'000'000;
  static constexpr int64_t kInstructionsPerRecord = 200;
  static constexpr double kTimeLimitSeconds = 30;
  static constexpr double kSecondsPerGiB = 30;
  static constexpr const char* kCancelledMessage = "Query cancelled";
  static constexpr const char* kExceededMessage = "Query exceeded its execution limit. Narrow the query and try again.";

  static int64_t instructionBudget(int64_t records);
  static double timeLimitSeconds(int64_t bytes);

  // The limits of an empty table: 50,000,000 instructions and 30 seconds from now.
  QueryControl() : QueryControl(kInstructionBudget, uptimeSeconds() + kTimeLimitSeconds) {}
  // The limits of a table of `records` records read from `bytes` bytes, from now.
  static std::shared_ptr<QueryControl> forTable(int64_t records, int64_t bytes);
  // deadline is in seconds of the monotonic clock (uptimeSeconds()).
  QueryControl(int64_t instructions, double deadline) : remainingInstructions_(instructions), deadline_(deadline) {}
  QueryControl(const QueryControl&) = delete;
  QueryControl& operator=(const QueryControl&) = delete;

  static double uptimeSeconds();

  // Charges the instructions to the budget; true when the run must stop (cancelled, budget used
  // up, deadline passed), setting the reason if it was not set.
  bool shouldStop(int64_t instructions);
  // Stops the run with "Query cancelled" unless it already has a reason.
  void cancel() { stop(kCancelledMessage); }
  // Sets the reason unless one is set.
  void stop(const std::string& reason);
  std::optional<std::string> reason() const;
  // Between two rows: the reason, set to the execution-limit message first when the budget is
  // used up or the deadline has passed.
  std::optional<std::string> checkBetweenRows();
  int64_t remainingInstructions() const;
  // A table still being indexed when its run began has more records than its limits counted: the
  // budget grows by the per-record instructions of those beyond the count. Only limits made for a
  // table (forTable) grow.
  void countRecords(int64_t records);

 private:
  mutable std::mutex lock_;
  int64_t remainingInstructions_;
  const double deadline_;
  std::optional<std::string> reason_;
  std::optional<int64_t> countedRecords_;
};

}  // namespace quarn
