#include "App/WindowJournal.h"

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
  if (dirty) {
    journal()->scheduleWrite();
  } else {
    journal()->remove();
  }
}

void WindowJournal::documentInstalled() { journal()->baselineValid = true; }

WindowJournal::Offer WindowJournal::offerJournalRestore(const std::filesystem::path& url) {
  auto window = host_.lock();
  if (!window) return {false, "the window is gone"};
  auto buffer = window->buffer();
  if (window->fileURL() != url || !buffer || !window->hasEditController()) {
    return {false, "the window does not show this file"};
  }
  const std::filesystem::path journalURL = DeltaJournalStore::journalURL(url);
  DeltaJournal recorded;
  try {
    recorded = DeltaJournalStore::read(journalURL);
  } catch (const std::exception& error) {
    return {false, error.what()};
  }
  if (!DeltaJournalStore::matchesBaseline(recorded, url)) return {false, "the journal belongs to another version"};
  if (!window->provider()) return {false, "the document has no provider"};

  const int64_t revision = window->revision();
  AlertRequest question;
  question.messageText = "Restore unsaved changes?";
  question.informativeText =
      "Quarn found unsaved edits to \u201C" + url.filename().string() + "\u201D from a previous session.";
  question.buttons = {"Restore", "Discard"};
  std::weak_ptr<JournalWindowHost> weakHost = host_;
  std::weak_ptr<PieceTableBuffer> weakBuffer = buffer;
  std::weak_ptr<const int> alive = lifetime_;
  window->prompter().presentAlert(question, [this, alive, weakHost, weakBuffer, url, journalURL, revision,
                                             recorded = std::move(recorded)](size_t button) {
    if (alive.expired()) return;
    auto window = weakHost.lock();
    auto buffer = weakBuffer.lock();
    // The answer belongs to the document that was asked about, unedited since.
    if (!window || !buffer || window->buffer() != buffer || window->fileURL() != url || !window->hasEditController() ||
        window->revision() != revision) {
      return;
    }
    if (button == 0) {
      applyJournalRestore(recorded, buffer, revision);
    } else {
      DeltaJournalStore::remove(journalURL);
    }
  });
  return {true, {}};
}

void WindowJournal::applyJournalRestore(const DeltaJournal& recorded, const std::weak_ptr<PieceTableBuffer>& buffer,
                                        int64_t revision) {
  auto stillCurrent = [&](const std::shared_ptr<JournalWindowHost>& window) {
    auto held = buffer.lock();
    return window && held && window->buffer() == held && window->hasEditController() && window->revision() == revision;
  };
  auto window = host_.lock();
  if (!stillCurrent(window)) return;
  try {
    const int64_t size = journal()->restoreReadSize(recorded);
    if (!window->prompter().confirmWholeDocumentRead(size, "Restore")) return;
    if (!stillCurrent(window)) return;
    std::optional<Bytes> bytes = journal()->restoredBytes(recorded);
    if (!bytes) return;
    window->replaceWholeDocument(std::move(*bytes), kRestoreActionName);
  } catch (const std::exception& error) {
    AlertRequest failure;
    failure.style = AlertRequest::Style::warning;
    failure.messageText = "Couldn\u2019t restore unsaved changes";
    failure.informativeText = std::string(error.what()) + " The recovery journal has been kept.";
    window->prompter().presentAlert(failure, nullptr);
  }
}

}  // namespace quarn
