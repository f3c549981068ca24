#pragma once
// What the find bar does, without its widgets: it owns the window's search session, runs the
// search 0.15 s after the last keystroke or toggle, steps and replaces, and turns the session's
// state into the count text and the enabled states of the bar's buttons. The widget keeps `query`
// current and paints the indicator. Searches read a snapshot of the document on the session's
// worker threads; nothing here reads the document. Main thread only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Model/ContentProvider.h"
#include "Search/SearchSession.h"
#include "Search/SearchTarget.h"
#include "platform/Dispatch.h"

namespace quarn {

// What the bar shows for the session's state.
struct FindIndicator {
  std::string countText;
  bool canStep = false;        // previous and next
  bool canReplace = false;     // the editor shows a current match
  bool canReplaceAll = false;  // a complete scan found matches
  // Replace All is building the new document: "Replacing… N%" shows, and the bar offers Cancel.
  bool isReplacingAll = false;

  friend bool operator==(const FindIndicator&, const FindIndicator&) = default;
};

// The session's counts as the bar needs them.
struct FindCounts {
  std::optional<int64_t> index;  // of the current match within the held ones
  int64_t held = 0;
  int64_t total = 0;
  bool complete = false;
  // Why the search stopped short; an incomplete search is never shown as a count.
  std::optional<std::string> failure;
};

// "3 of 120…" while scanning, "3 of 5000 (showing 1000)" or "– of 5000 (showing 1000)" once
// complete, "No results"; empty for an empty field. Plain digits, never grouped.
// "Replacing… 40%" while a Replace All builds the new document.
std::string replacingText(int64_t done, int64_t total);
FindIndicator findIndicator(bool fieldEmpty, const FindCounts& counts, bool hasCurrentMatch);

class FindBarModel : public std::enable_shared_from_this<FindBarModel> {
 public:
  static constexpr std::chrono::milliseconds kDebounce{150};
  static constexpr const char* kReplaceActionName = "Replace";
  // Schedules a task after a delay and returns its cancellable handle; MainQueue::asyncAfter by
  // default, replaceable so tests can move the clock by hand.
  using Scheduler = std::function<std::shared_ptr<DelayedTask>(std::chrono::nanoseconds, Task)>;

  static std::shared_ptr<FindBarModel> create(Scheduler scheduler = MainQueue::asyncAfter);
  ~FindBarModel();
  FindBarModel(const FindBarModel&) = delete;
  FindBarModel& operator=(const FindBarModel&) = delete;

  // The field's text and the two toggles, kept current by the widget; read when a search runs.
  SearchQuery query;
  // Called whenever the indicator may have changed.
  std::function<void()> onChange;

  // The editor the bar searches and selects in; none detaches it. Searches go through a new local
  // search over the editor's snapshots.
  void setTarget(const std::shared_ptr<SearchTarget>& target);
  std::shared_ptr<SearchTarget> target() const { return target_.lock(); }
  // A document was installed: search on its host when the provider can, else locally. Cancels the
  // running search; the caller closes the bar.
  void setSearchProvider(const std::shared_ptr<ContentProvider>& provider, int64_t bomLength);

  // Shown or hidden; an edit restarts the search only while the bar is open.
  void setOpen(bool open) { open_ = open; }
  bool isOpen() const { return open_; }

  // Runs the search for the query as it is kDebounce after the last call.
  void scheduleSearch();
  bool hasPendingSearch() const { return pending_ != nullptr && !pending_->isCancelled(); }
  // Steps to the match after (before) the current one or the caret; a search still waiting for
  // its pause runs first. Searches, steps and replacements take their turn after the user's input
  // that waits for the document (SearchTarget::inOrder).
  void findNext();
  void findPrevious();
  // Replaces the editor's current match as one undo step "Replace"; nothing without one.
  void replaceCurrent(const std::string& replacement);
  // Replaces every match once the session has them all; "Replaced N" then shows until the search
  // that the edit starts reports. A refusal with a reason shows the reason; one without leaves the
  // count as it was.
  void replaceAll(const std::string& replacement);
  // Stops a Replace All still building the new document; the document stays as it was.
  void cancelReplaceAll();
  // After every edit and every save that rewrote the document: a fresh local search, the old
  // results dropped, and, while open with a pattern, a new search after the pause.
  void documentDidEdit();
  // Forgets the results and the pending search and clears the editor's highlighting.
  void close();

  FindIndicator indicator() const;
  const SearchSession& session() const { return *session_; }
  SearchSession& session() { return *session_; }

 private:
  // What reads or moves the editor's selection goes in the order of the user's input (the target
  // says when); at once without a target.
  void inOrder(std::function<void(SearchTarget::Settled)> action);
  void step(int direction);
  explicit FindBarModel(Scheduler scheduler);
  void installLocalSearch(const std::shared_ptr<ContentProvider>& provider, int64_t bomLength);
  void cancelPending();
  void sessionChanged();

  Scheduler scheduler_;
  std::shared_ptr<SearchSession> session_;
  std::weak_ptr<SearchTarget> target_;
  std::shared_ptr<DelayedTask> pending_;
  // Shown in place of the count until the session next changes.
  std::optional<std::string> note_;
  bool open_ = false;
};

}  // namespace quarn
