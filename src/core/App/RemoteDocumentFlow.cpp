#include "App/RemoteDocumentFlow.h"

#include <algorithm>

#include "App/DocumentPerfMetrics.h"
#include "App/InPlaceSaveFlow.h"
#include "platform/Dispatch.h"
#include "platform/QuarnError.h"

namespace quarn {

namespace {

// The path's last component; a path of slashes only is its own name.
std::string lastComponent(const std::string& path) {
  const size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path;
  const size_t slash = path.find_last_of('/', end);
  const size_t from = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(from, end + 1 - from);
}

}  // namespace

struct RemoteDocumentFlow::Run {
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

RemoteDocumentFlow::~RemoteDocumentFlow() {
  if (run_ && run_->reveal) run_->reveal->cancel();
}

RemoteDocumentTitles RemoteDocumentFlow::titles(const RemoteDocumentContext& context) {
  const std::string name = lastComponent(context.path);
  return {context.host + ": " + context.path, context.host + ": " + name,
          DocumentIdentity{name, "ssh · " + context.host, std::filesystem::path(context.path)}};
}

std::string RemoteDocumentFlow::reopeningMessage(const RemoteDocumentContext& context) {
  return "Re-opening “" + lastComponent(context.path) + "” on " + context.host + "…";
}

std::string RemoteDocumentFlow::progressMessage(const RemoteDocumentContext& context,
                                                const RemoteSaveProgress& progress) {
  const int64_t percent =
      progress.total > 0 ? std::clamp<int64_t>(progress.done * 100 / progress.total, 0, 100) : 100;
  const std::string name = "“" + lastComponent(context.path) + "”";
  const std::string step = progress.step == RemoteSaveProgress::Step::staging
                               ? "Reading " + name + " from " + context.host + " to save it…"
                               : "Sending " + name + " to " + context.host + "…";
  return step + " " + std::to_string(percent) + "%";
}

std::string RemoteDocumentFlow::linkLostMessage(const RemoteDocumentContext& context) {
  return "The connection to " + context.host + " closed before the host answered, so Quarn cannot tell whether “" +
         lastComponent(context.path) +
         "” was saved there. The document stays edited. Open the file again to see which version the host has; "
         "the next Save connects anew.";
}

// MARK: Opening

void RemoteDocumentFlow::openRemote(const std::shared_ptr<ContentProvider>& provider,
                                    const RemoteDocumentContext& context) {
  DocumentPerfMetrics& perf = host_.openMetrics();
  perf.beginOpen();
  std::optional<std::string> failure;
  try {
    host_.installRemoteDocument(provider, context, titles(context));
  } catch (const QuarnError& error) {
    failure = error.description();
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (failure) {
    perf.abandonOpen();
    return host_.presentOpenFailure(std::filesystem::path(context.path), *failure);
  }
  perf.markReady();
}

// MARK: Saving

void RemoteDocumentFlow::saveRemote(std::function<void(bool)> completion) {
  auto done = [&completion](bool saved) {
    if (completion) completion(saved);
  };
  const std::optional<RemoteDocumentContext> remote = host_.remoteDocument();
  if (!remote || host_.isDocumentWriteLocked()) return done(false);
  // A clean document is not written; a pending re-open keeps the document edited.
  if (!host_.isDocumentDirty()) return done(true);

  auto run = std::make_shared<Run>();
  run->completion = std::move(completion);
  run->context = *remote;
  run->linkLostMessage = linkLostMessage(*remote);
  run_ = run;
  std::weak_ptr<const int> alive = lifetime_;
  host_.saveCoordinator().saveRemote(
      *remote,
      [this, alive, run](const RemoteSaveOutcome& outcome) {
        if (!alive.expired()) return finished(run, outcome);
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

void RemoteDocumentFlow::progressed(const std::shared_ptr<Run>& run, const RemoteSaveProgress& progress) {
  std::string message = progressMessage(run->context, progress);
  // The banner changes with the percentage, not with every chunk.
  if (run_ != run || message == run->message) return;
  run->message = std::move(message);
  run->cancel = nullptr;
  show(run);
}

void RemoteDocumentFlow::reopening(const std::shared_ptr<Run>& run) {
  std::weak_ptr<const int> alive = lifetime_;
  run->message = reopeningMessage(run->context);
  run->cancel = [this, alive, run] {
    if (!alive.expired() && run_ == run) host_.saveCoordinator().cancelRemoteReopen();
  };
  show(run);
}

void RemoteDocumentFlow::show(const std::shared_ptr<Run>& run) {
  if (run->shown) return host_.showRunProgress(run->message, run->cancel);
  if (run->reveal) return;
  std::weak_ptr<const int> alive = lifetime_;
  run->reveal = MainQueue::asyncAfter(progressDelay, [this, alive, run] {
    if (alive.expired() || run_ != run) return;
    DocumentSaveCoordinator& saves = host_.saveCoordinator();
    if (!saves.isSaveInProgress() && !saves.isReopening()) return;
    run->shown = true;
    host_.showRunProgress(run->message, run->cancel);
  });
}

void RemoteDocumentFlow::finished(const std::shared_ptr<Run>& run, const RemoteSaveOutcome& outcome) {
  if (run->reveal) run->reveal->cancel();
  if (run->shown) host_.hideRunProgress();
  if (run_ == run) run_.reset();
  using Kind = RemoteSaveOutcome::Kind;
  switch (outcome.kind) {
    case Kind::saved:
      host_.searchReopenedDocument(outcome.provider);
      host_.setEdited(false);
      break;
    case Kind::failed: host_.presentSaveAlert(kSaveFailedTitle, outcome.message); break;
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
