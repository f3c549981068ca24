#include "Persistence/JournalCoordinator.h"

#include <algorithm>
#include <limits>

#include "Model/DocumentReadError.h"
#include "Persistence/JournalReassembler.h"

namespace quarn {

std::shared_ptr<JournalCoordinator> JournalCoordinator::make(std::chrono::nanoseconds writeDelay, Subject subject,
                                                             Scheduler scheduler) {
  return std::shared_ptr<JournalCoordinator>(
      new JournalCoordinator(writeDelay, std::move(subject), std::move(scheduler)));
}

JournalCoordinator::JournalCoordinator(std::chrono::nanoseconds writeDelay, Subject subject, Scheduler scheduler)
    : writeDelay(writeDelay), subject_(std::move(subject)), scheduler_(std::move(scheduler)) {}

JournalCoordinator::~JournalCoordinator() { cancelPendingWrite(); }

void JournalCoordinator::cancelPendingWrite() {
  if (pendingWrite_) pendingWrite_->cancel();
  pendingWrite_.reset();
}

void JournalCoordinator::scheduleWrite() {
  if (!subject_().fileURL) return;
  if (!baselineValid) return;
  cancelPendingWrite();
  std::weak_ptr<JournalCoordinator> weak = weak_from_this();
  pendingWrite_ = scheduler_(writeDelay, [weak] {
    if (auto coordinator = weak.lock()) {
      coordinator->pendingWrite_.reset();
      coordinator->writeNow();
    }
  });
}

void JournalCoordinator::writeNow() {
  if (!baselineValid) return;
  const JournalSubject subject = subject_();
  if (!subject.fileURL || !subject.buffer || !subject.provider) return;
  if (!subject.isDirty) return;
  // Another session holds the journal: it writes its own edits there.
  if (!ownsJournal()) return;
  if (!subject.baselineIdentity) {
    suspendForExternalChange();
    return;
  }
  // A journal describes ranges of one exact file; once that file is gone it would restore
  // foreign bytes.
  const std::optional<FileIdentity> current = FileIdentityReader::identity(*subject.fileURL);
  if (!current || *current != *subject.baselineIdentity) {
    suspendForExternalChange();
    return;
  }
  const uint64_t size = subject.provider->byteCount();
  if (size > uint64_t(std::numeric_limits<int64_t>::max())) return;  // the buffer refuses such providers
  // The edits of a session that ended without saving wait to be offered.
  if (!mayReplaceHeldJournal(*subject.fileURL)) return;

  DeltaJournal journal;
  journal.originalPath = subject.fileURL->string();
  journal.originalSize = int64_t(size);
  journal.identity = subject.baselineIdentity;
  journal.plan = subject.buffer->savePlan();
  try {
    lock_->write(journal.encoded());
  } catch (const std::exception&) {
    // Journaling is best effort; the previous journal, if any, stays in place.
  }
}

void JournalCoordinator::suspendForExternalChange() {
  baselineValid = false;
  cancelPendingWrite();
}

void JournalCoordinator::remove() {
  cancelPendingWrite();
  const JournalSubject subject = subject_();
  if (subject.fileURL && ownsJournal() && mayReplaceHeldJournal(*subject.fileURL)) lock_->remove();
}

bool JournalCoordinator::ownsJournal() {
  const std::optional<std::filesystem::path> url = subject_().fileURL;
  if (!url) {
    lock_.reset();
    return false;
  }
  const std::filesystem::path journal = DeltaJournalStore::journalURL(*url);
  if (!lock_ || lock_->journalURL() != journal) lock_.emplace(journal);
  return lock_->take();
}

bool JournalCoordinator::mayReplaceHeldJournal(const std::filesystem::path& fileURL) {
  if (!lock_->holdsFile() || lock_->isOwnJournal()) return true;
  bool restores = false;
  try {
    restores = DeltaJournalStore::matchesBaseline(lock_->read(), fileURL);
  } catch (const std::exception&) {
    // Unreadable or undecodable: nothing could restore it.
  }
  if (restores) lock_->release();
  return !restores;
}

void JournalCoordinator::followDocument() {
  const std::optional<std::filesystem::path> url = subject_().fileURL;
  if (lock_ && (!url || lock_->journalURL() != DeltaJournalStore::journalURL(*url))) lock_.reset();
}

DeltaJournal JournalCoordinator::heldJournal() {
  if (!ownsJournal()) throw QuarnError(lock_ ? lock_->refusal() : "the document has no file");
  return lock_->read();
}

void JournalCoordinator::adoptJournal() {
  if (ownsJournal()) lock_->adopt();
}

bool JournalCoordinator::discardJournal() {
  cancelPendingWrite();
  return ownsJournal() && lock_->remove();
}

int64_t JournalCoordinator::restoreReadSize(const DeltaJournal& journal) {
  const JournalSubject subject = subject_();
  const uint64_t providerSize = subject.provider ? subject.provider->byteCount() : 0;
  if (providerSize > uint64_t(std::numeric_limits<int64_t>::max())) {
    throw DocumentReadError(0, "Recovery baseline is too large");
  }
  const int64_t bufferSize = subject.buffer ? subject.buffer->byteCount() : 0;
  const int64_t planSize = JournalReassembler::reconstructedSize(journal.plan);
  return std::max({int64_t(providerSize), bufferSize, planSize});
}

std::optional<Bytes> JournalCoordinator::restoredBytes(const DeltaJournal& journal) {
  const JournalSubject subject = subject_();
  if (!subject.buffer || !subject.provider) return std::nullopt;
  Bytes rebuilt = JournalReassembler::reconstruct(journal.plan, *subject.provider);
  // The plan holds the file's byte-order mark; the document's bytes do not.
  if (subject.buffer->hasBOM() && rebuilt.size() >= 3 && rebuilt[0] == 0xEF && rebuilt[1] == 0xBB &&
      rebuilt[2] == 0xBF) {
    rebuilt.erase(rebuilt.begin(), rebuilt.begin() + 3);
  }

  const int64_t count = subject.buffer->byteCount();
  Bytes current(size_t(std::max<int64_t>(0, count)));
  int64_t got = 0;
  while (got < count) {
    const int64_t n = subject.buffer->read(got, std::span<uint8_t>(current).subspan(size_t(got)));
    if (n <= 0) break;
    got += n;
  }
  if (got != count) throw DocumentReadError(got, "Could not read the complete current document");
  if (rebuilt == current) return std::nullopt;
  return rebuilt;
}

}  // namespace quarn
