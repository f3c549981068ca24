/*
 * Runs saves through a real session, journal and coordinator, and turns their callbacks into plain
 * return values. Each save method of the rig passes a callback that fills a local optional, then
 * runs the main queue until it is filled. The recording host logs the calls made on it, and the
 * rig's re-open function can fail on request. A document has to be opened through the rig before
 * its buffer is used.
 */
#include "support/SaveHosts.h"

#include <gtest/gtest.h>

#include <limits>

#include "App/WindowJournal.h"
#include "Model/PieceTableBuffer.h"
#include "Storage/FileWritability.h"
#include "Storage/LocalFileProvider.h"
#include "support/Patience.h"
#include "support/TestBuffers.h"

namespace quarn::test {

bool RecordingSaveHost::isDocumentWriteLocked() const {
  if (lockedByUser) return true;
  // An unknown writability counts as unlocked, so only a definite finding against writing locks
  // the document.
  FileWritability writability = fileWritability(session->fileURL);
  return writability != FileWritability::writable && writability != FileWritability::unknown;
}

void RecordingSaveHost::stopWatching() {
  calls.push_back("stop");
  watcher.stop();
}

void RecordingSaveHost::startWatching(const std::optional<std::filesystem::path>& url) {
  calls.push_back("start " + (url ? url->string() : std::string("none")));
  // The old watch ends even when there is no new url, so "start none" leaves nothing watched.
  watcher.stop();
  // The cast yields null when the session's provider is not crash-safe fallback storage.
  if (url) watcher.watch(*url, std::dynamic_pointer_cast<CrashSafeFallbackStorage>(session->provider), 1.0);
}

void RecordingSaveHost::markDocumentSaved() {
  calls.push_back("saved");
  unsavedChanges = false;
}

}  // namespace quarn::test

namespace quarn::test {

namespace {

// Reports a size beyond signed offsets, so a document refuses to be rebased onto it.
class OversizedProvider final : public ContentProvider {
 public:
  // The sum is done in unsigned arithmetic: 9223372036854775807 + 1 gives 9223372036854775808, one
  // more than int64_t can hold.
  uint64_t byteCount() const override { return uint64_t(std::numeric_limits<int64_t>::max()) + 1; }
  Bytes bytes(UByteRange) override { return {}; }
  std::string storageDescription() override { return "Oversized"; }
};

}  // namespace

bool waitForOutcome(const std::function<bool()>& arrived) {
  const bool done = MainQueue::runUntil(arrived, kPatience);
  // EXPECT lets the test go on after a timeout; await then returns a default-constructed outcome.
  EXPECT_TRUE(done) << "gave up after " << kPatience.count() << " s waiting for the save to report";
  return done;
}

SaveRig::SaveRig() : session(std::make_shared<DocumentSession>()), host(std::make_shared<RecordingSaveHost>(session)) {
  // The subject is built from the session at each call, so a document opened later is seen without
  // a new journal. Without a buffer the subject is not dirty.
  journal = JournalCoordinator::make(
      kJournalWriteDelay,
      [session = session] {
        JournalSubject subject;
        subject.fileURL = session->fileURL;
        subject.provider = session->provider;
        subject.buffer = session->documentBuffer;
        subject.isDirty = session->documentBuffer && session->documentBuffer->isDirty();
        subject.baselineIdentity = session->baselineIdentity;
        return subject;
      },
      delays.scheduler());
  coordinator = DocumentSaveCoordinator::make(session, journal, host, [this](const std::filesystem::path& url) {
    ++reopens;
    // Failures are used up before oversized re-opens. With both counters at 1, the first re-open
    // throws, the second gives the oversized provider and the third opens the file; reopens then
    // stands at 3.
    if (failingReopens > 0) {
      --failingReopens;
      throw LocalFileProvider::OpenError("cannot open " + url.filename().string());
    }
    if (oversizedReopens > 0) {
      --oversizedReopens;
      return std::shared_ptr<ContentProvider>(std::make_shared<OversizedProvider>());
    }
    return std::shared_ptr<ContentProvider>(std::make_shared<LocalFileProvider>(url));
  });
}

SaveRig::~SaveRig() {
  // Lets a write still running finish and report before the parts go away.
  waitForOutcome([this] { return !coordinator->isSaveInProgress(); });
  host->watcher.stop();
}

void SaveRig::openLocal(const std::filesystem::path& file) { openProvider(DocumentSession::makeProvider(file), file); }

void SaveRig::openProvider(std::shared_ptr<ContentProvider> provider, const std::optional<std::filesystem::path>& url) {
  auto buffer = openIndexed(provider);
  // ASSERT returns from this method only, so the caller runs on with the session as it was.
  ASSERT_NE(buffer, nullptr);
  session->open({std::move(provider), std::move(buffer)}, url);
  journal->baselineValid = true;
  // The host starts with unsaved changes set, so a freshly opened document has to clear them.
  host->unsavedChanges = false;
}

DocumentSaveOutcome SaveRig::saveAtomically(const std::filesystem::path& url, bool adoptingIdentity) {
  std::optional<DocumentSaveOutcome> outcome;
  coordinator->saveAtomically(url, adoptingIdentity, [&](const DocumentSaveOutcome& got) { outcome = got; });
  return await(outcome);
}

DocumentSaveOutcome SaveRig::saveInPlace(const std::optional<FileIdentity>& baseline) {
  std::optional<DocumentSaveOutcome> outcome;
  coordinator->saveInPlace(baseline, [&](const DocumentSaveOutcome& got) { outcome = got; });
  return await(outcome);
}

DocumentSaveOutcome SaveRig::savePatchingInPlace() {
  std::optional<DocumentSaveOutcome> outcome;
  coordinator->savePatchingInPlace(session->provider, [&](const DocumentSaveOutcome& got) { outcome = got; });
  return await(outcome);
}

RemoteSaveOutcome SaveRig::saveRemote(const RemoteDocumentContext& context) {
  std::optional<RemoteSaveOutcome> outcome;
  coordinator->saveRemote(context, [&](const RemoteSaveOutcome& got) { outcome = got; });
  return await(outcome);
}

}  // namespace quarn::test
