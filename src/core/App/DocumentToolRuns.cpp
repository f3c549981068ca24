/*
 * Keeps at most one current run and ties its work on the pool to a banner on the main thread.
 * start makes the run and schedules the banner, formatRun gives the worker its token and a
 * progress callback, and finish or cancel takes the banner down. Callbacks that may come late
 * check that the object still lives and the run is still current before they touch the host.
 */
#include "App/DocumentToolRuns.h"

#include <algorithm>
#include <utility>

namespace quarn {

DocumentToolRuns::~DocumentToolRuns() {
  if (!run_) return;
  run_->token->cancel();
  if (run_->reveal) run_->reveal->cancel();
}

std::shared_ptr<DocumentToolRuns::Run> DocumentToolRuns::start(const std::string& activity, int64_t byteCount,
                                                               std::chrono::milliseconds delay) {
  auto run = std::make_shared<Run>();
  run->message = activity + " “" + host_.documentName() + "”…";
  run->byteCount = byteCount;
  std::weak_ptr<const int> alive = lifetime_;
  run->reveal = MainQueue::asyncAfter(delay, [this, alive, run] {
    if (!alive.lock() || run_ != run || run->token->isCancelled()) return;
    run->shown = true;
    show(run->message);
  });
  run_ = run;
  return run;
}

void DocumentToolRuns::show(const std::string& message) {
  std::weak_ptr<const int> alive = lifetime_;
  host_.showRunProgress(message, [this, alive] {
    if (alive.lock()) cancel();
  });
}

void DocumentToolRuns::finish(const std::shared_ptr<Run>& run) {
  if (run->reveal) run->reveal->cancel();
  if (run->shown) host_.hideRunProgress();
  run->shown = false;
  if (run_ == run) run_.reset();
}

// The run stays current after this, so isRunning() holds until the worker's completion calls
// finish.
void DocumentToolRuns::cancel() {
  if (!run_) return;
  run_->token->cancel();
  if (run_->reveal) run_->reveal->cancel();
  if (run_->shown) host_.hideRunProgress();
  run_->shown = false;
  // The callback is emptied before it is called, so a second cancel, even one made from inside it,
  // does not tell twice.
  if (auto told = std::exchange(run_->onCancel, nullptr)) told();
}

bool DocumentToolRuns::readInto(DocumentByteReader& document, ByteRange range, std::span<uint8_t> into,
                                const FormatRun& run, int64_t readBefore) {
  // A short read is not a failure: done advances by what came and the next pass asks for the rest.
  for (int64_t done = 0; done < range.count();) {
    if (run.cancellation && run.cancellation->isCancelled()) throw FormatCancelled();
    const int64_t length = std::min(kReadChunk, range.count() - done);
    const int64_t got = document.read(range.lower + done, into.subspan(size_t(done), size_t(length)));
    if (got <= 0) return false;
    done += got;
    if (run.onProgress) run.onProgress(readBefore + done);
  }
  return true;
}

FormatRun DocumentToolRuns::formatRun(const std::shared_ptr<Run>& run) {
  std::weak_ptr<const int> alive = lifetime_;
  FormatRun formatRun;
  formatRun.cancellation = run->token;
  formatRun.onProgress = [this, alive, run](int64_t bytesRead) {
    if (run->byteCount <= 0) return;
    // With 2,500,000 bytes of input, one chunk of 1,048,576 gives 41, two give 83 and the end
    // gives 100. The exchange below drops a callback that leaves the number as it was, which
    // spares the main queue.
    const int percent = int(std::min<int64_t>(100, bytesRead * 100 / run->byteCount));
    if (run->percent.exchange(percent) == percent) return;
    MainQueue::async([this, alive, run, percent] {
      if (!alive.lock() || run_ != run || !run->shown) return;
      show(run->message + " " + std::to_string(percent) + "%");
    });
  };
  return formatRun;
}

}  // namespace quarn
