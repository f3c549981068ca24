#pragma once
// The long run of a window's document tool (formatting, validation, export): one at a time per
// tool, with a Cancel token, and a progress banner that shows only once the run has lasted a
// moment, as "<activity> “<name>”…", then with the share of the input read (" N%"), and a Cancel
// button; it goes when the run ends or is cancelled. Main thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "App/DocumentToolsHost.h"
#include "Format/FormatError.h"
#include "Model/CancellationToken.h"
#include "platform/Dispatch.h"

namespace quarn {

class DocumentToolRuns {
 public:
  struct Run {
    std::shared_ptr<CancellationToken> token = std::make_shared<CancellationToken>();
    std::string message;
    int64_t byteCount = 0;
    std::atomic<int> percent{-1};
    std::shared_ptr<DelayedTask> reveal;
    bool shown = false;
  };

  explicit DocumentToolRuns(DocumentToolsHost& host) : host_(host) {}
  // A run still going is cancelled.
  ~DocumentToolRuns();
  DocumentToolRuns(const DocumentToolRuns&) = delete;
  DocumentToolRuns& operator=(const DocumentToolRuns&) = delete;

  bool isRunning() const { return run_ != nullptr; }
  // The run has been neither finished nor overtaken.
  bool isCurrent(const std::shared_ptr<Run>& run) const { return run_ == run; }

  // A new current run over `byteCount` bytes of input, its banner due after `delay`.
  std::shared_ptr<Run> start(const std::string& activity, int64_t byteCount, std::chrono::milliseconds delay);
  // Hides the banner; the run is no longer current.
  void finish(const std::shared_ptr<Run>& run);
  // Stops the current run and hides its banner; its completion still comes and finishes it.
  void cancel();
  // The run's token, and its input read so far as a whole percentage beside the message, one
  // update per step, from any thread.
  FormatRun formatRun(const std::shared_ptr<Run>& run);

 private:
  void show(const std::string& message);

  DocumentToolsHost& host_;
  std::shared_ptr<Run> run_;
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace quarn
