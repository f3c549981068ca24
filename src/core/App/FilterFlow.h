#pragma once
// Filtering the selection, or the whole document without one, through a shell command the user
// types: the bytes go to the command's standard input and its standard output replaces them as one
// undo step, only while the document is still exactly as it was when "Run" was pressed. The bytes
// are read from a snapshot on the pool, with the document tools' progress and Cancel (a host's
// file arrives at the link's pace), and the command runs off the interface thread (ShellRunner) in
// the document's folder. Main thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "App/DocumentToolRuns.h"
#include "App/DocumentToolsHost.h"
#include "Shell/ShellRunner.h"
#include "platform/WindowPrompter.h"

namespace quarn {

class FilterFlow {
 public:
  static constexpr int64_t kInputLimit = 52'428'800;
  using Runner = std::function<void(const std::string& command, ShellRunner::Options options,
                                    std::function<void(ShellRunner::Result)> completion)>;

  explicit FilterFlow(DocumentToolsHost& host, Runner runner = ShellRunner::run);
  FilterFlow(const FilterFlow&) = delete;
  FilterFlow& operator=(const FilterFlow&) = delete;

  // The prompt; only in the text lens, with a document and an editor.
  void filterThroughCommand();
  // Runs the command over the range when the stamp still holds (a beep otherwise), once its bytes
  // are read; the bytes of one command at a time.
  void runFilterCommand(const std::string& command, ByteRange range, const DocumentEditStamp& stamp);
  bool isReading() const { return runs_.isRunning(); }
  // Stops reading the bytes: the command does not run.
  void cancel() { runs_.cancel(); }

  // The last command run from the prompt in this window; it fills the next prompt.
  std::string lastFilterCommand;
  // Whose hang-up stops the commands run here: the window's, so none outlives it.
  std::shared_ptr<ShellRunner::OwnedRuns> commandOwner;
  // The command's limits (tests shorten the time-out).
  double timeoutSeconds = ShellRunner::kTimeoutSeconds;
  int64_t outputLimit = ShellRunner::kOutputLimit;
  // The read shows its progress after this pause, so a quick one never flashes the banner.
  std::chrono::milliseconds progressDelay{300};

  // The texts of the outcome, when it is not applied.
  static std::optional<AlertRequest> failureAlert(const ShellRunner::Result& result);

 private:
  void finished(const std::string& command, ByteRange range, const DocumentEditStamp& stamp,
                ShellRunner::Result result);

  DocumentToolsHost& host_;
  Runner runner_;
  DocumentToolRuns runs_{host_};
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace quarn
