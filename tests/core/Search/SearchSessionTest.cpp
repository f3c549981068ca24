/*
 * Tests how SearchSession turns search results into a selection, highlights, counts and
 * replacements. The harness joins an edit controller, a recording target and the session, and puts
 * a counting wrapper around a real LocalDocumentSearch whose reader comes from the target. Results
 * reach the session through the main queue, so a test starts an operation, pumps that queue until
 * a counter or session value changes, and then checks the state. Some tests act before the queue
 * is pumped, or hold a scan at a gate, to let an edit or a second request overtake a running
 * search.
 */
#include "Search/SearchSession.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "Editing/EditController.h"
#include "Search/DocumentSearchers.h"
#include "Storage/LocalFileProvider.h"
#include "platform/Dispatch.h"
#include "support/EditingFixtures.h"
#include "support/SearchSupport.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// Counts what the session started and what came back, so a test can wait for a result that
// changes nothing.
class CountingSearch final : public DocumentSearch {
 public:
  explicit CountingSearch(std::shared_ptr<DocumentSearch> inner) : inner(std::move(inner)) {}

  std::shared_ptr<Cancellable> firstMatch(const SearchQuery& query, int64_t from, MatchCompletion completion) override {
    ++started;
    return inner->firstMatch(query, from, counted(std::move(completion), navigations));
  }
  std::shared_ptr<Cancellable> lastMatch(const SearchQuery& query, int64_t before,
                                         MatchCompletion completion) override {
    ++started;
    return inner->lastMatch(query, before, counted(std::move(completion), navigations));
  }
  std::shared_ptr<Cancellable> allMatches(const SearchQuery& query, OnBatch onBatch, OnProgress onProgress,
                                          OnComplete onComplete) override {
    ++started;
    return inner->allMatches(query, std::move(onBatch), std::move(onProgress), counted(std::move(onComplete), scans));
  }
  std::shared_ptr<Cancellable> allRanges(const SearchQuery& query, RangesCompletion completion) override {
    ++started;
    return inner->allRanges(query, counted(std::move(completion), scans));
  }
  std::optional<std::vector<Match>> matchesInWindow(const SearchQuery& query, ByteRange window) override {
    return inner->matchesInWindow(query, window);
  }

  const std::shared_ptr<DocumentSearch> inner;
  // Goes up when a request is made, whatever comes of it, so an unchanged value shows that nothing
  // was asked for.
  int started = 0;
  // Completions delivered (on the main queue) of first and last match, and of the scans.
  int navigations = 0;
  int scans = 0;

 private:
  // Wraps a completion so that the counter rises after the session has handled the result; a test
  // that waits for the counter can then check the session at once. The wrapper refers to a member
  // of this object, which must therefore outlive the completions still on their way.
  template <class Function>
  Function counted(Function completion, int& counter) {
    return [completion = std::move(completion), &counter](auto&&... arguments) {
      completion(std::forward<decltype(arguments)>(arguments)...);
      ++counter;
    };
  }
};

struct SessionHarness {
  explicit SessionHarness(std::shared_ptr<PieceTableBuffer> buffer, int64_t chunk = BoyerMooreSearcher::kChunkSize)
      : editing(std::move(buffer)),
        target(std::make_shared<RecordingTarget>(editing.buffer, editing.controller)),
        session(SearchSession::create()) {
    session->target = target;
    // The callback holds the target, not the harness, and asks it for a reader on each call, so a
    // readerOverride set later applies to the next search.
    search = std::make_shared<CountingSearch>(std::make_shared<LocalDocumentSearch>(
        BoyerMooreSearcher(chunk), [target = target] { return target->searchReader(); }));
    session->documentSearch = search;
    session->onChange = [this] { ++changes; };
  }
  explicit SessionHarness(std::string_view text, int64_t chunk = BoyerMooreSearcher::kChunkSize)
      : SessionHarness(openIndexed(text), chunk) {}

  void caretAt(int64_t offset) { editing.place({Selection::caret(offset)}); }
  // Runs the query and drains the main queue until the first match has been shown (or the
  // highlights cleared) and the highlight-all scan has completed or failed.
  bool run(const SearchQuery& query) {
    // Sampled before the run starts. A found match raises selections and a miss raises clears, so
    // the sum moves in either case, and what an earlier run has shown cannot satisfy the wait.
    const int shown = target->selections + target->clears;
    session->run(query);
    return MainQueue::runUntil(
        [&] { return (session->scanComplete() || session->failure()) && target->selections + target->clears > shown; },
        std::chrono::seconds(60));
  }
  std::optional<ReplaceAllOutcome> replaceAll(const SearchQuery& query, const std::string& replacement) {
    // Shared with the completion because the wait can give up after 60 seconds; a late completion
    // then writes to memory that still exists instead of a dead local. The caller gets no value in
    // that case.
    auto outcome = std::make_shared<std::optional<ReplaceAllOutcome>>();
    session->replaceAll(query, replacement, [outcome](const ReplaceAllOutcome& done) { *outcome = done; });
    MainQueue::runUntil([&] { return outcome->has_value(); }, std::chrono::seconds(60));
    return *outcome;
  }

  // Must stay declared before target, whose initializer takes the buffer and controller from it;
  // members are initialized in declaration order.
  ControllerHarness editing;
  std::shared_ptr<RecordingTarget> target;
  std::shared_ptr<SearchSession> session;
  std::shared_ptr<CountingSearch> search;
  int changes = 0;
};

// Takes the counter by reference because it changes while the main queue runs; a copy would keep
// its old value until the timeout.
bool waitFor(const int& counter, int value) {
  return MainQueue::runUntil([&] { return counter >= value; }, std::chrono::seconds(60));
}

ByteRange range(int64_t start, int64_t length) { return {start, start + length}; }

const SearchQuery kOne{"one", true, false};

}  // namespace

TEST(SearchSessionTest, RunSelectsTheFirstMatchAfterTheCaretAndHighlightsAll) {
  SessionHarness h("one two one two one");
  // The matches are 0..3, 8..11 and 16..19. From 5 the next one is 8..11, the second in the list,
  // hence index 1 below.
  h.caretAt(5);
  ASSERT_TRUE(h.run(kOne));
  EXPECT_EQ(h.target->current, range(8, 3));
  EXPECT_EQ(h.editing.primary(), (Selection{8, 11}));
  EXPECT_EQ(h.session->matches(), (std::vector<Match>{{range(0, 3)}, {range(8, 3)}, {range(16, 3)}}));
  EXPECT_EQ(h.target->highlighted, 3u);
  EXPECT_EQ(h.session->totalCount(), 3);
  EXPECT_EQ(h.session->currentIndex(), 1);
  EXPECT_FALSE(h.session->failure());
  EXPECT_GT(h.changes, 0);
  // The canvas asks the session for the matches of the rows it draws.
  ASSERT_TRUE(h.target->visible);
  EXPECT_EQ(h.target->visible({9, 10}), (std::vector<Match>{{range(8, 3)}}));

  // After the last match the search wraps to the first; without any match the highlights go.
  h.caretAt(19);
  ASSERT_TRUE(h.run(kOne));
  EXPECT_EQ(h.target->current, range(0, 3));
  const int clears = h.target->clears;
  ASSERT_TRUE(h.run({"three", true, false}));
  EXPECT_EQ(h.target->clears, clears + 1);
  EXPECT_EQ(h.target->highlighted, 0u);
  EXPECT_EQ(h.session->totalCount(), 0);

  // An empty pattern clears, starts nothing and tells the find bar.
  h.changes = 0;
  h.session->run({"", true, false});
  EXPECT_EQ(h.changes, 1);
  EXPECT_FALSE(h.target->visible);
  // Gives anything already posted a chance to arrive, so the check below does not pass just
  // because it came early.
  MainQueue::drain();
  EXPECT_FALSE(h.session->scanComplete());
}

TEST(SearchSessionTest, NextAndPreviousContinueFromTheCurrentMatch) {
  SessionHarness h("aaaa");
  const SearchQuery query{"aa", true, false};
  ASSERT_TRUE(h.run(query));
  EXPECT_EQ(h.session->matches().size(), 3u);
  EXPECT_EQ(h.target->current, range(0, 2));
  auto step = [&](int direction) {
    const int selections = h.target->selections;
    h.session->step(query, direction);
    MainQueue::runUntil([&] { return h.target->selections > selections; }, std::chrono::seconds(60));
    return h.target->current;
  };
  // The matches are 0..2, 1..3 and 2..4. From 0..2 the search goes on at byte 2, so 1..3 is
  // skipped and the result is the third match, index 2.
  EXPECT_EQ(step(1), range(2, 2));  // next continues at the match's end
  EXPECT_EQ(h.session->currentIndex(), 2);
  EXPECT_EQ(step(1), range(0, 2));   // and wraps
  EXPECT_EQ(step(-1), range(2, 2));  // previous from the first wraps to the last
  // Going back from 2..4, the match 1..3 is passed over because it ends after byte 2; 0..2 is the
  // nearest that lies wholly before.
  EXPECT_EQ(step(-1), range(0, 2));
  EXPECT_EQ(h.session->currentIndex(), 0);

  // A step that finds nothing changes nothing.
  const int selections = h.target->selections;
  const int navigations = h.search->navigations;
  h.session->step({"b", true, false}, 1);
  // The target shows no sign of a miss, so the wait is on the counter of delivered navigations.
  ASSERT_TRUE(waitFor(h.search->navigations, navigations + 1));
  EXPECT_EQ(h.target->selections, selections);
  EXPECT_EQ(h.target->current, range(0, 2));
}

TEST(SearchSessionTest, LateResultsOfAnAbandonedQueryChangeNothing) {
  std::string text(20'000, 'a');
  text += " b b";
  SessionHarness h(text, 4096);
  // Both runs start before any result is delivered: the first one's batches and completion
  // arrive later and must be dropped.
  h.session->run({"a", true, false});
  ASSERT_TRUE(h.run({"b", true, false}));
  // Each run started one scan. The counter rises after the session has seen a completion, so at 2
  // the stale one has had its chance to overwrite the matches or to set the total to 20,000.
  ASSERT_TRUE(waitFor(h.search->scans, 2));  // the first query's highlight-all has come back too
  EXPECT_EQ(h.session->matches(), (std::vector<Match>{{range(20'001, 1)}, {range(20'003, 1)}}));
  EXPECT_EQ(h.session->totalCount(), 2);
  EXPECT_EQ(h.target->current, range(20'001, 1));
}

TEST(SearchSessionTest, AReadOnlyViewSearchesFromTheStartAndNeverReplaces) {
  SessionHarness h("one two one");
  h.caretAt(5);
  h.target->readOnly = true;
  // The caret at 5 would lead to 8..11; a read-only view ignores it and takes 0..3.
  ASSERT_TRUE(h.run(kOne));
  EXPECT_EQ(h.target->current, range(0, 3));
  bool called = false;
  const int started = h.search->started;
  h.session->replaceAll(kOne, "1", [&](const ReplaceAllOutcome&) { called = true; });
  EXPECT_EQ(h.search->started, started);  // nothing was started that could call it later
  MainQueue::drain();
  EXPECT_FALSE(called);
  EXPECT_EQ(h.editing.text(), "one two one");
}

TEST(SearchSessionTest, ReplaceAllIsOneUndoStep) {
  SessionHarness h("cat dog cat cat");
  EXPECT_EQ(h.replaceAll({"cat", true, false}, "bird"), (ReplaceAllOutcome{3, std::nullopt}));
  EXPECT_EQ(h.editing.text(), "bird dog bird bird");
  EXPECT_EQ(h.editing.undoManager().undoActionName(), "Replace All");
  h.editing.undoManager().undo();
  EXPECT_EQ(h.editing.text(), "cat dog cat cat");
  // Overlapping matches are replaced earliest first; nothing to replace is none, not 0.
  SessionHarness overlapping("aaaa");
  // 0..2 is replaced, 1..3 overlaps it and is dropped, 2..4 is replaced: two replacements, though
  // highlighting the same query counts three matches.
  EXPECT_EQ(overlapping.replaceAll({"aa", true, false}, "b"), (ReplaceAllOutcome{2, std::nullopt}));
  EXPECT_EQ(overlapping.editing.text(), "bb");
  EXPECT_EQ(h.replaceAll({"fish", true, false}, "bird"), ReplaceAllOutcome{});
}

TEST(SearchSessionTest, TypingDuringReplaceAllsScanReplacesNothing) {
  SessionHarness h("cat dog cat");
  std::optional<ReplaceAllOutcome> outcome;
  h.session->replaceAll({"cat", true, false}, "bird", [&](const ReplaceAllOutcome& done) { outcome = done; });
  // The ranges can only arrive through the main queue, which has not been drained yet.
  h.editing.controller->insertText("x", true, EditActionName::kTyping);
  ASSERT_TRUE(MainQueue::runUntil([&] { return outcome.has_value(); }, std::chrono::seconds(60)));
  // Applied to the new text, the old ranges would hit the wrong bytes: 0..3 is now "xca" and 8..11
  // is " ca". The request is dropped instead, with neither a count nor a failure.
  EXPECT_EQ(outcome, ReplaceAllOutcome{});
  EXPECT_EQ(h.editing.text(), "xcat dog cat");
}

TEST(SearchSessionTest, ASecondReplaceAllNeverAppliesTheFirstOnesPartialList) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "cat ";
  SessionHarness h(text, 64);
  // The first scan is held in its third chunk while the second Replace All is asked for.
  auto gated = std::make_shared<GatedReader>(h.editing.buffer->searchSnapshotReader(), 128);
  // Gives the first scan the gated reader. Removing the override below lets the second read the
  // buffer freely, while the first keeps the reader it started with.
  h.target->readerOverride = [gated] { return gated; };
  std::optional<ReplaceAllOutcome> first, second;
  h.session->replaceAll({"cat", true, false}, "dog", [&](const ReplaceAllOutcome& done) { first = done; });
  ASSERT_TRUE(gated->waitUntilReached());
  h.target->readerOverride = nullptr;
  h.session->replaceAll({"cat", true, false}, "dog", [&](const ReplaceAllOutcome& done) { second = done; });
  gated->open();
  ASSERT_TRUE(MainQueue::runUntil([&] { return first && second; }, std::chrono::seconds(60)));
  // The overtaken request is answered too, with an empty outcome, so its caller is not left
  // waiting.
  EXPECT_EQ(first, ReplaceAllOutcome{});
  EXPECT_EQ(second, (ReplaceAllOutcome{200, std::nullopt}));
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "dog ";
  EXPECT_EQ(h.editing.text(), expected);
}

TEST(SearchSessionTest, AHighlightAllCutShortByReplaceAllIsNotAComplete) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "cat ";
  SessionHarness h(text, 64);
  auto gated = std::make_shared<GatedReader>(h.editing.buffer->searchSnapshotReader(), 128);
  h.target->readerOverride = [gated] { return gated; };
  h.session->run({"cat", true, false});
  ASSERT_TRUE(gated->waitUntilReached());
  h.target->readerOverride = nullptr;
  std::optional<ReplaceAllOutcome> replaced;
  h.session->replaceAll({"cat", true, false}, "dog", [&](const ReplaceAllOutcome& done) { replaced = done; });
  gated->open();
  ASSERT_TRUE(MainQueue::runUntil([&] { return replaced.has_value(); }, std::chrono::seconds(60)));
  // One completion belongs to the scan for ranges, the other to the stopped highlight-all.
  // Checking before both have come could miss a total set late.
  ASSERT_TRUE(waitFor(h.search->scans, 2));  // the highlight-all's completion has come too
  EXPECT_EQ(replaced, (ReplaceAllOutcome{200, std::nullopt}));
  // The highlight-all scan stopped part way: what it delivered stays, its count is no total.
  EXPECT_FALSE(h.session->scanComplete());
  EXPECT_EQ(h.session->totalCount(), 0);
  EXPECT_LT(h.session->matches().size(), 200u);
}

TEST(SearchSessionTest, ATruncatedFileGivesAnIncompleteResultAndNoReplacement) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + " needle\n";
  writeFile(dir / "log", text);
  SessionHarness h(openIndexed(std::make_shared<LocalFileProvider>(dir / "log")));
  // Cut after the buffer was opened and before the search, so the buffer was built over 1,490
  // bytes and the file now has 500.
  ASSERT_EQ(::truncate((dir / "log").c_str(), 500), 0);
  h.session->run({"needle", true, false});
  ASSERT_TRUE(MainQueue::runUntil([&] { return h.session->failure().has_value(); }, std::chrono::seconds(60)));
  EXPECT_EQ(h.session->failure(), "Search stopped: the document could not be read (byte 0).");
  EXPECT_FALSE(h.session->scanComplete());
  EXPECT_EQ(h.session->totalCount(), 0);
  auto outcome = h.replaceAll({"needle", true, false}, "pin");
  // The failure travels in the outcome's second field, and the missing count tells it apart from a
  // replacement that was carried out.
  EXPECT_EQ(outcome, (ReplaceAllOutcome{std::nullopt, "Search stopped: the document could not be read (byte 0)."}));
  // Reset forgets the failure with the rest.
  h.session->reset();
  EXPECT_FALSE(h.session->failure());
}

TEST(SearchSessionTest, TooManyMatchesToReplaceLeaveTheTextAlone) {
  SessionHarness h("a,b,c,d,e");
  // Takes the place of the counting search, so the harness counters stand still here. The limit of
  // 3 is one below the four commas, and going over it yields a message and no count, not three
  // replacements.
  h.session->documentSearch = std::make_shared<LocalDocumentSearch>(
      BoyerMooreSearcher(), [target = h.target] { return target->searchReader(); }, 3);
  EXPECT_EQ(h.replaceAll({",", true, false}, ";"),
            (ReplaceAllOutcome{std::nullopt,
                               "Too many matches to replace at once (more than 16,777,216). Narrow the search."}));
  EXPECT_EQ(h.editing.text(), "a,b,c,d,e");
}

TEST(SearchSessionTest, BeyondAMillionMatchesTheCountStaysTrue) {
  SessionHarness h(std::string(1'200'000, 'a'));
  // The caret lies beyond the first million matches, which are the ones kept. The match at
  // 1,100,000 is still selected, because navigation does not depend on the kept list, but it is
  // not in that list and so has no index.
  h.caretAt(1'100'000);
  ASSERT_TRUE(h.run({"a", true, false}));
  EXPECT_EQ(h.session->matches().size(), 1'000'000u);
  EXPECT_EQ(h.session->totalCount(), 1'200'000);
  EXPECT_EQ(h.target->current, range(1'100'000, 1));
  EXPECT_EQ(h.session->currentIndex(), std::nullopt);
}

TEST(SearchSessionTest, TheStandardSearchOfALocalDocumentIsLocal) {
  SessionHarness h("one");
  auto search = DocumentSearchers::standard(h.editing.buffer->contentProvider(), 0, [] { return nullptr; });
  EXPECT_NE(std::dynamic_pointer_cast<LocalDocumentSearch>(search), nullptr);
  // A fresh session searches nothing until the find bar gives it the document's search.
  auto fresh = SearchSession::create();
  fresh->target = h.target;
  fresh->run(kOne);
  MainQueue::runUntil([&] { return fresh->scanComplete(); }, std::chrono::seconds(60));
  EXPECT_TRUE(fresh->matches().empty());
  EXPECT_EQ(fresh->totalCount(), 0);
}
