/*
 * Writes the document's buffer to a file or a block device and then makes the written bytes the
 * baseline for further edits. A save first checks that no write is running and that nothing
 * refuses it, then hands a snapshot or a save plan to a serial queue, and the result is handled
 * back on the main queue. When a file was written but could not be reopened, the save stays
 * pending with the buffer locked, and the next local save retries the reopening instead of
 * writing. The file watcher is stopped before a write and restarted once the result is known.
 */
#include "App/DocumentSaveCoordinator.h"

#include <atomic>
#include <system_error>

#include "App/ArchiveDocument.h"
#include "Model/PieceTableBuffer.h"
#include "Persistence/AtomicSaver.h"
#include "Persistence/BlockDeviceSaver.h"
#include "Persistence/InPlaceSaver.h"
#include "Persistence/SavePlanStreamer.h"
#include "Storage/ArchiveProvider.h"
#include "Storage/BlockDevice.h"
#include "Storage/FileWritability.h"
#include "Storage/LocalFileProvider.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

// Symbolic links resolved, then standardised; a path that cannot be resolved stays as written.
std::optional<fs::path> resolved(const std::optional<fs::path>& url) {
  if (!url) return std::nullopt;
  std::error_code error;
  fs::path real = fs::weakly_canonical(*url, error);
  // The error-code overload reports a failed lookup without throwing; the fallback works on the
  // text alone, so "/a/../b" becomes "/b".
  return error ? url->lexically_normal() : real;
}

void deliver(DocumentSaveCoordinator::Completion completion, DocumentSaveOutcome outcome) {
  // Early refusals are queued too, so a caller gets its completion by way of the main queue
  // whether or not a write took place.
  MainQueue::async([completion = std::move(completion), outcome = std::move(outcome)] { completion(outcome); });
}

}  // namespace

std::shared_ptr<DocumentSaveCoordinator> DocumentSaveCoordinator::make(std::shared_ptr<DocumentSession> session,
                                                                       std::shared_ptr<JournalCoordinator> journal,
                                                                       std::weak_ptr<DocumentSaveHost> host,
                                                                       LocalOpener opener) {
  if (!opener) {
    opener = [](const fs::path& url) -> std::shared_ptr<ContentProvider> {
      return std::make_shared<LocalFileProvider>(url);
    };
  }
  // Owned by a shared_ptr from the start, because runWrite calls shared_from_this.
  return std::shared_ptr<DocumentSaveCoordinator>(
      new DocumentSaveCoordinator(std::move(session), std::move(journal), std::move(host), std::move(opener)));
}

DocumentSaveCoordinator::DocumentSaveCoordinator(std::shared_ptr<DocumentSession> session,
                                                 std::shared_ptr<JournalCoordinator> journal,
                                                 std::weak_ptr<DocumentSaveHost> host, LocalOpener opener)
    : session(std::move(session)),
      journal(std::move(journal)),
      host(std::move(host)),
      uploadWithoutAgent([](const RemoteUpload&) { return RemoteUploadResult::failed; }),
      opener_(std::move(opener)) {}

DocumentSaveCoordinator::~DocumentSaveCoordinator() = default;

// MARK: Availability

bool DocumentSaveCoordinator::needsRebaseline() const {
  // A pending save counts only while the buffer it was written from is still the session's. Once
  // another document is installed or that buffer is freed, the leftover state has no effect.
  if (!pendingSave_) return false;
  std::shared_ptr<PieceTableBuffer> buffer = pendingBuffer_.lock();
  return buffer && buffer == session->documentBuffer;
}

bool DocumentSaveCoordinator::hasFileBackedDocument() const {
  return session->documentBuffer && session->provider && session->fileURL;
}

bool DocumentSaveCoordinator::isInPlaceSavePossible() const {
  if (!hasFileBackedDocument()) return false;
  // Compares the plan with the size of the stored bytes; no regions means that the edits cannot be
  // patched in, which saveInPlace reports as a refused length change.
  return InPlaceSaver::changedRegions(session->documentBuffer->savePlan(), int64_t(session->provider->byteCount()))
      .has_value();
}

bool DocumentSaveCoordinator::canSaveInPlace() const {
  std::shared_ptr<DocumentSaveHost> window = liveHost();
  // Evaluated left to right, so the save plan is built only for a document with unsaved changes,
  // no running write and no refusal.
  return window && !writing_ && window->hasUnsavedChanges() && !writeRefusal(session->fileURL, false) &&
         isInPlaceSavePossible();
}

// MARK: Refusals

std::optional<std::string> DocumentSaveCoordinator::writeRefusal(const std::optional<fs::path>& target,
                                                                 bool exporting) const {
  if (dynamic_cast<SaveAsRequiredStorage*>(session->provider.get())) {
    try {
      // Throws for a target that must not be written; the exception's message becomes the refusal.
      ArchiveDocument::checkWriteAllowed(session->provider.get(), target);
    } catch (const AtomicSaver::SaveError& refusal) {
      return refusal.message;
    }
    const auto* pendingLocal = pendingSave_ ? std::get_if<PendingLocalSave>(&*pendingSave_) : nullptr;
    const bool finishingThisSave = needsRebaseline() && pendingLocal && pendingLocal->url == *target;
    // A document that requires Save As can only be exported. The one exception is a pending save
    // to the same path: its bytes are already written, and the call has to get past this point to
    // finish the reopening.
    if (!exporting && !finishingThisSave) return kArchiveSaveRefusal;
  }

  // Compared with links resolved, so an export through a symbolic link to the document's own file
  // still meets the lock below. Two absent paths compare equal and count as the same file.
  const bool sameFile = resolved(target) == resolved(session->fileURL);
  std::shared_ptr<DocumentSaveHost> window = liveHost();
  if (window && window->isDocumentWriteLocked() && (sameFile || !exporting)) return SaveMessages::kLocked;

  switch (fileWritability(target)) {
    case FileWritability::immutable: return SaveMessages::kImmutable;
    case FileWritability::readOnlyVolume: return SaveMessages::kReadOnlyVolume;
    case FileWritability::noWriteAccess: return SaveMessages::kNoPermission;
    case FileWritability::writable:
    // An unknown verdict does not stop the save; if the write then fails, it reports its own
    // error.
    case FileWritability::unknown: break;
  }
  return std::nullopt;
}

// MARK: Pending save

void DocumentSaveCoordinator::rememberPendingSave(PendingSave pending) {
  const std::shared_ptr<PieceTableBuffer>& buffer = session->documentBuffer;
  // A failed retry comes through here again, and the first values must survive it. An unlocked
  // buffer records false and is then locked below; recording again would store true, and
  // clearPendingSave would leave the document locked.
  if (!needsRebaseline()) {
    // The explicit lock only: an edit-permission refusal (the user's lock) has its own state, and
    // turning it into an explicit lock would keep the document locked after the user unlocks it.
    lockBeforePendingSave_ = buffer && buffer->explicitLock;
    const auto* local = std::get_if<PendingLocalSave>(&pending);
    pendingLocalIdentity_ = local ? FileIdentityReader::identity(local->url) : std::nullopt;
  }
  pendingSave_ = std::move(pending);
  pendingBuffer_ = buffer;
  if (buffer) buffer->explicitLock = true;
  // The journal's baseline stays invalid until a later rebaseline succeeds and sets this flag
  // again.
  journal->baselineValid = false;
  journal->remove();
}

void DocumentSaveCoordinator::clearPendingSave() {
  // Has to come before the resets, since needsRebaseline reads the state they clear. A buffer
  // installed in the meantime keeps its own lock.
  if (needsRebaseline()) session->documentBuffer->explicitLock = lockBeforePendingSave_;
  pendingSave_.reset();
  pendingBuffer_.reset();
  pendingLocalIdentity_.reset();
}

std::optional<DocumentSaveOutcome> DocumentSaveCoordinator::retryLocalRebaselineIfNeeded() {
  // Nothing pending gives nullopt, and the caller goes on to write. Otherwise the caller returns
  // the outcome from here as its own and writes nothing.
  if (!needsRebaseline()) return std::nullopt;
  if (const auto* local = std::get_if<PendingLocalSave>(&*pendingSave_)) {
    // Copied because finishLocalSave resets or replaces pendingSave_, which local points into.
    const PendingLocalSave pending = *local;
    return finishLocalSave(pending.url, pending.adoptingIdentity);
  }
  return DocumentSaveOutcome::failed(SaveMessages::kFinishRemoteSaveFirst);
}

// MARK: Re-open

void DocumentSaveCoordinator::startWatchingSessionFile() {
  if (auto window = liveHost()) window->startWatching(session->fileURL);
}

// Reopens the written file and puts the session on top of it. It serves both a write that has just
// ended and the retry of a pending one; a failure to open or to rebaseline makes the save pending,
// as the bytes are already in the file.
DocumentSaveOutcome DocumentSaveCoordinator::finishLocalSave(const fs::path& url, bool adoptingIdentity) {
  std::shared_ptr<ContentProvider> reopened;
  try {
    reopened = opener_(url);
  } catch (const std::exception&) {
    startWatchingSessionFile();
    rememberPendingSave(PendingLocalSave{url, adoptingIdentity});
    return DocumentSaveOutcome::savedButNotRebaselined();
  }

  if (needsRebaseline()) {
    auto* opened = dynamic_cast<FileBaselineProviding*>(reopened.get());
    // Only a retry gets here with a pending save. The file must still have the identity noted when
    // the save became pending, or the session would adopt bytes that this save did not write. An
    // identity missing on either side is refused as well.
    if (!pendingLocalIdentity_ || !opened || !(*pendingLocalIdentity_ == opened->openedFileIdentity())) {
      return DocumentSaveOutcome::failed(SaveMessages::kChangedAgain);
    }
  }

  try {
    session->rebaseline(reopened, url);
  } catch (const std::exception&) {
    rememberPendingSave(PendingLocalSave{url, adoptingIdentity});
    startWatchingSessionFile();
    return DocumentSaveOutcome::savedButNotRebaselined();
  }

  journal->baselineValid = true;
  // Waits until the rebaseline has succeeded, because a failure above still needs the recorded
  // lock and identity for the next retry.
  clearPendingSave();
  if (auto window = liveHost()) window->markDocumentSaved();
  journal->remove();

  std::optional<fs::path> result;
  // The path is reported only when the save adopts an identity or the session's file differs.
  // Paths are compared normalised: "/d/./a.txt" and "/d/a.txt" are equal, so a plain save between
  // them returns no path.
  if (adoptingIdentity || !session->fileURL || session->fileURL->lexically_normal() != url.lexically_normal()) {
    session->fileURL = url;
    result = url;
  }
  // Comes after fileURL is updated, so that the watcher follows the new file.
  startWatchingSessionFile();
  return DocumentSaveOutcome::saved(result);
}

// MARK: The write phase

namespace {
// Shared by all coordinators of the process, and atomic because it is raised by the thread that
// starts a write and lowered on a save queue.
std::atomic<int> runningWrites{0};
}  // namespace

int DocumentSaveCoordinator::writesRunning() { return runningWrites.load(); }

SerialQueue& DocumentSaveCoordinator::saveQueue() {
  if (!queue_) queue_ = std::make_unique<SerialQueue>(queueLabel(".save"));
  return *queue_;
}

bool DocumentSaveCoordinator::replacedDuringWrite(const std::shared_ptr<PieceTableBuffer>& written) const {
  // Another document can be installed while the queue writes, and the result must then not touch
  // it. The caller still holds the written buffer, so a new one cannot have the same address.
  return session->documentBuffer != written;
}

void DocumentSaveCoordinator::runWrite(WriteJob job,
                                       std::function<void(DocumentSaveCoordinator&, const WriteResult&)> then) {
  std::shared_ptr<PieceTableBuffer> buffer = session->documentBuffer;
  const bool lockBefore = buffer->explicitLock;
  // Holds off edits until the result is handled: one made after the snapshot or plan was taken
  // would be missing from the written bytes.
  buffer->explicitLock = true;
  writing_ = true;
  runningWrites.fetch_add(1);
  // The queued task keeps the coordinator alive until the main queue has the result and hands its
  // reference on, so the coordinator is always released on the main thread.
  saveQueue().async([self = shared_from_this(), buffer, lockBefore, job = std::move(job), then = std::move(then),
                     around = aroundWriteForTesting]() mutable {
    WriteResult result;
    try {
      if (around) {
        around([&] { result = job(); });
      } else {
        result = job();
      }
    } catch (const std::exception& error) {
      // An exception must not leave the queued task, so it travels to the main queue as the
      // result's error.
      result.error = error.what();
    } catch (...) {
      result.error = "The save failed.";
    }
    // Lowered when the writing ends, before the completion has run; a count of 0 therefore does
    // not mean that the outcomes were delivered.
    runningWrites.fetch_sub(1);
    // What the write held (the snapshot, a remote provider) is let go on the main thread too.
    MainQueue::async([self = std::move(self), buffer = std::move(buffer), lockBefore, result = std::move(result),
                      then = std::move(then), job = std::move(job)] {
      // Restored before the continuation runs, because rememberPendingSave reads this flag and
      // must see the state from before the write, not the write's own lock.
      buffer->explicitLock = lockBefore;
      self->writing_ = false;
      then(*self, result);
    });
  });
}

// MARK: Local saves

void DocumentSaveCoordinator::saveAtomically(const fs::path& url, bool adoptingIdentity, Completion completion) {
  if (writing_) return deliver(std::move(completion), DocumentSaveOutcome::failed(SaveMessages::kSaveInProgress));
  // The identity flag doubles as the export flag: a save that adopts the new path may leave a
  // locked document for another file.
  if (auto refusal = writeRefusal(url, adoptingIdentity)) {
    return deliver(std::move(completion), DocumentSaveOutcome::failed(*refusal));
  }
  if (auto retried = retryLocalRebaselineIfNeeded()) return deliver(std::move(completion), *retried);
  std::shared_ptr<PieceTableBuffer> buffer = session->documentBuffer;
  if (!buffer) return deliver(std::move(completion), DocumentSaveOutcome::nothingToSave());

  if (auto window = liveHost()) window->stopWatching();
  // The queue reads this snapshot, not the live buffer, which stays with the main thread.
  auto snapshot = std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*buffer});
  runWrite(
      [snapshot, url] {
        AtomicSaver::SaveOutcome written = SavePlanStreamer{snapshot, kSaveChunkSize}.save(url);
        return WriteResult{std::nullopt, written.warning, false};
      },
      [buffer, url, adoptingIdentity, completion = std::move(completion)](DocumentSaveCoordinator& self,
                                                                          const WriteResult& result) {
        if (result.error) {
          self.startWatchingSessionFile();
          return completion(DocumentSaveOutcome::failed(*result.error));
        }
        // The starting value already fits a replaced document: the bytes are in the file, but
        // there is nothing left to rebaseline.
        DocumentSaveOutcome outcome = DocumentSaveOutcome::savedButNotRebaselined();
        if (self.replacedDuringWrite(buffer)) {
          self.startWatchingSessionFile();
        } else {
          // Cleared even if the reopening then fails, since the buffer's content has been written.
          buffer->clearDirty();
          outcome = self.finishLocalSave(url, adoptingIdentity);
        }
        // Set last, because finishLocalSave returns a fresh outcome that would overwrite it.
        outcome.warning = result.warning;
        completion(outcome);
      });
}

void DocumentSaveCoordinator::saveInPlace(const std::optional<FileIdentity>& baseline, Completion completion) {
  if (writing_) return deliver(std::move(completion), DocumentSaveOutcome::failed(SaveMessages::kSaveInProgress));
  if (auto refusal = writeRefusal(session->fileURL, false)) {
    return deliver(std::move(completion), DocumentSaveOutcome::failed(*refusal));
  }
  if (auto retried = retryLocalRebaselineIfNeeded()) return deliver(std::move(completion), *retried);
  if (!hasFileBackedDocument()) return deliver(std::move(completion), DocumentSaveOutcome::nothingToSave());

  std::shared_ptr<PieceTableBuffer> buffer = session->documentBuffer;
  const fs::path url = *session->fileURL;
  std::vector<SaveSegment> plan = buffer->savePlan();
  const int64_t originalSize = int64_t(session->provider->byteCount());
  // Refused before the watcher is stopped and the buffer locked, so there is nothing to undo.
  if (!InPlaceSaver::changedRegions(plan, originalSize)) {
    return deliver(std::move(completion), DocumentSaveOutcome::refusedLengthChange());
  }

  if (auto window = liveHost()) window->stopWatching();
  std::error_code ignored;
  // Looked up before the write and handed to the saver; if the lookup fails, the path counts as no
  // link.
  const bool openedThroughLink = fs::is_symlink(url, ignored);
  runWrite(
      [plan = std::move(plan), url, originalSize, baseline, openedThroughLink] {
        InPlaceSaver::save(plan, url, originalSize, baseline, openedThroughLink);
        return WriteResult{};
      },
      [buffer, url, completion = std::move(completion)](DocumentSaveCoordinator& self, const WriteResult& result) {
        if (result.error) {
          if (auto window = self.liveHost()) window->startWatching(url);
          return completion(DocumentSaveOutcome::failed(*result.error));
        }
        if (self.replacedDuringWrite(buffer)) {
          self.startWatchingSessionFile();
          return completion(DocumentSaveOutcome::savedButNotRebaselined());
        }
        completion(self.finishLocalSave(url, false));
      });
}

void DocumentSaveCoordinator::savePatchingInPlace(std::shared_ptr<ContentProvider> storage, Completion completion) {
  if (writing_) return deliver(std::move(completion), DocumentSaveOutcome::failed(SaveMessages::kSaveInProgress));
  std::shared_ptr<PieceTableBuffer> buffer = session->documentBuffer;
  auto* inPlace = dynamic_cast<InPlaceOnlyStorage*>(storage.get());
  // Storage that offers no device to patch is reported as nothing to save.
  if (!buffer || !inPlace) return deliver(std::move(completion), DocumentSaveOutcome::nothingToSave());
  if (auto refusal = writeRefusal(session->fileURL, false)) {
    return deliver(std::move(completion), DocumentSaveOutcome::failed(*refusal));
  }

  // From here on the watcher is restarted on the session's file as the last act, whatever happens.
  if (auto window = liveHost()) window->stopWatching();
  std::shared_ptr<BlockDevice> device = inPlace->inPlaceDevice();
  runWrite(
      [plan = buffer->savePlan(), device] {
        WriteResult result;
        // A plan that does not keep the length comes back as false, not as an exception, and gets
        // an outcome of its own.
        result.lengthChanged = !BlockDeviceSaver::save(plan, *device);
        return result;
      },
      [buffer, storage = std::move(storage), completion = std::move(completion)](DocumentSaveCoordinator& self,
                                                                                 const WriteResult& result) {
        DocumentSaveOutcome outcome = DocumentSaveOutcome::saved();
        if (result.error) {
          outcome = DocumentSaveOutcome::failed(*result.error);
        } else if (result.lengthChanged) {
          outcome = DocumentSaveOutcome::refusedLengthChange();
        } else if (self.replacedDuringWrite(buffer)) {
          outcome = DocumentSaveOutcome::savedButNotRebaselined();
        } else {
          try {
            // The same storage becomes the baseline again, without a path and without reopening. A
            // failure here is reported as a failed save and leaves no pending one.
            self.session->rebaseline(storage, std::nullopt);
            self.journal->baselineValid = true;
            if (auto window = self.liveHost()) window->markDocumentSaved();
            self.journal->remove();
          } catch (const std::exception& error) {
            outcome = DocumentSaveOutcome::failed(error.what());
          }
        }
        self.startWatchingSessionFile();
        completion(outcome);
      });
}

}  // namespace quarn
