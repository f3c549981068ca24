/*
 * Turns typing, steps and replacements into calls on one search session, and the session's state
 * back into what the bar shows. Work that depends on the selection goes through inOrder(), which
 * hands the action a settled callback; each path through such an action calls it or passes it on.
 * Timers and callbacks hold the model weakly, so they never keep it alive and do nothing to it
 * once it is gone. The session holds the search in use, and installLocalSearch() replaces that
 * whenever the target, the provider or the text changes.
 */
#include "Search/FindBarModel.h"

#include <algorithm>
#include <utility>

#include "Editing/EditController.h"
#include "Search/DocumentSearchers.h"

namespace quarn {

FindIndicator findIndicator(bool fieldEmpty, const FindCounts& counts, bool hasCurrentMatch) {
  FindIndicator indicator;
  // The index counts from 0 and is shown from 1, so index 2 reads as 3; the dash stands in when no
  // held match is current.
  const std::string index = counts.index ? std::to_string(*counts.index + 1) : "–";
  if (fieldEmpty) {
    indicator.countText.clear();
  } else if (counts.failure && !counts.complete) {
    indicator.countText = *counts.failure;
  } else if (!counts.complete) {
    indicator.countText = (counts.index ? index + " of " : std::string()) + std::to_string(counts.held) + "…";
  } else if (counts.total == 0) {
    indicator.countText = "No results";
  } else {
    indicator.countText = index + " of " + std::to_string(counts.total);
    if (counts.held < counts.total) indicator.countText += " (showing " + std::to_string(counts.held) + ")";
  }
  // Matches held so far are enough to step through while the scan still runs; Replace All waits
  // for the complete scan.
  indicator.canStep = counts.total > 0 || counts.held != 0;
  indicator.canReplace = hasCurrentMatch;
  indicator.canReplaceAll = counts.total > 0 && counts.complete;
  return indicator;
}

std::string replacingText(int64_t done, int64_t total) {
  // 3 of 8 gives 300 / 8 = 37, rounded down. A total of 0 gives 0 instead of dividing by it, and a
  // count past the total stays at 100.
  const int64_t percent = total > 0 ? std::clamp<int64_t>(done * 100 / total, 0, 100) : 0;
  return "Replacing\u2026 " + std::to_string(percent) + "%";
}

std::shared_ptr<FindBarModel> FindBarModel::create(Scheduler scheduler) {
  std::shared_ptr<FindBarModel> model(new FindBarModel(std::move(scheduler)));
  std::weak_ptr<FindBarModel> weak = model;
  // Set here and not in the constructor, because a weak pointer can be taken only once a shared
  // pointer owns the model.
  model->session_->onChange = [weak] {
    if (auto self = weak.lock()) self->sessionChanged();
  };
  return model;
}

FindBarModel::FindBarModel(Scheduler scheduler) : scheduler_(std::move(scheduler)), session_(SearchSession::create()) {}

FindBarModel::~FindBarModel() {
  cancelPending();
  // Detached before the cancel, so that no change it reports reaches a model being destroyed.
  session_->onChange = nullptr;
  session_->cancel();
}

void FindBarModel::installLocalSearch(const std::shared_ptr<ContentProvider>& provider, int64_t bomLength) {
  std::weak_ptr<FindBarModel> weak = weak_from_this();
  auto search = DocumentSearchers::standard(provider, bomLength, [weak]() -> std::shared_ptr<DocumentByteReader> {
    // Looked up anew at each call, so a search reads from the target attached at that moment;
    // without a model or a target it gets no reader.
    auto self = weak.lock();
    auto target = self ? self->target_.lock() : nullptr;
    return target ? target->searchReader() : nullptr;
  });
  session_->cancel();
  session_->documentSearch = std::move(search);
}

void FindBarModel::setTarget(const std::shared_ptr<SearchTarget>& target) {
  target_ = target;
  session_->target = target;
  installLocalSearch(nullptr, 0);
}

void FindBarModel::setSearchProvider(const std::shared_ptr<ContentProvider>& provider, int64_t bomLength) {
  installLocalSearch(provider, bomLength);
}

void FindBarModel::cancelPending() {
  if (auto pending = std::exchange(pending_, nullptr)) pending->cancel();
}

void FindBarModel::scheduleSearch() {
  cancelPending();
  std::weak_ptr<FindBarModel> weak = weak_from_this();
  pending_ = scheduler_(kDebounce, [weak] {
    auto self = weak.lock();
    if (!self) return;
    // From here hasPendingSearch() is false although the search may still wait for its turn, so a
    // step queued behind it does not run it a second time.
    self->pending_.reset();
    // It selects from the caret: after what the user did before, if that waits for the document.
    self->inOrder([weak](SearchTarget::Settled settled) {
      auto self = weak.lock();
      if (!self) return settled();
      // The query as it is now, not as it was when the wait began.
      self->session_->run(self->query, std::move(settled));
    });
  });
}

void FindBarModel::findNext() { step(1); }

void FindBarModel::findPrevious() { step(-1); }

void FindBarModel::inOrder(std::function<void(SearchTarget::Settled)> action) {
  if (auto target = target_.lock()) return target->inOrder(std::move(action));
  // Without a target nobody waits for the end of the turn, so the settled callback does nothing.
  action([] {});
}

void FindBarModel::step(int direction) {
  std::weak_ptr<FindBarModel> weak = weak_from_this();
  // For the word in the field now, whatever is typed there before its turn.
  inOrder([weak, direction, query = query](SearchTarget::Settled settled) {
    auto self = weak.lock();
    if (!self) return settled();
    // A step taken before the pause ends runs the waiting search now: run later, it would search
    // on from the match the step selected and move the selection a second time.
    if (self->hasPendingSearch()) {
      self->cancelPending();
      // Run without the settled callback: the step below, for the same query, takes it and so ends
      // the turn for both.
      self->session_->run(query);
    }
    self->session_->step(query, direction, std::move(settled));
  });
}

void FindBarModel::replaceCurrent(const std::string& replacement) {
  std::weak_ptr<FindBarModel> weak = weak_from_this();
  inOrder([weak, replacement](SearchTarget::Settled settled) {
    auto self = weak.lock();
    auto target = self ? self->target_.lock() : nullptr;
    auto controller = target ? target->editController() : nullptr;
    // Read when the turn comes, not when the button was pressed, since input ahead of it may have
    // moved the selection.
    const std::optional<ByteRange> current = target ? target->searchCurrentMatch() : std::nullopt;
    if (controller && current) controller->replace(*current, replacement, kReplaceActionName);
    settled();
  });
}

void FindBarModel::replaceAll(const std::string& replacement) {
  std::weak_ptr<FindBarModel> weak = weak_from_this();
  inOrder([weak, replacement, query = query](SearchTarget::Settled settled) {
    auto self = weak.lock();
    auto target = self ? self->target_.lock() : nullptr;
    // Settled once the replacement is made or refused; at once when nothing can be replaced.
    if (!target || query.pattern.empty() || !target->editController()) return settled();
    self->session_->replaceAll(query, replacement, [weak, settled](const ReplaceAllOutcome& outcome) {
      // Called before the model is looked up, so the turn ends even when the model is gone.
      settled();
      auto self = weak.lock();
      if (!self) return;
      if (outcome.replaced) {
        self->note_ = "Replaced " + std::to_string(*outcome.replaced);
      } else if (outcome.message) {
        self->note_ = *outcome.message;
      } else {
        return;
      }
      // Setting the note is no change of the session, so the bar has to be told here.
      if (self->onChange) self->onChange();
    });
  });
}

void FindBarModel::cancelReplaceAll() {
  // An ordinary search goes on: the session is cancelled only while a replacement is being built.
  if (session_->replacing()) session_->cancel();
  if (onChange) onChange();
}

void FindBarModel::documentDidEdit() {
  // Installed before the new search is scheduled, so that the search runs on the edited text and
  // not on a host's file.
  installLocalSearch(nullptr, 0);
  session_->reset();
  if (auto target = target_.lock()) target->clearSearchHighlights();
  if (open_ && !query.pattern.empty()) scheduleSearch();
}

void FindBarModel::close() {
  session_->reset();
  cancelPending();
  note_.reset();
  if (auto target = target_.lock()) target->clearSearchHighlights();
}

void FindBarModel::sessionChanged() {
  note_.reset();
  if (onChange) onChange();
}

FindIndicator FindBarModel::indicator() const {
  auto target = target_.lock();
  FindCounts counts{session_->currentIndex(), int64_t(session_->matches().size()), session_->totalCount(),
                    session_->scanComplete(), session_->failure()};
  FindIndicator indicator =
      findIndicator(query.pattern.empty(), counts, target && target->searchCurrentMatch().has_value());
  // Later assignments win: the progress of a replacement covers the note, and the note covers the
  // count.
  if (note_) indicator.countText = *note_;
  if (const auto& replacing = session_->replacing()) {
    indicator.countText = replacingText(replacing->done, replacing->total);
    indicator.isReplacingAll = true;
    // Enabled whatever the counts say, because cancelling is offered in this state.
    indicator.canReplaceAll = true;
  }
  return indicator;
}

}  // namespace quarn
