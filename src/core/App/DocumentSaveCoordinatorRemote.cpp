// Saves of documents that live on a remote host: through the agent's write, or staged in a private
// local folder and uploaded without one; then re-opened on the host like a local save. A save whose
// connection ended before the host answered cannot tell whether the host has the new bytes: it
// says so, marks the connection lost, and the next Save connects anew.
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "App/DocumentSaveCoordinator.h"
#include "Model/PieceTableBuffer.h"
#include "Persistence/SavePlanStreamer.h"
#include "Remote/AgentCore.h"
#include "Remote/HostFileSaving.h"
#include "Remote/RemoteSaver.h"
#include "Storage/PrivateTemporaryFolder.h"
#include "platform/SystemError.h"
#include "platform/UUID.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

void deliver(DocumentSaveCoordinator::RemoteCompletion completion, RemoteSaveOutcome outcome) {
  MainQueue::async([completion = std::move(completion), outcome = std::move(outcome)] { completion(outcome); });
}

// The staging folder of one upload, removed with its contents on every way out.
class UploadFolder {
 public:
  UploadFolder() {
    const fs::path folder =
        PrivateTemporaryFolder::path() / (DocumentSaveCoordinator::kUploadFolderPrefix + makeUUIDString());
    if (::mkdir(folder.c_str(), 0700) != 0 || ::chmod(folder.c_str(), 0700) != 0) {
      const int error = errno;
      std::error_code ignored;
      fs::remove(folder, ignored);
      throw QuarnError("Could not create the upload staging folder (" + systemErrorText(error) + ")");
    }
    path = folder;
  }
  ~UploadFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  UploadFolder(const UploadFolder&) = delete;
  UploadFolder& operator=(const UploadFolder&) = delete;

  fs::path path;
};

using Progress = std::function<void(const RemoteSaveProgress&)>;

// Told on the writing thread, delivered on the main queue in the order told.
Progress onMainQueue(DocumentSaveCoordinator::RemoteProgress progress) {
  if (!progress) return {};
  auto shared = std::make_shared<const DocumentSaveCoordinator::RemoteProgress>(std::move(progress));
  return [shared](const RemoteSaveProgress& now) { MainQueue::async([shared, now] { (*shared)(now); }); };
}

// Writes the whole document into a private staging folder and hands the staged file to the
// uploader. Throws the staging errors; answers what the upload came to.
RemoteUploadResult uploadStagedDocument(const std::shared_ptr<PieceTableBuffer>& snapshot, RemoteUpload upload,
                                        const DocumentSaveCoordinator::Uploader& uploader, const Progress& progress) {
  using Step = RemoteSaveProgress::Step;
  UploadFolder folder;
  upload.stagedFile = folder.path / DocumentSaveCoordinator::kUploadFileName;
  SavePlanStreamer staging{snapshot, DocumentSaveCoordinator::kSaveChunkSize};
  const int64_t total = snapshot->byteCount();
  if (progress) staging.onProgress = [&](int64_t written) { progress({Step::staging, written, total}); };
  staging.save(upload.stagedFile);
  struct stat status {};
  if (::stat(upload.stagedFile.c_str(), &status) != 0 || status.st_size < 0) return RemoteUploadResult::failed;
  upload.byteCount = int64_t(status.st_size);
  if (progress) {
    upload.onProgress = [&progress, total = upload.byteCount](int64_t sent) {
      progress({Step::sending, sent, total});
    };
  }
  return uploader ? uploader(upload) : RemoteUploadResult::failed;
}

// The identity the upload must find on the host: the one read when the file was opened. A provider
// that could not read one gives an identity that nothing matches, so the upload refuses rather
// than write blind; one that keeps none (a test's stand-in) lets it go unchecked.
std::optional<std::string> expectedIdentity(const std::shared_ptr<ContentProvider>& provider) {
  auto identity = std::dynamic_pointer_cast<RemoteFileIdentity>(provider);
  if (!identity) return std::nullopt;
  return identity->identityOnHost().value_or("");
}

// Why the host's file, by one `stat`, cannot take the upload: it is no longer the one the document
// was opened from, or it is a link or no regular file (the file opened was what the link led to).
// Nothing when that cannot be told (no identity kept, no answer): the upload's own check decides.
std::optional<std::string> refusalOnHost(const std::shared_ptr<RemoteFileIdentity>& file, const char* changed) {
  if (!file) return std::nullopt;
  const std::optional<std::string> opened = file->identityOnHost();
  if (!opened) return std::nullopt;
  const std::optional<std::string> now = file->identityOnHostNow();
  if (!now || *now == *opened) return std::nullopt;
  if (*now == RemoteFileIdentity::kNotRegularFile) return AgentCore::notRegularFileRefusal();
  return changed;
}

}  // namespace

void DocumentSaveCoordinator::saveRemote(const RemoteDocumentContext& context, RemoteCompletion completion,
                                         std::function<void()> onReopening, RemoteProgress onProgress) {
  if (writing_ || reopen_) return deliver(std::move(completion), RemoteSaveOutcome::failed(SaveMessages::kSaveInProgress));
  std::shared_ptr<PieceTableBuffer> buffer = session->documentBuffer;
  if (!buffer) return deliver(std::move(completion), RemoteSaveOutcome::nothingToSave());
  if (auto refusal = writeRefusal(std::nullopt, false)) {
    return deliver(std::move(completion), RemoteSaveOutcome::failed(*refusal));
  }
  if (needsRebaseline()) {
    if (const auto* remote = std::get_if<RemoteDocumentContext>(&*pendingSave_)) {
      const RemoteDocumentContext pending = *remote;
      return reopenRemote(pending, std::move(completion), onReopening);
    }
    return deliver(std::move(completion), RemoteSaveOutcome::failed(SaveMessages::kFinishLocalSaveFirst));
  }

  using Result = WriteResult;
  WriteJob job;
  switch (context.mode) {
    case RemoteMode::agent: {
      auto saver = std::dynamic_pointer_cast<HostFileSaving>(session->provider);
      if (!saver) return deliver(std::move(completion), RemoteSaveOutcome::nothingToSave());
      job = [saver, plan = buffer->savePlan(), path = context.path, connection = context.coordinator] {
        try {
          connection->saveOpenedFile(saver, plan, path);
        } catch (const RemoteSaver::SaveError& error) {
          if (error.kind != RemoteSaver::SaveError::Kind::linkLost) throw;
          return Result::lostLink();
        }
        return Result{};
      };
      break;
    }
    case RemoteMode::sshOnly: {
      auto snapshot = std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*buffer});
      RemoteUpload upload{context.coordinator->host(), context.path, {}, 0, expectedIdentity(session->provider)};
      job = [snapshot, upload, file = std::dynamic_pointer_cast<RemoteFileIdentity>(session->provider),
             connection = context.coordinator, uploader = uploadWithoutAgent,
             progress = onMainQueue(std::move(onProgress))] {
        // Every upload is an ssh run of its own, which connects anew; the connection is made
        // again here only so that the file can be opened again afterwards.
        if (connection->isLost() && !connection->reconnectIfLost()) {
          return Result::failure(SaveMessages::kNotReconnected);
        }
        // Staging reads every page the document keeps of the file again, which fails on a file
        // that changed size and takes long on a large one: a changed file is refused first.
        if (auto refusal = refusalOnHost(file, AgentCore::kChangedSinceOpened)) return Result::failure(*refusal);
        RemoteUploadResult uploaded;
        try {
          uploaded = uploadStagedDocument(snapshot, upload, uploader, progress);
        } catch (const AtomicSaver::SaveError&) {
          // A page that no longer reads: the file changed while the save read it.
          if (auto refusal = refusalOnHost(file, AgentCore::kChangedWhileSaving)) return Result::failure(*refusal);
          throw;
        }
        switch (uploaded) {
          case RemoteUploadResult::uploaded: return Result{};
          case RemoteUploadResult::changedSinceOpened: return Result::failure(AgentCore::kChangedSinceOpened);
          case RemoteUploadResult::changedWhileSaving: return Result::failure(AgentCore::kChangedWhileSaving);
          case RemoteUploadResult::notRegularFile: return Result::failure(AgentCore::notRegularFileRefusal());
          case RemoteUploadResult::linkLost: connection->markLost(); return Result::lostLink();
          case RemoteUploadResult::failed: break;
        }
        return Result::failure(SaveMessages::kUploadFailed);
      };
      break;
    }
    case RemoteMode::unreachable: return deliver(std::move(completion), RemoteSaveOutcome::nothingToSave());
  }

  runWrite(std::move(job), [buffer, context, completion = std::move(completion), onReopening = std::move(onReopening)](
                               DocumentSaveCoordinator& self, const WriteResult& result) {
    if (result.linkLost) return completion(RemoteSaveOutcome::linkLost());
    if (result.error) return completion(RemoteSaveOutcome::failed(*result.error));
    // Another document was installed meanwhile: a pending save for this buffer would lapse at once.
    if (self.replacedDuringWrite(buffer)) return completion(RemoteSaveOutcome::savedButNotRebaselined());
    self.reopenRemote(context, completion, onReopening);
  });
}

void DocumentSaveCoordinator::reopenRemote(const RemoteDocumentContext& context, RemoteCompletion completion,
                                           const std::function<void()>& onReopening) {
  // The bytes are on the host: until the file is open again, the save is pending and edits wait.
  rememberPendingSave(context);
  auto run = std::make_shared<RemoteCompletion>(std::move(completion));
  reopen_ = run;
  if (onReopening) onReopening();
  // The task keeps the coordinator until the main queue has the answer, as a write does.
  GlobalQueue::async([self = shared_from_this(), run, context] {
    std::shared_ptr<ContentProvider> reopened = context.coordinator->openProvider(context.path, std::nullopt);
    MainQueue::async([self, run, reopened] {
      if (self->reopen_ != run) {
        // Nobody waits for it any more.
        if (auto opened = std::dynamic_pointer_cast<HostFileSaving>(reopened)) opened->closeOnHost();
        return;
      }
      self->reopen_.reset();
      (*run)(self->finishRemoteSave(reopened));
    });
  });
}

void DocumentSaveCoordinator::cancelRemoteReopen() {
  std::shared_ptr<RemoteCompletion> run = std::move(reopen_);
  reopen_.reset();
  if (run) deliver(std::move(*run), RemoteSaveOutcome::savedButNotRebaselined());
}

RemoteSaveOutcome DocumentSaveCoordinator::finishRemoteSave(std::shared_ptr<ContentProvider> reopened) {
  auto closeReopened = [&reopened] {
    if (auto opened = std::dynamic_pointer_cast<HostFileSaving>(reopened)) opened->closeOnHost();
  };
  // The save stays pending unless the window closed or installed another document meanwhile (the
  // pending save then lapsed), and either way the re-opened file is not taken.
  if (!reopened || !needsRebaseline() || !liveHost()) {
    closeReopened();
    return RemoteSaveOutcome::savedButNotRebaselined();
  }
  auto previous = std::dynamic_pointer_cast<HostFileSaving>(session->provider);
  try {
    session->rebaseline(reopened, std::nullopt);
  } catch (const std::exception&) {
    closeReopened();
    return RemoteSaveOutcome::savedButNotRebaselined();
  }
  journal->baselineValid = true;
  if (previous) previous->closeOnHost();
  clearPendingSave();
  if (auto window = liveHost()) window->markDocumentSaved();
  journal->remove();
  return RemoteSaveOutcome::saved(reopened);
}

}  // namespace quarn
