/*
 * Runs the find bar's searches against a target view and keeps their results: the matches, the
 * current index, the total and the first failure. run starts afresh with a first-match search and
 * a highlight-all scan, step moves from the current match, and replaceAll collects ranges and
 * hands them to the edit controller. Navigation lives in nav_, while the highlight scan and both
 * stages of a replacement take turns in scan_. Callbacks hold the session weakly and compare
 * generation_, which cancel raises, so results of an abandoned run are dropped.
 */
#include "Search/SearchSession.h"

#include <algorithm>
#include <utility>

#include "Editing/EditController.h"
#include "Search/LocalDocumentSearch.h"
#include "platform/Dispatch.h"

namespace quarn {

std::shared_ptr<SearchSession> SearchSession::create() { return std::shared_ptr<SearchSession>(new SearchSession()); }

// Starts with a local search that has no reader function, so documentSearch can be called before a
// real one is set.
SearchSession::SearchSession()
    : documentSearch(
          std::make_shared<LocalDocumentSearch>(BoyerMooreSearcher(), LocalDocumentSearch::ReaderFunction())) {}

// A caller still waiting for a navigation to settle is told even when the session goes away.
SearchSession::~SearchSession() { settleNavigation(); }

// The later end of the primary selection: anchor 12 and head 7 give 12. Without an edit controller
// the search starts at 0.
int64_t SearchSession::caret(const SearchTarget& target) const {
  auto controller = target.editController();
  if (!controller) return 0;
  const Selection& primary = controller->carets().primary;
  return std::max(primary.anchor, primary.head);
}

void SearchSession::changed() const {
  if (onChange) onChange();
}

void SearchSession::noteFailure(const SearchStatus& status) {
  // The first failure is kept until reset; later ones do not replace it.
  if (status.isFailed() && !failure_) failure_ = status.message();
}

void SearchSession::cancelScan() {
  if (scan_) {
    scan_->cancel();
    scan_.reset();
  }
  replacing_.reset();
  // A replace-all whose scan is abandoned still hears that nothing was replaced.
  if (auto pending = std::exchange(replace_, nullptr)) {
    // Taking the completion out of the shared record marks the replacement as finished, so
    // callbacks that still hold the record cannot report it again. It is called from the main
    // queue later, not in the middle of this change of state.
    if (auto done = std::exchange(pending->completion, nullptr)) {
      MainQueue::async([done] { done(ReplaceAllOutcome{}); });
    }
  }
}

void SearchSession::cancel() {
  cancelScan();
  if (nav_) {
    nav_->cancel();
    nav_.reset();
  }
  settleNavigation();
  // Callbacks already under way carry the old number and find that it no longer matches.
  ++generation_;
}

void SearchSession::settleNavigation() {
  // The member is emptied before the call, so each callback runs once even if it starts another
  // navigation.
  if (Settled settled = std::exchange(navSettled_, nullptr)) settled();
}

void SearchSession::reset() {
  // Cancelling comes first, so no callback of the old run can refill what is cleared below.
  cancel();
  matches_.clear();
  currentIndex_.reset();
  totalCount_ = 0;
  scanComplete_ = false;
  failure_.reset();
  if (auto target = this->target.lock()) target->setVisibleMatchProvider(nullptr);
}

void SearchSession::recomputeCurrentIndex() {
  currentIndex_.reset();
  auto target = this->target.lock();
  if (!target) return;
  const std::optional<ByteRange> current = target->searchCurrentMatch();
  if (!current) return;
  // Matches are in document order and no two start at the same offset.
  auto it = std::lower_bound(matches_.begin(), matches_.end(), current->lower,
                             [](const Match& match, int64_t lower) { return match.range.lower < lower; });
  // The whole range has to agree, not just its start. With matches [10, 13) and [20, 23), a
  // current match [20, 23) gives index 1 and [20, 24) gives none. There is also none while the
  // batch holding the match has not arrived, which is why each batch calls this again.
  if (it != matches_.end() && it->range == *current) currentIndex_ = int64_t(it - matches_.begin());
}

void SearchSession::run(const SearchQuery& query, Settled settled) {
  reset();
  // Read after reset, which raises the number; read earlier, it would make every callback of this
  // run look outdated.
  const int64_t generation = generation_;
  auto target = this->target.lock();
  if (!target || query.pattern.empty()) {
    if (target) target->clearSearchHighlights();
    changed();
    if (settled) settled();
    return;
  }
  // Stored only now, since reset settles whatever callback is waiting and would have called this
  // one too early.
  navSettled_ = std::move(settled);
  std::weak_ptr<SearchSession> weak = weak_from_this();
  auto current = [weak, generation]() -> std::shared_ptr<SearchSession> {
    auto self = weak.lock();
    return self && self->generation_ == generation ? self : nullptr;
  };

  target->setVisibleMatchProvider([weak, query](ByteRange window) -> std::optional<std::vector<Match>> {
    // Looks up documentSearch on each call, so it follows a search that has been exchanged. None
    // is returned when the session is gone or the search cannot answer at once.
    auto self = weak.lock();
    if (!self || !self->documentSearch) return std::nullopt;
    return self->documentSearch->matchesInWindow(query, window);
  });

  // The first match is asked for before the highlight-all scan starts, so a remote search, which
  // runs its work in order, selects it first.
  nav_ = documentSearch->firstMatch(query, caret(*target), [current](const MatchResult& result) {
    auto self = current();
    if (!self) return;
    auto target = self->target.lock();
    if (!target) return self->settleNavigation();
    if (result.match) {
      target->selectSearchMatch(result.match->range);
      // The highlight-all scan runs beside this search and may have finished first.
      self->recomputeCurrentIndex();
    } else if (result.status.isComplete()) {
      // Only a complete search proves there is no match; after a failure or a cancel the
      // highlights stay.
      target->clearSearchHighlights();
    }
    self->noteFailure(result.status);
    if (result.match || result.status.isFailed()) self->changed();
    self->settleNavigation();
  });

  scan_ = documentSearch->allMatches(
      query,
      [current](const std::vector<Match>& batch) {
        auto self = current();
        if (!self) return;
        self->matches_.insert(self->matches_.end(), batch.begin(), batch.end());
        if (auto target = self->target.lock())
          target->setSearchHighlights(self->matches_, target->searchCurrentMatch());
        self->recomputeCurrentIndex();
        self->changed();
      },
      {},
      [current](int64_t count, const SearchStatus& status) {
        auto self = current();
        if (!self) return;
        // A count cut short by a cancel or a failure is not the total.
        if (status.isComplete()) {
          // The count can be larger than matches_, because batches stop at a cap while counting
          // goes on.
          self->totalCount_ = count;
          self->scanComplete_ = true;
        }
        self->noteFailure(status);
        self->recomputeCurrentIndex();
        self->changed();
      });
  // Announces the emptied results and the started scan without waiting for a callback.
  changed();
}

void SearchSession::step(const SearchQuery& query, int direction, Settled settled) {
  auto target = this->target.lock();
  if (!target || query.pattern.empty()) {
    if (settled) settled();
    return;
  }
  // The generation stays the same here so that the highlight scan carries on. It is therefore the
  // old navigation's token, not the generation check, that keeps its result out.
  if (nav_) nav_->cancel();
  settleNavigation();
  navSettled_ = std::move(settled);
  const int64_t generation = generation_;
  std::weak_ptr<SearchSession> weak = weak_from_this();
  auto completion = [weak, generation](const MatchResult& result) {
    auto self = weak.lock();
    if (!self || self->generation_ != generation) return;
    auto target = self->target.lock();
    if (!target) return self->settleNavigation();
    self->noteFailure(result.status);
    if (result.match) {
      // Selected first, because recomputeCurrentIndex asks the target for its current match.
      target->selectSearchMatch(result.match->range);
      target->setSearchHighlights(self->matches_, result.match->range);
      self->recomputeCurrentIndex();
    }
    if (result.match || result.status.isFailed()) self->changed();
    self->settleNavigation();
  };
  const std::optional<ByteRange> current = target->searchCurrentMatch();
  // From a match [20, 23) the next is sought from 23 and the previous before 20, so the current
  // match is not found again at once. A direction of 0 goes backwards.
  if (direction > 0) {
    nav_ = documentSearch->firstMatch(query, current ? current->upper : caret(*target), completion);
  } else {
    nav_ = documentSearch->lastMatch(query, current ? current->lower : caret(*target), completion);
  }
}

void SearchSession::replaceAll(const SearchQuery& query, std::string replacement,
                               std::function<void(const ReplaceAllOutcome&)> completion) {
  auto target = this->target.lock();
  if (query.pattern.empty() || !target) return;
  std::shared_ptr<EditController> controller = target->editController();
  if (!controller) return;
  const int64_t generation = generation_;
  // Remembered before the scan, so its callback can tell whether the ranges still fit the
  // document.
  const int64_t revision = controller->undo->revision();

  // Has to come before replace_ is set, or it would give up the new replacement instead of the one
  // before it. It also stops a highlight scan, as both use scan_.
  cancelScan();
  auto pending = std::make_shared<PendingReplace>(PendingReplace{std::move(completion)});
  replace_ = pending;
  std::weak_ptr<SearchSession> weak = weak_from_this();
  std::weak_ptr<EditController> scanned = controller;
  scan_ = documentSearch->allRanges(
      query, [weak, generation, revision, pending, scanned, replacement = std::move(replacement)](
                 std::vector<ByteRange> ranges, const SearchStatus& status) {
        auto self = weak.lock();
        // Once only, and never after the session gave the replacement up.
        auto finish = [self, pending](ReplaceAllOutcome outcome) {
          auto done = std::exchange(pending->completion, nullptr);
          if (!done) return;
          // The session may already hold a newer replacement, whose state must stay. The state is
          // cleared before done is called, so done may start another.
          if (self && self->replace_ == pending) {
            self->replace_.reset();
            self->replacing_.reset();
          }
          done(std::move(outcome));
        };
        if (!pending->completion) return;
        auto target = self && self->generation_ == generation ? self->target.lock() : nullptr;
        auto controller = target ? target->editController() : nullptr;
        // The ranges belong to the document as it was: any edit, undo or redo since, or another
        // document in the view, makes them wrong.
        if (!controller || controller != scanned.lock() || controller->undo->revision() != revision) {
          return finish(ReplaceAllOutcome{});
        }
        if (!status.isComplete()) {
          // Ranges from an incomplete scan are not applied, even in part. A failure passes on its
          // message, a cancel has none.
          return finish(ReplaceAllOutcome{std::nullopt, status.isFailed() ? std::optional(status.message()) : std::nullopt});
        }
        if (ranges.empty()) return finish(ReplaceAllOutcome{});
        self->replacing_ = ReplaceProgress{0, int64_t(ranges.size())};
        std::weak_ptr<SearchSession> weakSelf = self;
        // From here scan_ holds the replacement itself, so cancelScan stops this stage as it did
        // the scan.
        self->scan_ = controller->replaceAllOffThread(
            std::move(ranges), replacement, kReplaceAllActionName,
            [weakSelf, pending](int64_t done) {
              auto self = weakSelf.lock();
              // Progress that arrives after the replacement was given up or followed by another is
              // ignored.
              if (!self || self->replace_ != pending || !self->replacing_) return;
              self->replacing_->done = done;
              self->changed();
            },
            [weakSelf, pending](std::optional<int64_t> replaced) {
              auto done = std::exchange(pending->completion, nullptr);
              if (!done) return;
              if (auto self = weakSelf.lock(); self && self->replace_ == pending) {
                self->replace_.reset();
                self->replacing_.reset();
                self->scan_.reset();
              }
              // After the change has been announced (and the searches it restarts begun).
              MainQueue::async([done, replaced] { done(ReplaceAllOutcome{replaced, std::nullopt}); });
            });
        // Told only once the build can be cancelled: a listener may stop it straight away.
        self->changed();
      });
}

}  // namespace quarn
