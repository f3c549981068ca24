#include "App/WindowJournal.h"

#include "Editing/EditController.h"
#include "UI/DisplayText.h"
#include "platform/MemoryBound.h"
#include "platform/QuarnError.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <new>

namespace quarn {

namespace {

std::string quotedName(const std::filesystem::path& url) { return "\u201C" + url.filename().string() + "\u201D"; }

std::string restoringText(const std::filesystem::path& url) {
  return "Restoring the unsaved edits of " + quotedName(url) + "\u2026 ";
}

std::string percentOf(uint64_t done, uint64_t total) {
  return std::to_string(total > 0 ? std::min<uint64_t>(100, done * 100 / total) : 100) + "%";
}

// What an exception says, for the messages.
std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return WindowJournal::kOutOfMemoryMessage;
  } catch (const std::exception& caught) {
    return caught.what();
  } catch (...) {
    return "Unknown error";
  }
}

// A restore refused before it starts, for what it would hold: its message is a whole sentence.
class CannotFitError : public QuarnError {
 public:
  using QuarnError::QuarnError;
};

// Why a journal for the file could not be read, as a sentence.
std::string describeRead(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return WindowJournal::kReadOutOfMemoryMessage;
  } catch (const JournalTooLargeError& caught) {
    return caught.what();
  } catch (const JournalMalformedError& caught) {
    return caught.what();
  } catch (const CannotFitError& caught) {
    return caught.what();
  } catch (const std::exception& caught) {
    return std::string("The recovery journal cannot be read: ") + caught.what() + ".";
  } catch (...) {
    return "The recovery journal cannot be read.";
  }
}

int64_t saturatedSum(std::initializer_list<int64_t> parts) {
  int64_t total = 0;
  for (int64_t part : parts) {
    const int64_t counted = std::max<int64_t>(part, 0);
    total = counted > std::numeric_limits<int64_t>::max() - total ? std::numeric_limits<int64_t>::max() : total + counted;
  }
  return total;
}

int64_t saturatedProduct(int64_t value, int64_t factor) {
  value = std::max<int64_t>(value, 0);
  return value > std::numeric_limits<int64_t>::max() / factor ? std::numeric_limits<int64_t>::max() : value * factor;
}

// Throws when restoring a document of `planSize` bytes would hold `needed` bytes, more than the
// memory this program may use now.
void refuseWhatCannotFit(int64_t planSize, int64_t needed) {
  const MemoryBound bound = memoryBound();
  if (!bound.known() || needed <= bound.bytes) return;
  throw CannotFitError("The restored document would be " + DisplayText::fileSize(planSize) +
                       ", and restoring it takes " + DisplayText::fileSize(needed) + " of memory: more than " +
                       (bound.byLimit ? "this program may use (" : "this computer has (") +
                       DisplayText::fileSize(bound.bytes) + ").");
}

// The line feeds of the document the plan rebuilds: those of the file's ranges from its line index
// (every byte of a range counted as one while the index is not finished), those of the added bytes
// by looking at them. Throws JournalCancelled when asked to stop.
int64_t lineFeedsOf(const std::vector<SaveSegment>& plan, const LineIndex& index, const CancellationToken& token) {
  const bool indexed = index.isFinished();
  int64_t total = 0;
  size_t step = 0;
  for (const SaveSegment& segment : plan) {
    if (++step % 4096 == 0 && token.isCancelled()) throw JournalCancelled();
    int64_t count = 0;
    if (segment.kind == SaveSegment::Kind::added) {
      count = int64_t(std::count(segment.bytes.begin(), segment.bytes.end(), uint8_t('\n')));
    } else {
      count = indexed ? index.newlinesIn(segment.range) : segment.range.count();
    }
    total = saturatedSum({total, count});
  }
  return total;
}

}  // namespace

int64_t WindowJournal::restoreFootprint(int64_t planSize, int64_t lineFeeds) {
  return saturatedSum({saturatedProduct(planSize, 2), saturatedProduct(lineFeeds, kBytesPerLineFeed),
                       std::max<int64_t>(planSize, 0) / kGrowthShare, kGrowthBytes});
}

std::shared_ptr<Cancellable> replaceWholeOffThread(EditController& controller, Bytes bytes,
                                                   const std::string& actionName, ReplacedWhole done) {
  const int64_t count = controller.buffer->byteCount();
  // An empty document has nothing to copy for undo, and Replace All needs a range to replace.
  if (count == 0) {
    const int64_t before = controller.undo->revision();
    std::exception_ptr failure;
    try {
      controller.replaceBytes({0, 0}, ByteContent(std::move(bytes)), actionName);
    } catch (const std::bad_alloc&) {
      failure = std::current_exception();
    }
    const bool changed = controller.undo->revision() != before;
    MainQueue::async([done, changed, failure] { done(changed, failure); });
    return std::make_shared<CancellationToken>();
  }
  return controller.replaceAllOffThread(
      {ByteRange{0, count}}, std::move(bytes), actionName, nullptr,
      [done](std::optional<int64_t> replaced) { done(replaced.value_or(0) > 0, nullptr); },
      [done](const std::exception_ptr& failure) { done(false, failure); });
}

WindowJournal::~WindowJournal() { stopWork(); }

std::shared_ptr<JournalCoordinator> WindowJournal::journal() {
  if (!journal_) {
    journal_ = JournalCoordinator::make(
        kJournalWriteDelay,
        [host = host_]() -> JournalSubject {
          auto window = host.lock();
          if (!window) return {};
          return {window->fileURL(), window->provider(), window->buffer(),
                  window->hasEditController() && window->isDirty(), window->baselineIdentity()};
        },
        &MainQueue::asyncAfter, limits_);
    // The coordinator is shared with the save coordinator and may outlive this object.
    journal_->onProtection = [this, alive = std::weak_ptr<const int>(lifetime_)](
                                 const std::optional<std::string>& unprotected) {
      if (!alive.expired()) protectionChanged(unprotected);
    };
  }
  return journal_;
}

void WindowJournal::protectionChanged(const std::optional<std::string>& unprotected) {
  auto window = host_.lock();
  if (!window) return;
  if (!unprotected) return takeNoticeBack();
  // Said once: a reason already shown (and maybe dismissed) is not shown again.
  const std::string message = kUnprotectedEditsPrefix + *unprotected + ".";
  if (notice_ == message) return;
  takeNoticeBack();
  if (window->showUnprotectedNotice(message)) notice_ = message;
}

void WindowJournal::takeNoticeBack() {
  if (!notice_) return;
  if (auto window = host_.lock()) window->hideUnprotectedNotice(*notice_);
  notice_.reset();
}

void WindowJournal::documentDidChange() {
  auto window = host_.lock();
  if (!window) return;
  const bool dirty = window->hasEditController() && window->isDirty();
  window->setEdited(dirty);
  // Nothing is left unsaved, so nothing is left unprotected.
  if (!dirty) takeNoticeBack();
  // A journal whose restore is not settled is neither overwritten nor removed; discarded edits
  // are not journaled again.
  if (holdsJournal() || discarded_) return;
  if (dirty) {
    journal()->scheduleWrite();
  } else {
    journal()->remove();
  }
}

void WindowJournal::documentInstalled() {
  discarded_ = false;
  stopWork();
  takeNoticeBack();
  journal()->baselineValid = true;
  journal()->followDocument();
  // Once the file was saved or changed on disk, a held journal describes a file that is gone.
  if (held_ && !DeltaJournalStore::matchesBaseline(held_->baseline, held_->fileURL)) {
    held_.reset();
    question_.reset();
  }
}

void WindowJournal::stopWork() {
  for (std::optional<Work>* work : {&reading_, &restoring_}) {
    if (*work && (*work)->cancel) (*work)->cancel->cancel();
    work->reset();
  }
  if (std::exchange(progressShown_, false)) {
    if (auto window = host_.lock()) window->hideJournalProgress();
  }
}

void WindowJournal::showProgress(const std::string& message, uint64_t done, uint64_t total) {
  auto window = host_.lock();
  if (!window) return;
  progressShown_ = true;
  std::weak_ptr<const int> alive = lifetime_;
  window->showJournalProgress(message + percentOf(done, total), [this, alive] {
    if (alive.expired()) return;
    // The journal stays as it is, to be offered again.
    if (reading_) lastOffer_ = {false, false, "cancelled"};
    stopWork();
  });
}

void WindowJournal::hold(const std::filesystem::path& fileURL, const DeltaJournal& recorded) {
  DeltaJournal baseline;
  baseline.originalPath = recorded.originalPath;
  baseline.originalSize = recorded.originalSize;
  baseline.identity = recorded.identity;
  held_ = Held{fileURL, std::move(baseline)};
}

bool WindowJournal::holdsJournal() const {
  auto window = host_.lock();
  if (reading_ && (!window || window->fileURL() == reading_->fileURL)) return true;
  if (!held_) return false;
  return !window || window->fileURL() == held_->fileURL;
}

void WindowJournal::writePendingNow() {
  if (holdsJournal() || discarded_ || !journal_) return;
  journal_->flush();
}

void WindowJournal::removeJournal() {
  if (holdsJournal()) return;
  journal()->remove();
}

void WindowJournal::discardChanges() {
  discarded_ = true;
  removeJournal();
}

void WindowJournal::keepChanges() {
  if (!discarded_) return;
  discarded_ = false;
  documentDidChange();
}

bool WindowJournal::isCurrent(const JournalWindowHost& window, const std::weak_ptr<PieceTableBuffer>& buffer,
                              int64_t revision) {
  auto held = buffer.lock();
  return held && window.buffer() == held && window.revision() == revision;
}

bool WindowJournal::acceptsEdits(const JournalWindowHost& window) {
  auto buffer = window.buffer();
  return buffer && window.hasEditController() && buffer->isEditable();
}

WindowJournal::Offer WindowJournal::offerJournalRestore(const std::filesystem::path& url) {
  auto window = host_.lock();
  if (!window) return lastOffer_ = {false, false, "the window is gone"};
  if (window->fileURL() != url || !window->buffer()) return lastOffer_ = {false, false, "the window does not show this file"};
  stopWork();
  const uint64_t number = ++questions_;
  lastOffer_ = {false, true, {}};
  reading_ = Work{number, url, nullptr};
  std::weak_ptr<const int> alive = lifetime_;
  auto cancel = journal()->readHeldJournal(
      [this, alive, number, url](uint64_t read, uint64_t total) {
        if (alive.expired() || !reading_ || reading_->number != number || total < kProgressShownFrom) return;
        showProgress("Reading the unsaved edits of " + quotedName(url) + "\u2026 ", read, total);
      },
      [this, alive, number, url](JournalCoordinator::HeldJournal held) {
        if (!alive.expired()) journalRead(number, url, std::move(held));
      },
      // Not decoded when the journal and a restore from it could not fit together: the journal
      // stays held while the question waits, and through the restore's first part.
      [](const JournalSummary& summary) {
        refuseWhatCannotFit(summary.planSize, saturatedSum({int64_t(std::min<uint64_t>(summary.heldBytes(), INT64_MAX)),
                                                             restoreFootprint(summary.planSize, 0)}));
      });
  // Refused at once (no journal, held by another window) or still being read.
  if (reading_ && reading_->number == number) reading_->cancel = std::move(cancel);
  return lastOffer_;
}

void WindowJournal::journalRead(uint64_t number, const std::filesystem::path& url,
                                JournalCoordinator::HeldJournal held) {
  if (!reading_ || reading_->number != number) return;
  reading_->cancel = nullptr;
  stopWork();
  auto window = host_.lock();
  if (!window) return;
  if (window->fileURL() != url || !window->buffer()) {
    lastOffer_ = {false, false, "the window does not show this file"};
    return;
  }
  if (held.error) {
    lastOffer_ = {false, false, describe(held.error)};
    // Whatever went wrong, a journal whose header says it was written against the file as it is
    // is kept, and said to be: its edits may be all the user has. Of one whose header cannot be
    // read nothing can be told (a later write keeps it, and says so in the window).
    if (held.journal && DeltaJournalStore::matchesBaseline(*held.journal, url)) {
      showFailure(*window, describeRead(held.error));
    }
    return;
  }
  if (!held.decoded || !held.journal || !DeltaJournalStore::matchesBaseline(*held.journal, url)) {
    lastOffer_ = {false, false, "the journal belongs to another version"};
    return;
  }
  if (!window->provider()) {
    lastOffer_ = {false, false, "the document has no provider"};
    return;
  }
  hold(url, *held.journal);
  ask(*window, url,
      Question{number, std::move(held.journal), held.planSize, held.planError, window->buffer(), window->revision(),
               false});
  lastOffer_ = {true, false, {}};
}

void WindowJournal::ask(JournalWindowHost& window, const std::filesystem::path& url, Question question) {
  const uint64_t number = question.number;
  question_ = std::move(question);
  AlertRequest alert;
  alert.messageText = "Restore unsaved changes?";
  alert.informativeText = "Quarn found unsaved edits to " + quotedName(url) + " from a previous session.";
  alert.buttons = {"Restore", "Discard"};
  std::weak_ptr<const int> alive = lifetime_;
  window.prompter().presentAlert(alert, [this, alive, number, url](size_t button) {
    if (alive.expired() || !question_ || question_->number != number || question_->accepted) return;
    auto window = host_.lock();
    // The answer belongs to the document that was asked about, unedited since; otherwise the
    // journal stays for the next time the file is opened.
    if (!window || window->fileURL() != url || !isCurrent(*window, question_->buffer, question_->revision)) return;
    if (button == 0) {
      question_->accepted = true;
      documentBecameEditable();
    } else {
      journal()->discardJournal();
      question_.reset();
      held_.reset();
    }
  });
}

void WindowJournal::documentBecameEditable() {
  if (!question_ || !question_->accepted) return;
  auto window = host_.lock();
  if (!window || !acceptsEdits(*window)) return;
  Question accepted = std::move(*question_);
  question_.reset();
  applyJournalRestore(accepted.recorded, accepted.planSize, accepted.planError, accepted.buffer, accepted.revision);
}

void WindowJournal::showFailure(JournalWindowHost& window, const std::string& description) {
  AlertRequest failure;
  failure.style = AlertRequest::Style::warning;
  failure.messageText = "Couldn\u2019t restore unsaved changes";
  failure.informativeText = description + " The recovery journal has been kept.";
  window.prompter().presentAlert(failure, nullptr);
}

void WindowJournal::applyJournalRestore(const std::shared_ptr<const DeltaJournal>& recorded, int64_t planSize,
                                        const std::exception_ptr& planError,
                                        const std::weak_ptr<PieceTableBuffer>& buffer, int64_t revision) {
  auto window = host_.lock();
  if (!window || !recorded || !isCurrent(*window, buffer, revision)) return;
  const std::optional<std::filesystem::path> url = window->fileURL();
  auto provider = window->provider();
  // Without the file's bytes nothing can be rebuilt, and "nothing to restore" would be a guess.
  if (!url || !provider) return;
  // Whatever does not end with the journal's bytes in the document keeps the journal.
  hold(*url, *recorded);
  Question restored{++questions_, recorded, planSize, planError, buffer, revision, true};
  if (!acceptsEdits(*window)) {
    // Still being indexed or locked: the restore waits until the document accepts edits.
    question_ = std::move(restored);
    return;
  }
  if (planError) return showFailure(*window, describe(planError));

  // The line feeds of the restored document count for what it holds: they are counted on the pool
  // (the file's from its index) before the restore is asked about.
  stopWork();
  auto token = std::make_shared<CancellationToken>();
  restoring_ = Work{restored.number, *url, token};
  const bool shown = uint64_t(planSize) >= kProgressShownFrom || recorded->plan.size() >= kProgressShownFromEntries;
  if (shown) showProgress(restoringText(*url), 0, 1);
  std::shared_ptr<LineIndex> index = buffer.lock()->index();
  std::weak_ptr<const int> alive = lifetime_;
  GlobalQueue::async([this, alive, restored = std::move(restored), index, token]() mutable {
    int64_t lineFeeds = 0;
    std::exception_ptr error;
    try {
      lineFeeds = lineFeedsOf(restored.recorded->plan, *index, *token);
    } catch (...) {
      error = std::current_exception();
    }
    index.reset();
    MainQueue::async([this, alive, restored = std::move(restored), lineFeeds, error, token]() mutable {
      if (alive.expired() || token->isCancelled()) return;
      restoreMeasured(std::move(restored), lineFeeds, error);
    });
  });
}

void WindowJournal::restoreMeasured(Question restored, int64_t lineFeeds, const std::exception_ptr& error) {
  const uint64_t number = restored.number;
  if (!restoring_ || restoring_->number != number) return;
  restoring_->cancel = nullptr;
  auto window = host_.lock();
  if (!window || !isCurrent(*window, restored.buffer, restored.revision)) return stopWork();
  try {
    if (error) std::rethrow_exception(error);
    // Only the question of a restore that fits: one that does not would grow the program until
    // the system ends it, at every start that offers the journal.
    refuseWhatCannotFit(restored.planSize, restoreFootprint(restored.planSize, lineFeeds));
    const int64_t size = journal()->restoreReadSize(restored.planSize);
    if (std::exchange(progressShown_, false)) window->hideJournalProgress();
    if (!window->prompter().confirmWholeDocumentRead(size, "Restore")) return stopWork();
  } catch (const JournalCancelled&) {
    return stopWork();
  } catch (...) {
    stopWork();
    return showFailure(*window, describe(std::current_exception()));
  }
  if (!restoring_ || restoring_->number != number || !isCurrent(*window, restored.buffer, restored.revision)) {
    return stopWork();
  }
  rebuild(std::move(restored));
}

void WindowJournal::rebuild(Question restored) {
  auto window = host_.lock();
  auto buffer = restored.buffer.lock();
  auto provider = window ? window->provider() : nullptr;
  if (!window || !buffer || !provider || !restoring_ || restoring_->number != restored.number) return stopWork();
  // Rebuilt on the pool from a snapshot of the document as it is now; the document is compared
  // with the result there too.
  auto token = std::make_shared<CancellationToken>();
  restoring_->cancel = token;
  auto snapshot = std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*buffer});
  std::weak_ptr<const int> alive = lifetime_;
  const uint64_t number = restored.number;
  const std::string progressText = restoringText(*window->fileURL());
  const bool shown = uint64_t(restored.planSize) >= kProgressShownFrom ||
                     restored.recorded->plan.size() >= kProgressShownFromEntries;
  if (shown) showProgress(progressText, 0, 1);
  GlobalQueue::async([this, alive, restored = std::move(restored), snapshot, provider, token, progressText, number,
                      shown]() mutable {
    JournalProgress observer;
    observer.cancelled = [token] { return token->isCancelled(); };
    auto lastPercent = std::make_shared<int>(0);
    observer.progress = [this, alive, token, progressText, number, shown, lastPercent](uint64_t done, uint64_t total) {
      const int percent = total > 0 ? int(done * 100 / total) : 100;
      if (!shown || std::exchange(*lastPercent, percent) == percent) return;
      MainQueue::async([this, alive, token, progressText, number, done, total] {
        if (alive.expired() || token->isCancelled() || !restoring_ || restoring_->number != number) return;
        showProgress(progressText, done, total);
      });
    };
    std::optional<Bytes> bytes;
    std::exception_ptr error;
    try {
      bytes = JournalCoordinator::restoredBytes(*restored.recorded, *provider, *snapshot, &observer);
    } catch (...) {
      error = std::current_exception();
    }
    snapshot.reset();
    // The journal as read is not needed any more: it is let go of before the document takes the
    // bytes, which is when the restore holds most.
    restored.recorded.reset();
    MainQueue::async([this, alive, restored = std::move(restored), bytes = std::move(bytes), error, token, number]() mutable {
      if (alive.expired() || token->isCancelled()) return;
      restoreRebuilt(number, restored, std::move(bytes), error);
    });
  });
}

void WindowJournal::restoreRebuilt(uint64_t number, const Question& restored, std::optional<Bytes> bytes,
                                   const std::exception_ptr& error) {
  if (!restoring_ || restoring_->number != number) return;
  restoring_->cancel = nullptr;
  stopWork();
  auto window = host_.lock();
  // Edited or replaced meanwhile: the journal stays for the next opening.
  if (!window || !isCurrent(*window, restored.buffer, restored.revision)) return;
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const JournalCancelled&) {
      return;
    } catch (...) {
      return showFailure(*window, describe(error));
    }
  }
  if (!bytes) return restoreSettled();
  // Put in on the pool as well: the old document is neither read nor copied here.
  const int64_t expected = int64_t(bytes->size());
  std::weak_ptr<const int> alive = lifetime_;
  restoring_ = Work{number, *window->fileURL(), nullptr};
  auto cancel = window->replaceWholeDocument(
      std::move(*bytes), kRestoreActionName,
      [this, alive, number, buffer = restored.buffer, revision = restored.revision, expected](
          bool changed, const std::exception_ptr& failure) {
        if (alive.expired() || !restoring_ || restoring_->number != number) return;
        restoring_->cancel = nullptr;
        stopWork();
        auto window = host_.lock();
        // Edited or replaced first: the journal stays, as for any change meanwhile.
        if (!window || (!changed && !isCurrent(*window, buffer, revision))) return;
        // The document is as it was (out of memory as it took the bytes).
        if (failure) return showFailure(*window, describe(failure));
        auto document = buffer.lock();
        if (!changed || !document || document->byteCount() != expected) {
          return showFailure(*window, kNotTakenMessage);
        }
        restoreSettled();
      });
  if (restoring_ && restoring_->number == number) restoring_->cancel = std::move(cancel);
}

void WindowJournal::restoreSettled() {
  // The journal's bytes are in the document (or already were): it is journaled as any edit now.
  held_.reset();
  journal()->adoptJournal();
  documentDidChange();
}

}  // namespace quarn
