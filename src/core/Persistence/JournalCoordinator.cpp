#include "Persistence/JournalCoordinator.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <utility>

#include "Model/DocumentReadError.h"
#include "Persistence/AtomicSaver.h"
#include "Persistence/JournalEncoder.h"
#include "Persistence/JournalReassembler.h"

namespace quarn {

namespace {

std::atomic<int> runningTasks{0};

std::string quotedName(const std::filesystem::path& url) { return "\u201C" + url.filename().string() + "\u201D"; }

// A journal read for an offer, shared with the window until the restore is settled. Millions of
// entries take a while to free, so a large one is freed on the pool wherever it is let go of.
std::shared_ptr<const DeltaJournal> sharedJournal(DeltaJournal&& journal) {
  constexpr size_t kFreedOnThePoolFrom = 65536;
  if (journal.plan.size() < kFreedOnThePoolFrom) return std::make_shared<const DeltaJournal>(std::move(journal));
  return std::shared_ptr<const DeltaJournal>(new DeltaJournal(std::move(journal)), [](const DeltaJournal* large) {
    GlobalQueue::async([large] { delete large; });
  });
}

}  // namespace

// One journal file: the lock on it, and the work that runs on it. The work has the lock to itself
// while it runs on the pool; the main thread leaves the lock alone meanwhile and notes what it
// asked for, which follows once the work has ended.
struct JournalCoordinator::Slot {
  Slot(std::filesystem::path journalURL, std::filesystem::path documentURL, DeltaJournalStore::Limits limits)
      : journalURL(journalURL), documentURL(std::move(documentURL)), limits(limits), lock(std::move(journalURL)) {}

  const std::filesystem::path journalURL;
  const std::filesystem::path documentURL;
  const DeltaJournalStore::Limits limits;
  JournalLock lock;

  // Main thread.
  bool busy = false;
  uint64_t work = 0;  // the number of the latest piece of work
  std::function<void()> finish;
  bool writeAgain = false;
  bool removeAfter = false;
  bool discardAfter = false;
  bool adoptAfter = false;
  // Makes the write asked for while the work ran; set by the coordinator, which it holds weakly.
  std::function<void()> writeAgainNow;

  // Shared with the worker.
  std::mutex mutex;
  std::condition_variable changed;
  bool working = false;

  // Runs `work` on the pool and `done` with its result on the main thread, then what was asked
  // for meanwhile.
  template <typename Result>
  static void start(const std::shared_ptr<Slot>& slot, std::function<Result()> work,
                    std::function<void(Result&)> done) {
    slot->busy = true;
    const uint64_t number = ++slot->work;
    auto result = std::make_shared<Result>();
    slot->finish = [result, done = std::move(done)] { done(*result); };
    {
      std::lock_guard lock(slot->mutex);
      slot->working = true;
    }
    runningTasks.fetch_add(1);
    // `slot = slot`: a plain copy of the const reference would stay const, and could not be moved.
    GlobalQueue::async([slot = slot, number, result, work = std::move(work)]() mutable {
      try {
        *result = work();
      } catch (...) {
        // Each piece of work answers its own failures; this leaves the empty result.
      }
      // What it held (a snapshot of the document) is let go of here, not on the main thread.
      work = nullptr;
      {
        std::lock_guard lock(slot->mutex);
        slot->working = false;
      }
      slot->changed.notify_all();
      // The slot (and the journal's lock with it) goes to the main thread with the result: held
      // here any longer, a file reopened at once would find its journal taken.
      MainQueue::async([slot = std::move(slot), number] { end(slot, number); });
    });
  }

  // Takes the result of the work that ended, once.
  static void end(const std::shared_ptr<Slot>& slot, uint64_t number) {
    if (!slot->busy || slot->work != number) return;
    slot->busy = false;
    runningTasks.fetch_sub(1);
    std::function<void()> finish = std::exchange(slot->finish, nullptr);
    finish();
    followUp(slot);
  }

  // Waits on this thread for the work to end, and for the work that follows it.
  static void settle(const std::shared_ptr<Slot>& slot) {
    while (slot->busy) {
      {
        std::unique_lock lock(slot->mutex);
        slot->changed.wait(lock, [&] { return !slot->working; });
      }
      end(slot, slot->work);
    }
  }

  static void followUp(const std::shared_ptr<Slot>& slot) {
    if (slot->busy) return;
    if (std::exchange(slot->discardAfter, false) && slot->lock.take()) slot->lock.remove();
    if (std::exchange(slot->adoptAfter, false) && slot->lock.take()) slot->lock.adopt();
    if (std::exchange(slot->removeAfter, false)) remove(slot);
    if (!slot->busy && std::exchange(slot->writeAgain, false) && slot->writeAgainNow) slot->writeAgainNow();
  }

  // Deletes the held journal: at once when this session wrote it; one another session left is
  // looked at on the pool first, and kept when it must be (keepForeign).
  static void remove(const std::shared_ptr<Slot>& slot) {
    if (slot->busy) {
      slot->removeAfter = true;
      slot->writeAgain = false;
      return;
    }
    if (!slot->lock.take() || !slot->lock.holdsFile()) return;
    if (slot->lock.isOwnJournal()) {
      slot->lock.remove();
      return;
    }
    start<bool>(
        slot,
        [slot] {
          if (!slot->keepForeign()) slot->lock.remove();
          return true;
        },
        [](bool&) {});
  }

  // On the pool, with the lock holding a journal this session did not write: whether that journal
  // must stay. Only one whose fields before the plan read and name another file (or another
  // version of this one) may go; one for the file as it is stays whatever else is wrong with it
  // (too large to be restored here, undecodable, unreadable, no memory to read it), and so does one
  // of which nothing can be told, since only the user may remove it. A journal that stays is let
  // go of, for the session that opens the file next to offer; the answer is then why the edits
  // here have no journal.
  std::optional<std::string> keepForeign() {
    // Both files as they are before the journal is read: the answer stands while neither changes.
    const std::optional<struct stat> journalNow = lock.heldStatus();
    struct stat documentNow {};
    const bool known = journalNow && ::stat(documentURL.c_str(), &documentNow) == 0;
    const bool same = known && kept && AtomicSaver::sameRevision(kept->journal, *journalNow) &&
                      AtomicSaver::sameRevision(kept->document, documentNow);
    std::optional<std::string> answer = same ? std::optional(kept->answer) : whyKept();
    kept.reset();
    if (!answer) return std::nullopt;
    if (known) kept = Kept{*journalNow, documentNow, *answer};
    lock.release();
    return answer;
  }

  // Only the work on the pool: a journal kept, with both files as they were when it was read, so
  // that it is not read through again at every write of the edits here.
  struct Kept {
    struct stat journal;
    struct stat document;
    std::string answer;
  };
  std::optional<Kept> kept;

  // keepForeign's answer from the journal as it is read now: its header first, and the rest, read
  // through keeping nothing, only when the header names the file as it is.
  std::optional<std::string> whyKept() {
    const std::string unreadable =
        " that cannot be read; move it elsewhere to protect the edits here";
    try {
      if (!DeltaJournalStore::matchesBaseline(lock.readHeader(), documentURL)) return std::nullopt;
    } catch (...) {
      return quotedName(journalURL) + " may keep unsaved edits of an earlier session" + unreadable;
    }
    try {
      (void)lock.check(limits);
    } catch (const JournalTooLargeError&) {
      return quotedName(journalURL) +
             " keeps unsaved edits of an earlier session, more than can be restored; move it elsewhere to protect "
             "the edits here";
    } catch (...) {
      return quotedName(journalURL) + " keeps unsaved edits of an earlier session" + unreadable;
    }
    return quotedName(journalURL) +
           " keeps unsaved edits of an earlier session; close this file and open it again to restore or discard them";
  }
};

namespace {

struct WriteOutcome {
  std::optional<std::string> unprotected;
};

}  // namespace

std::shared_ptr<JournalCoordinator> JournalCoordinator::make(std::chrono::nanoseconds writeDelay, Subject subject,
                                                             Scheduler scheduler, DeltaJournalStore::Limits limits) {
  return std::shared_ptr<JournalCoordinator>(
      new JournalCoordinator(writeDelay, std::move(subject), std::move(scheduler), limits));
}

JournalCoordinator::JournalCoordinator(std::chrono::nanoseconds writeDelay, Subject subject, Scheduler scheduler,
                                       DeltaJournalStore::Limits limits)
    : writeDelay(writeDelay), limits(limits), subject_(std::move(subject)), scheduler_(std::move(scheduler)) {}

JournalCoordinator::~JournalCoordinator() { cancelPendingWrite(); }

int JournalCoordinator::tasksRunning() { return runningTasks.load(); }

bool JournalCoordinator::isWorking() const { return slot_ && slot_->busy; }

void JournalCoordinator::cancelPendingWrite() {
  if (pendingWrite_) pendingWrite_->cancel();
  pendingWrite_.reset();
}

std::shared_ptr<JournalCoordinator::Slot> JournalCoordinator::slotFor(const std::filesystem::path& fileURL) {
  const std::filesystem::path journal = DeltaJournalStore::journalURL(fileURL);
  if (!slot_ || slot_->journalURL != journal) {
    slot_ = std::make_shared<Slot>(journal, fileURL, limits);
    std::weak_ptr<JournalCoordinator> weak = weak_from_this();
    std::weak_ptr<Slot> weakSlot = slot_;
    slot_->writeAgainNow = [weak, weakSlot] {
      auto self = weak.lock();
      if (self && self->slot_ == weakSlot.lock()) self->writeNow();
    };
  }
  return slot_;
}

void JournalCoordinator::report(const std::optional<std::string>& unprotected) {
  if (onProtection) onProtection(unprotected);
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
  std::shared_ptr<Slot> slot = slotFor(*subject.fileURL);
  if (slot->busy) {
    slot->writeAgain = true;
    return;
  }
  // Another session holds the journal: it writes its own edits there.
  if (!slot->lock.take()) {
    report(slot->lock.refusal());
    return;
  }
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

  const JournalHeader header{subject.fileURL->string(), int64_t(size), subject.baselineIdentity};
  auto snapshot = std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*subject.buffer});
  std::weak_ptr<JournalCoordinator> weak = weak_from_this();
  Slot::start<WriteOutcome>(
      slot,
      [slot, snapshot, header]() -> WriteOutcome {
        const DeltaJournalStore::Limits& limits = slot->limits;
        // The edits of a session that ended without saving wait to be offered.
        if (slot->lock.holdsFile() && !slot->lock.isOwnJournal()) {
          if (std::optional<std::string> kept = slot->keepForeign()) return {kept};
        }
        const std::vector<SaveSpan> spans = snapshot->saveSpans();
        JournalSize encoded(header);
        for (const SaveSpan& span : spans) {
          if (span.kind == SaveSpan::Kind::original) {
            encoded.original(span.range);
          } else {
            encoded.added(span.range.count());
          }
        }
        // A journal that could not be restored protects nothing; the last one that could stays.
        if (encoded.entries > limits.entries) {
          return {"its recovery journal would hold " + DeltaJournalStore::describeEntries(limits.entries) +
                  ", more than can be restored"};
        }
        if (encoded.bytes > limits.bytes) {
          return {"its recovery journal would be " + DeltaJournalStore::describeBytes(limits.bytes) +
                  ", more than can be restored"};
        }
        try {
          slot->lock.write([&](FileHandle& handle) {
            JournalEncoder encoder(header, [&handle](std::string_view piece) {
              handle.write(std::span(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()));
            });
            for (const SaveSpan& span : spans) {
              if (span.kind == SaveSpan::Kind::original) {
                encoder.original(span.range);
              } else {
                encoder.added(span.range.lower, span.range.count(), [&snapshot](int64_t from, std::span<uint8_t> into) {
                  return snapshot->copyAddedBytes(from, into);
                });
              }
            }
            encoder.finish();
          });
        } catch (const std::exception& error) {
          return {"its recovery journal cannot be written (" + std::string(error.what()) + ")"};
        }
        return {};
      },
      [weak, slot](WriteOutcome& outcome) {
        auto self = weak.lock();
        if (self && self->slot_ == slot) self->report(outcome.unprotected);
      });
}

void JournalCoordinator::flush() {
  const bool pending = pendingWrite_ != nullptr;
  cancelPendingWrite();
  if (slot_) Slot::settle(slot_);
  if (pending) writeNow();
  if (slot_) Slot::settle(slot_);
}

void JournalCoordinator::suspendForExternalChange() {
  baselineValid = false;
  cancelPendingWrite();
}

void JournalCoordinator::remove() {
  cancelPendingWrite();
  const JournalSubject subject = subject_();
  if (subject.fileURL) Slot::remove(slotFor(*subject.fileURL));
}

bool JournalCoordinator::ownsJournal() {
  const std::optional<std::filesystem::path> url = subject_().fileURL;
  if (!url) {
    slot_.reset();
    return false;
  }
  std::shared_ptr<Slot> slot = slotFor(*url);
  // The work running on the journal took it first.
  return slot->busy || slot->lock.take();
}

void JournalCoordinator::followDocument() {
  const std::optional<std::filesystem::path> url = subject_().fileURL;
  if (slot_ && (!url || slot_->journalURL != DeltaJournalStore::journalURL(*url))) slot_.reset();
}

std::shared_ptr<Cancellable> JournalCoordinator::readHeldJournal(
    std::function<void(uint64_t read, uint64_t total)> progress, std::function<void(HeldJournal)> completion,
    std::function<void(const JournalSummary&)> beforeDecoding) {
  auto token = std::make_shared<CancellationToken>();
  auto refuse = [&](const std::exception_ptr& error) {
    HeldJournal none;
    none.error = error;
    completion(std::move(none));
    return token;
  };
  const std::optional<std::filesystem::path> url = subject_().fileURL;
  if (!url) return refuse(std::make_exception_ptr(QuarnError("the document has no file")));
  std::shared_ptr<Slot> slot = slotFor(*url);
  if (slot->busy) return refuse(std::make_exception_ptr(QuarnError("the journal is in use")));
  if (!slot->lock.take()) return refuse(std::make_exception_ptr(QuarnError(slot->lock.refusal())));
  if (!slot->lock.holdsFile()) {
    // No journal: said as reading it says so, without a trip to the pool.
    try {
      (void)slot->lock.read();
    } catch (...) {
      return refuse(std::current_exception());
    }
  }

  auto observer = std::make_shared<JournalProgress>();
  observer->cancelled = [token] { return token->isCancelled(); };
  if (progress) {
    auto shown = std::make_shared<std::atomic<int>>(-1);
    observer->progress = [token, progress, shown](uint64_t read, uint64_t total) {
      const int percent = total > 0 ? int(read * 100 / total) : 100;
      if (shown->exchange(percent) == percent) return;
      MainQueue::async([token, progress, read, total] {
        if (!token->isCancelled()) progress(read, total);
      });
    };
  }
  std::weak_ptr<JournalCoordinator> weak = weak_from_this();
  Slot::start<HeldJournal>(
      slot,
      [slot, observer, beforeDecoding = std::move(beforeDecoding)] {
        HeldJournal held;
        // A journal for another file costs its header: it is neither decoded nor offered.
        try {
          held.journal = std::make_shared<const DeltaJournal>(slot->lock.readHeader());
          if (!DeltaJournalStore::matchesBaseline(*held.journal, slot->documentURL)) return held;
        } catch (...) {
          held.journal = nullptr;
          held.error = std::current_exception();
          return held;
        }
        try {
          auto journal = sharedJournal(slot->lock.read(slot->limits, observer.get(), beforeDecoding));
          try {
            held.planSize = JournalReassembler::reconstructedSize(journal->plan);
          } catch (...) {
            held.planError = std::current_exception();
          }
          held.journal = std::move(journal);
          held.decoded = true;
        } catch (...) {
          held.error = std::current_exception();
        }
        return held;
      },
      [weak, token, completion = std::move(completion)](HeldJournal& held) {
        if (weak.expired() || token->isCancelled()) return;
        completion(std::move(held));
      });
  return token;
}

void JournalCoordinator::adoptJournal() {
  const std::optional<std::filesystem::path> url = subject_().fileURL;
  if (!url) return;
  std::shared_ptr<Slot> slot = slotFor(*url);
  if (slot->busy) {
    slot->adoptAfter = true;
  } else if (slot->lock.take()) {
    slot->lock.adopt();
  }
}

bool JournalCoordinator::discardJournal() {
  cancelPendingWrite();
  const std::optional<std::filesystem::path> url = subject_().fileURL;
  if (!url) return false;
  std::shared_ptr<Slot> slot = slotFor(*url);
  if (slot->busy) {
    slot->discardAfter = true;
    slot->writeAgain = false;
    return false;
  }
  return slot->lock.take() && slot->lock.remove();
}

int64_t JournalCoordinator::restoreReadSize(const DeltaJournal& journal) {
  return restoreReadSize(JournalReassembler::reconstructedSize(journal.plan));
}

int64_t JournalCoordinator::restoreReadSize(int64_t planSize) {
  const JournalSubject subject = subject_();
  const uint64_t providerSize = subject.provider ? subject.provider->byteCount() : 0;
  if (providerSize > uint64_t(std::numeric_limits<int64_t>::max())) {
    throw DocumentReadError(0, "Recovery baseline is too large");
  }
  const int64_t bufferSize = subject.buffer ? subject.buffer->byteCount() : 0;
  return std::max({int64_t(providerSize), bufferSize, planSize});
}

std::optional<Bytes> JournalCoordinator::restoredBytes(const DeltaJournal& journal) {
  const JournalSubject subject = subject_();
  if (!subject.buffer || !subject.provider) return std::nullopt;
  return restoredBytes(journal, *subject.provider, *subject.buffer);
}

std::optional<Bytes> JournalCoordinator::restoredBytes(const DeltaJournal& journal, ContentProvider& original,
                                                       PieceTableBuffer& document, const JournalProgress* observer) {
  Bytes rebuilt = JournalReassembler::reconstruct(journal.plan, original, JournalReassembler::kReadChunkSize, observer);
  // The plan holds the file's byte-order mark; the document's bytes do not.
  if (document.hasBOM() && rebuilt.size() >= 3 && rebuilt[0] == 0xEF && rebuilt[1] == 0xBB && rebuilt[2] == 0xBF) {
    rebuilt.erase(rebuilt.begin(), rebuilt.begin() + 3);
  }

  // The document as it is, compared a chunk at a time rather than copied whole.
  const int64_t count = document.byteCount();
  bool same = int64_t(rebuilt.size()) == count;
  Bytes chunk(size_t(std::clamp<int64_t>(count, 1, JournalReassembler::kReadChunkSize)));
  int64_t got = 0;
  while (got < count) {
    if (observer && observer->cancelled && observer->cancelled()) throw JournalCancelled();
    const int64_t n = document.read(got, std::span<uint8_t>(chunk).first(size_t(std::min<int64_t>(count - got, int64_t(chunk.size())))));
    if (n <= 0) break;
    if (same) same = std::equal(chunk.begin(), chunk.begin() + n, rebuilt.begin() + got);
    got += n;
  }
  if (got != count) throw DocumentReadError(got, "Could not read the complete current document");
  if (same) return std::nullopt;
  return rebuilt;
}

}  // namespace quarn
