// Saves of documents that live on a remote host: through the agent's write, or staged in a private
// local folder and uploaded without one; then re-opened on the host like a local save.
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "App/DocumentSaveCoordinator.h"
#include "Model/PieceTableBuffer.h"
#include "Persistence/SavePlanStreamer.h"
#include "Remote/HostFileSaving.h"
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

// Writes the whole document into a private staging folder and hands the staged file to the
// uploader. Throws the staging errors, or RemoteSaveError when the upload did not complete.
void uploadStagedDocument(const std::shared_ptr<PieceTableBuffer>& snapshot, const std::string& host,
                          const std::string& path, const DocumentSaveCoordinator::Uploader& upload) {
  UploadFolder folder;
  const fs::path staged = folder.path / DocumentSaveCoordinator::kUploadFileName;
  SavePlanStreamer{snapshot, DocumentSaveCoordinator::kSaveChunkSize}.save(staged);
  struct stat status {};
  if (::stat(staged.c_str(), &status) != 0 || status.st_size < 0) {
    throw DocumentSaveCoordinator::RemoteSaveError();
  }
  if (!upload || !upload(host, path, staged, int64_t(status.st_size))) throw DocumentSaveCoordinator::RemoteSaveError();
}

}  // namespace

void DocumentSaveCoordinator::saveRemote(const RemoteDocumentContext& context, RemoteCompletion completion,
                                         std::function<void()> onReopening) {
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

  WriteJob job;
  switch (context.mode) {
    case RemoteMode::agent: {
      auto saver = std::dynamic_pointer_cast<HostFileSaving>(session->provider);
      if (!saver) return deliver(std::move(completion), RemoteSaveOutcome::nothingToSave());
      job = [saver, plan = buffer->savePlan(), path = context.path] {
        saver->saveOnHost(plan, path);
        return WriteResult{};
      };
      break;
    }
    case RemoteMode::sshOnly: {
      auto snapshot = std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*buffer});
      job = [snapshot, host = context.coordinator->host(), path = context.path, upload = uploadWithoutAgent] {
        uploadStagedDocument(snapshot, host, path, upload);
        return WriteResult{};
      };
      break;
    }
    case RemoteMode::unreachable: return deliver(std::move(completion), RemoteSaveOutcome::nothingToSave());
  }

  runWrite(std::move(job), [buffer, context, completion = std::move(completion),
                            onReopening = std::move(onReopening)](DocumentSaveCoordinator& self,
                                                                  const WriteResult& result) {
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
