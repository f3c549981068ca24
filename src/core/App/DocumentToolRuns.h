#pragma once
// The long run of a window's document tool (formatting, validation, export): one at a time per
// tool, with a Cancel token, and a progress banner that shows only once the run has lasted a
// moment, as "<activity> “<name>”…", then with the share of the input read (" N%"), and a Cancel
// button; it goes when the run ends or is cancelled. Main thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "App/DocumentToolsHost.h"
#include "Format/FormatError.h"
#include "Model/CancellationToken.h"
#include "Model/DocumentByteReader.h"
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
    // Called once when the run is cancelled, before its completion comes.
    std::function<void()> onCancel;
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

  // Reads the range into `into` (its length) a chunk at a time, polling the run's cancellation
  // before each chunk and telling its progress after each as `readBefore` plus the bytes read;
  // false when the range cannot be read whole. Throws FormatCancelled. Any thread.
  static constexpr int64_t kReadChunk = 1'048'576;
  static bool readInto(DocumentByteReader& document, ByteRange range, std::span<uint8_t> into, const FormatRun& run,
                       int64_t readBefore = 0);

 private:
  void show(const std::string& message);

  DocumentToolsHost& host_;
  std::shared_ptr<Run> run_;
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace quarn
