#include "App/WindowJournal.h"

#include <new>

namespace quarn {

std::shared_ptr<JournalCoordinator> WindowJournal::journal() {
  if (!journal_) {
    journal_ = JournalCoordinator::make(kJournalWriteDelay, [host = host_]() -> JournalSubject {
      auto window = host.lock();
      if (!window) return {};
      return {window->fileURL(), window->provider(), window->buffer(), window->hasEditController() && window->isDirty(),
              window->baselineIdentity()};
    });
  }
  return journal_;
}

void WindowJournal::documentDidChange() {
  auto window = host_.lock();
  if (!window) return;
  const bool dirty = window->hasEditController() && window->isDirty();
  window->setEdited(dirty);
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
  journal()->baselineValid = true;
  journal()->followDocument();
  // Once the file was saved or changed on disk, a held journal describes a file that is gone.
  if (held_ && !DeltaJournalStore::matchesBaseline(held_->baseline, held_->fileURL)) {
    held_.reset();
    question_.reset();
  }
}

void WindowJournal::hold(const std::filesystem::path& fileURL, const DeltaJournal& recorded) {
  DeltaJournal baseline;
  baseline.originalPath = recorded.originalPath;
  baseline.originalSize = recorded.originalSize;
  baseline.identity = recorded.identity;
  held_ = Held{fileURL, std::move(baseline)};
}

bool WindowJournal::holdsJournal() const {
  if (!held_) return false;
  auto window = host_.lock();
  return !window || window->fileURL() == held_->fileURL;
}

void WindowJournal::writePendingNow() {
  if (holdsJournal() || discarded_ || !journal_ || !journal_->hasPendingWrite()) return;
  journal_->writeNow();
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
  if (!window) return {false, "the window is gone"};
  auto buffer = window->buffer();
  if (window->fileURL() != url || !buffer) return {false, "the window does not show this file"};
  DeltaJournal recorded;
  try {
    recorded = journal()->heldJournal();
  } catch (const std::exception& error) {
    return {false, error.what()};
  }
  if (!DeltaJournalStore::matchesBaseline(recorded, url)) return {false, "the journal belongs to another version"};
  if (!window->provider()) return {false, "the document has no provider"};

  const uint64_t number = ++questions_;
  hold(url, recorded);
  question_ = Question{number, std::move(recorded), buffer, window->revision(), false};
  AlertRequest question;
  question.messageText = "Restore unsaved changes?";
  question.informativeText =
      "Quarn found unsaved edits to \u201C" + url.filename().string() + "\u201D from a previous session.";
  question.buttons = {"Restore", "Discard"};
  std::weak_ptr<const int> alive = lifetime_;
  window->prompter().presentAlert(question, [this, alive, number, url](size_t button) {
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
  return {true, {}};
}

void WindowJournal::documentBecameEditable() {
  if (!question_ || !question_->accepted) return;
  auto window = host_.lock();
  if (!window || !acceptsEdits(*window)) return;
  Question accepted = std::move(*question_);
  question_.reset();
  applyJournalRestore(accepted.recorded, accepted.buffer, accepted.revision);
}

void WindowJournal::showFailure(JournalWindowHost& window, const std::string& description) {
  AlertRequest failure;
  failure.style = AlertRequest::Style::warning;
  failure.messageText = "Couldn\u2019t restore unsaved changes";
  failure.informativeText = description + " The recovery journal has been kept.";
  window.prompter().presentAlert(failure, nullptr);
}

bool WindowJournal::applyJournalRestore(const DeltaJournal& recorded, const std::weak_ptr<PieceTableBuffer>& buffer,
                                        int64_t revision) {
  auto window = host_.lock();
  if (!window || !isCurrent(*window, buffer, revision)) return false;
  const std::optional<std::filesystem::path> url = window->fileURL();
  // Without the file's bytes nothing can be rebuilt, and "nothing to restore" would be a guess.
  if (!url || !window->provider()) return false;
  // Whatever does not end with the journal's bytes in the document keeps the journal.
  hold(*url, recorded);
  if (!acceptsEdits(*window)) {
    // Still being indexed or locked: the restore waits until the document accepts edits.
    question_ = Question{++questions_, recorded, buffer, revision, true};
    return false;
  }
  try {
    const int64_t size = journal()->restoreReadSize(recorded);
    if (!window->prompter().confirmWholeDocumentRead(size, "Restore")) return false;
    if (!isCurrent(*window, buffer, revision)) return false;
    std::optional<Bytes> bytes = journal()->restoredBytes(recorded);
    if (bytes) {
      const ByteContent restored(std::move(*bytes));
      auto document = buffer.lock();
      const bool changed = window->replaceWholeDocument(restored, kRestoreActionName);
      if (!changed || document->byteCount() != restored.count() ||
          !(document->content({0, document->byteCount()}) == restored)) {
        showFailure(*window, kNotTakenMessage);
        return false;
      }
    }
  } catch (const std::bad_alloc&) {
    showFailure(*window, kOutOfMemoryMessage);
    return false;
  } catch (const std::exception& error) {
    showFailure(*window, error.what());
    return false;
  }
  // The journal's bytes are in the document (or already were): it is journaled as any edit now.
  held_.reset();
  journal()->adoptJournal();
  documentDidChange();
  return true;
}

}  // namespace quarn
