/*
 * Takes one save of a remote document from the request to its outcome. saveRemote gives the
 * coordinator three callbacks that share one Run: progress and re-open reports set its message and
 * go through show, which holds the banner back for a pause, and the outcome goes to finished,
 * which takes the banner down and tells the caller. run_ names the current run, which progress
 * reports, the delayed reveal and Cancel compare with their own before acting. The callbacks can
 * arrive after the flow is gone, so they test lifetime_ before touching a member.
 */
#include "App/RemoteSaveFlow.h"

#include <algorithm>

#include "App/InPlaceSaveFlow.h"
#include "platform/Dispatch.h"

namespace quarn {

struct RemoteSaveFlow::Run {
  std::function<void(bool)> completion;
  RemoteDocumentContext context;
  // What the banner shows, or will once the pause has passed, and its Cancel (none while the
  // bytes are written: a write is never stopped half way).
  std::string message;
  std::function<void()> cancel;
  std::string linkLostMessage;
  std::shared_ptr<DelayedTask> reveal;
  bool shown = false;
};

RemoteSaveFlow::~RemoteSaveFlow() {
  if (run_ && run_->reveal) run_->reveal->cancel();
}

std::string RemoteSaveFlow::reopeningMessage(const RemoteDocumentContext& context) {
  return "Re-opening “" + context.name() + "” on " + context.host + "…";
}

std::string RemoteSaveFlow::progressMessage(const RemoteDocumentContext& context, const RemoteSaveProgress& progress) {
  // Rounds down: 3 of 8 gives 300 / 8 = 37. A total of zero counts as 100, which also avoids
  // dividing by it, and the clamp keeps a count beyond the total at 100.
  const int64_t percent = progress.total > 0 ? std::clamp<int64_t>(progress.done * 100 / progress.total, 0, 100) : 100;
  const std::string name = "“" + context.name() + "”";
  const std::string step = progress.step == RemoteSaveProgress::Step::staging
                               ? "Reading " + name + " from " + context.host + " to save it…"
                               : "Sending " + name + " to " + context.host + "…";
  return step + " " + std::to_string(percent) + "%";
}

std::string RemoteSaveFlow::linkLostMessage(const RemoteDocumentContext& context) {
  return "The connection to " + context.host + " closed before the host answered, so Quarn cannot tell whether “" +
         context.name() +
         "” was saved there. The document stays edited. Open the file again to see which version the host has; "
         "the next Save connects anew.";
}

void RemoteSaveFlow::saveRemote(std::function<void(bool)> completion) {
  // For the early returns only: it refers to the parameter, which is moved into the run below and
  // cannot be relied on after that.
  auto done = [&completion](bool saved) {
    if (completion) completion(saved);
  };
  const std::optional<RemoteDocumentContext> remote = host_.remoteDocument();
  if (!remote || host_.isDocumentWriteLocked()) return done(false);
  // A clean document is not written; a pending re-open keeps the document edited.
  if (!host_.isDirty()) return done(true);

  auto run = std::make_shared<Run>();
  run->completion = std::move(completion);
  run->context = *remote;
  run->linkLostMessage = linkLostMessage(*remote);
  // Set before the coordinator is called, since progressed ignores a run that is not run_.
  run_ = run;
  std::weak_ptr<const int> alive = lifetime_;
  host_.saveCoordinator().saveRemote(
      *remote,
      [this, alive, run](const RemoteSaveOutcome& outcome) {
        if (!alive.expired()) return finished(run, outcome);
        // host_ is out of reach once the flow is gone, but the caller still gets its answer; the
        // callback holds the run for this.
        if (run->completion) run->completion(outcome.kind == RemoteSaveOutcome::Kind::saved);
      },
      [this, alive, run] {
        if (!alive.expired()) reopening(run);
      },
      [this, alive, run](const RemoteSaveProgress& progress) {
        if (!alive.expired()) progressed(run, progress);
      });
  // The header shows the save while it is written.
  host_.refreshHeaderState();
}

void RemoteSaveFlow::progressed(const std::shared_ptr<Run>& run, const RemoteSaveProgress& progress) {
  std::string message = progressMessage(run->context, progress);
  // The banner changes with the percentage, not with every chunk.
  if (run_ != run || message == run->message) return;
  run->message = std::move(message);
  run->cancel = nullptr;
  show(run);
}

void RemoteSaveFlow::reopening(const std::shared_ptr<Run>& run) {
  std::weak_ptr<const int> alive = lifetime_;
  run->message = reopeningMessage(run->context);
  run->cancel = [this, alive, run] {
    // A Cancel pressed late must not stop the re-open of a newer save.
    if (!alive.expired() && run_ == run) host_.saveCoordinator().cancelRemoteReopen();
  };
  show(run);
}

// Until the banner is up, the first call starts the pause and later ones return at once. The task
// reads the message and cancel when it fires, so reports of 10% at 0 ms and 40% at 200 ms open the
// banner at 40% after 300 ms.
void RemoteSaveFlow::show(const std::shared_ptr<Run>& run) {
  if (run->shown) return host_.showRemoteSaveProgress(run->message, run->cancel);
  if (run->reveal) return;
  std::weak_ptr<const int> alive = lifetime_;
  run->reveal = MainQueue::asyncAfter(progressDelay, [this, alive, run] {
    if (alive.expired() || run_ != run) return;
    DocumentSaveCoordinator& saves = host_.saveCoordinator();
    if (!saves.isSaveInProgress() && !saves.isReopening()) return;
    run->shown = true;
    host_.showRemoteSaveProgress(run->message, run->cancel);
  });
}

void RemoteSaveFlow::finished(const std::shared_ptr<Run>& run, const RemoteSaveOutcome& outcome) {
  // Stopped first, so that the banner cannot open for a save that has ended.
  if (run->reveal) run->reveal->cancel();
  if (run->shown) host_.hideRemoteSaveProgress();
  // Cleared before the alerts and the completion, so that a save started from them keeps its own
  // run; a newer run already in place is left alone.
  if (run_ == run) run_.reset();
  using Kind = RemoteSaveOutcome::Kind;
  switch (outcome.kind) {
    case Kind::saved:
      host_.searchReopenedDocument(outcome.provider);
      host_.setEdited(false);
      break;
    case Kind::failed: host_.presentSaveAlert(kSaveFailedTitle, outcome.message); break;
    // The host has the bytes, but the document is not open on them: the edited mark stays and the
    // completion gets false.
    case Kind::savedButNotRebaselined:
      host_.findBarDocumentDidEdit();
      host_.presentSaveAlert(kNotReopenedTitle, InPlaceSaveFlow::kNotReopenedMessage);
      break;
    case Kind::linkLost: host_.presentSaveAlert(kLinkLostTitle, run->linkLostMessage); break;
    case Kind::nothingToSave: break;
  }
  host_.refreshHeaderState();
  host_.refreshConnection();
  if (run->completion) run->completion(outcome.kind == Kind::saved);
}

}  // namespace quarn
