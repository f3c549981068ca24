#include "Search/FindBarModel.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "Search/LocalDocumentSearch.h"
#include "Storage/LocalFileProvider.h"
#include "platform/Dispatch.h"
#include "support/EditingFixtures.h"
#include "support/ManualDelayQueue.h"
#include "support/SearchSupport.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

namespace {

constexpr auto kWait = std::chrono::seconds(60);

// The find bar's model over a real document and edit controller, its pause on a hand-moved clock,
// and the window's part: every edit of the document is reported back to the bar.
struct FindHarness {
  explicit FindHarness(std::shared_ptr<PieceTableBuffer> buffer)
      : editing(std::move(buffer)),
        target(std::make_shared<RecordingTarget>(editing.buffer, editing.controller)),
        model(FindBarModel::create(delays.scheduler())) {
    model->setTarget(target);
    model->setOpen(true);
    model->onChange = [this] { ++changes; };
    editing.controller->onDidChange = [this](bool content) {
      if (content) model->documentDidEdit();
    };
  }
  explicit FindHarness(std::string_view text) : FindHarness(openIndexed(text)) {}

  void type(const std::string& pattern) {
    model->query.pattern = pattern;
    model->scheduleSearch();
  }
  // Lets the pause run out, then waits until the scan has ended and the first match is shown.
  bool settle() {
    delays.advance(FindBarModel::kDebounce);
    // An empty pattern clears at once and starts nothing.
    if (model->query.pattern.empty()) return true;
    return MainQueue::runUntil(
        [&] {
          const SearchSession& s = model->session();
          // The target's current match follows the scan's end on a later turn of the main queue.
          return (s.scanComplete() || s.failure()) && target->current.has_value() == !s.matches().empty();
        },
        kWait);
  }
  bool search(const std::string& pattern) {
    type(pattern);
    return settle();
  }
  std::string count() const { return model->indicator().countText; }

  ManualDelayQueue delays;
  ControllerHarness editing;
  std::shared_ptr<RecordingTarget> target;
  std::shared_ptr<FindBarModel> model;
  int changes = 0;
};

std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

}  // namespace

TEST(FindBarModelTest, IndicatorTable) {
  struct Case {
    bool fieldEmpty;
    FindCounts counts;
    bool hasCurrent;
    FindIndicator expected;
  };
  const std::string stopped = "Search stopped: the remote host did not answer.";
  const std::vector<Case> cases = {
      // An empty field says nothing and offers nothing, whatever the session still holds.
      {true, {std::nullopt, 0, 0, true, {}}, false, {"", false, false, false}},
      // Scanning: the held count grows, with the current match's place when it is among them.
      {false, {2, 120, 0, false, {}}, true, {"3 of 120…", true, true, false}},
      {false, {std::nullopt, 120, 0, false, {}}, false, {"120…", true, false, false}},
      {false, {std::nullopt, 0, 0, false, {}}, false, {"0…", false, false, false}},
      // Complete.
      {false, {2, 1000, 5000, true, {}}, true, {"3 of 5000 (showing 1000)", true, true, true}},
      {false, {std::nullopt, 1000, 5000, true, {}}, false, {"– of 5000 (showing 1000)", true, false, true}},
      {false, {0, 12, 12, true, {}}, true, {"1 of 12", true, true, true}},
      {false, {12344, 20000, 20000, true, {}}, true, {"12345 of 20000", true, true, true}},
      {false, {std::nullopt, 0, 0, true, {}}, false, {"No results", false, false, false}},
      // A search that stopped short shows why, never a count.
      {false, {0, 40, 0, false, stopped}, true, {stopped, true, true, false}},
      // A navigation that failed after the scan completed leaves the complete count standing.
      {false, {0, 3, 3, true, stopped}, true, {"1 of 3", true, true, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findIndicator(c.fieldEmpty, c.counts, c.hasCurrent), c.expected) << c.expected.countText;
  }
}

TEST(FindBarModelTest, KeystrokesWithinThePauseRunOneSearchForTheWholeText) {
  FindHarness h("a ab abc abc ab a");
  h.type("a");
  h.delays.advance(std::chrono::milliseconds(100));
  h.type("ab");
  h.delays.advance(std::chrono::milliseconds(100));
  h.type("abc");
  // Each keystroke restarted the wait: nothing has run 149 ms after the last.
  h.delays.advance(std::chrono::milliseconds(149));
  EXPECT_EQ(h.delays.ran(), 0u);
  EXPECT_TRUE(h.model->hasPendingSearch());
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(h.delays.ran(), 1u);
  EXPECT_EQ(h.delays.waiting(), 0u);
  EXPECT_FALSE(h.model->hasPendingSearch());
  EXPECT_EQ(h.count(), "1 of 2");
  EXPECT_EQ(h.target->current, (ByteRange{5, 8}));

  // A toggle changed during the pause is what the search uses when it runs.
  h.type("ABC");
  h.model->query.caseSensitive = true;
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(h.count(), "No results");
  EXPECT_EQ(h.model->indicator(), (FindIndicator{"No results", false, false, false}));

  // Clearing the field clears the matches and the highlighting.
  h.model->query.caseSensitive = false;
  ASSERT_TRUE(h.search("abc"));
  EXPECT_GT(h.target->highlighted, 0u);
  ASSERT_TRUE(h.search(""));
  EXPECT_EQ(h.target->highlighted, 0u);
  EXPECT_EQ(h.model->indicator(), FindIndicator{});
}

TEST(FindBarModelTest, ClosingDropsThePendingSearchAndTheHighlights) {
  FindHarness h("cat dog cat");
  ASSERT_TRUE(h.search("cat"));
  EXPECT_EQ(h.target->highlighted, 2u);
  h.type("dog");
  h.model->close();
  h.model->setOpen(false);
  EXPECT_EQ(h.target->highlighted, 0u);
  EXPECT_FALSE(h.target->current);
  EXPECT_TRUE(h.model->session().matches().empty());
  h.delays.advance(std::chrono::seconds(1));
  EXPECT_EQ(h.delays.ran(), 1u);  // only the first search ever ran
  // Stepping works with the bar closed, as the find-next command does.
  h.model->findNext();
  ASSERT_TRUE(MainQueue::runUntil([&] { return h.target->current.has_value(); }, kWait));
  EXPECT_EQ(h.target->current, (ByteRange{4, 7}));
}

TEST(FindBarModelTest, StepsForwardAndBackAroundTheDocument) {
  FindHarness h("one two one two one");
  ASSERT_TRUE(h.search("one"));
  EXPECT_EQ(h.count(), "1 of 3");
  auto stepTo = [&](auto step, ByteRange expected) {
    const int selections = h.target->selections;
    (h.model.get()->*step)();
    EXPECT_TRUE(MainQueue::runUntil([&] { return h.target->selections > selections; }, kWait));
    EXPECT_EQ(h.target->current, expected);
  };
  stepTo(&FindBarModel::findNext, {8, 11});
  EXPECT_EQ(h.count(), "2 of 3");
  stepTo(&FindBarModel::findNext, {16, 19});
  stepTo(&FindBarModel::findNext, {0, 3});
  stepTo(&FindBarModel::findPrevious, {16, 19});
  EXPECT_EQ(h.count(), "3 of 3");
}

// Enter pressed before the pause after typing ends: the selection lands once, on the match after
// the caret, and the search that was waiting does not move it on to the next one.
TEST(FindBarModelTest, AStepBeforeThePauseEndsSelectsTheNextMatchOnce) {
  for (auto step : {&FindBarModel::findNext, &FindBarModel::findPrevious}) {
    FindHarness h("one two one two one");
    h.type("two");
    (h.model.get()->*step)();
    ASSERT_TRUE(MainQueue::runUntil([&] { return h.target->current.has_value(); }, kWait));
    const ByteRange landed = *h.target->current;
    EXPECT_EQ(landed, step == &FindBarModel::findNext ? (ByteRange{4, 7}) : (ByteRange{12, 15}));
    h.delays.advance(FindBarModel::kDebounce);
    ASSERT_TRUE(MainQueue::runUntil([&] { return h.model->session().scanComplete(); }, kWait));
    MainQueue::drain();
    EXPECT_EQ(h.target->current, landed);
    EXPECT_EQ(h.count(), step == &FindBarModel::findNext ? "1 of 2" : "2 of 2");
  }
}

TEST(FindBarModelTest, ReplaceIsOneUndoStepAndTheEditRestartsTheSearch) {
  FindHarness h("cat dog cat dog cat");
  ASSERT_TRUE(h.search("cat"));
  EXPECT_EQ(h.count(), "1 of 3");
  h.model->replaceCurrent("lion");
  EXPECT_EQ(h.editing.text(), "lion dog cat dog cat");
  EXPECT_EQ(h.editing.undoManager().undoActionName(), "Replace");
  // The edit dropped the old results and scheduled a search from the caret after the replacement.
  EXPECT_TRUE(h.model->session().matches().empty());
  EXPECT_TRUE(h.model->hasPendingSearch());
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(h.count(), "1 of 2");
  EXPECT_EQ(h.target->current, (ByteRange{9, 12}));

  h.editing.undoManager().undo();
  EXPECT_EQ(h.editing.text(), "cat dog cat dog cat");

  // Without a current match, or with a read-only view, Replace does nothing.
  h.model->close();
  h.model->replaceCurrent("x");
  ASSERT_TRUE(h.search("dog"));
  h.target->readOnly = true;
  h.model->replaceCurrent("x");
  EXPECT_EQ(h.editing.text(), "cat dog cat dog cat");
}

TEST(FindBarModelTest, ReplaceAllAfterTheScanShowsTheCountUntilTheNextSearch) {
  FindHarness h(repeated("cat ", 12));
  ASSERT_TRUE(h.search("cat"));
  ASSERT_TRUE(h.model->indicator().canReplaceAll);
  const int changes = h.changes;
  h.model->replaceAll("dog");
  ASSERT_TRUE(MainQueue::runUntil([&] { return h.count() == "Replaced 12"; }, kWait));
  EXPECT_GT(h.changes, changes);
  EXPECT_EQ(h.editing.text(), repeated("dog ", 12));
  EXPECT_EQ(h.editing.undoManager().undoActionName(), "Replace All");
  // The edit notice started a new search, whose count replaces the note.
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(h.count(), "No results");
  h.editing.undoManager().undo();
  EXPECT_EQ(h.editing.text(), repeated("cat ", 12));
}

// Replace All and the steps wait their turn behind what the user did before (the view holds them
// while a save's file is counted); meanwhile the user types another word in the find field. In its
// turn each acts on the word it was chosen for, never on the one typed after it.
TEST(FindBarModelTest, WhatWaitsItsTurnActsOnTheWordItWasChosenFor) {
  struct Case {
    const char* name;
    std::function<void(FindBarModel&)> act;
    std::string text;
    std::optional<ByteRange> selected;
  };
  const Case cases[] = {
      {"Replace All", [](FindBarModel& model) { model.replaceAll("dog"); }, "dog bird dog bird ", std::nullopt},
      {"Find Next", [](FindBarModel& model) { model.findNext(); }, "cat bird cat bird ", ByteRange{9, 12}},
      {"Find Previous", [](FindBarModel& model) { model.findPrevious(); }, "cat bird cat bird ", ByteRange{9, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FindHarness h("cat bird cat bird ");
    ASSERT_TRUE(h.search("cat"));
    ASSERT_EQ(h.target->current, (ByteRange{0, 3}));
    h.target->holding = true;
    c.act(*h.model);
    h.model->query.pattern = "bird";
    h.target->applyHeld();
    ASSERT_TRUE(MainQueue::runUntil([&] { return h.editing.text() == c.text; }, kWait));
    if (c.selected) {
      ASSERT_TRUE(MainQueue::runUntil([&] { return h.target->current == c.selected; }, kWait));
    }
  }
}

TEST(FindBarModelTest, AReplaceAllBeingBuiltShowsItsProgressAndCanBeCancelled) {
  EXPECT_EQ(replacingText(0, 100'000), "Replacing… 0%");
  EXPECT_EQ(replacingText(65'536, 100'000), "Replacing… 65%");
  EXPECT_EQ(replacingText(100'000, 100'000), "Replacing… 100%");

  FindHarness h(repeated("cat ", 200));
  ASSERT_TRUE(h.search("cat"));
  // The matches are in: the new document is built off the interface thread, and the bar offers
  // to stop it. A build this small can end before the next look at the bar, so the bar is
  // stopped the moment it first says so.
  std::optional<std::string> shown;
  h.model->onChange = [&] {
    if (shown || !h.model->indicator().isReplacingAll) return;
    shown = h.count();
    h.model->cancelReplaceAll();
    EXPECT_FALSE(h.model->indicator().isReplacingAll);
  };
  h.model->replaceAll("dog");
  ASSERT_TRUE(MainQueue::runUntil([&] { return shown.has_value(); }, kWait));
  EXPECT_EQ(*shown, "Replacing… 0%");
  ASSERT_TRUE(MainQueue::runUntil([&] { return !h.model->session().replacing(); }, kWait));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  MainQueue::drain();
  EXPECT_EQ(h.editing.text(), repeated("cat ", 200)) << "cancelled: the document is as it was";
  EXPECT_FALSE(h.editing.undoManager().canUndo());
}

TEST(FindBarModelTest, AReplaceAllTheDocumentOutranTellsTheBarNothing) {
  FindHarness h(repeated("cat ", 5));
  ASSERT_TRUE(h.search("cat"));
  // The document changes before the scan answers: its edit notice abandons the scan, whose
  // completion hears that nothing was replaced; the bar is not told anything new.
  h.model->replaceAll("dog");
  h.editing.controller->replace({0, 0}, "x", "Typing");
  const int changes = h.changes;
  MainQueue::drain();
  EXPECT_EQ(h.changes, changes);
  EXPECT_EQ(h.editing.text(), "x" + repeated("cat ", 5));
  EXPECT_EQ(h.editing.undoManager().undoActionName(), "Typing");
}

TEST(FindBarModelTest, TooManyMatchesToReplaceAreReported) {
  // A session whose search collects at most four ranges stands in for one past the real limit.
  FindHarness h(repeated("cat ", 5));
  ASSERT_TRUE(h.search("cat"));
  h.model->session().documentSearch = std::make_shared<LocalDocumentSearch>(
      BoyerMooreSearcher(), [t = h.target] { return t->searchReader(); }, 4);
  h.model->replaceAll("dog");
  ASSERT_TRUE(MainQueue::runUntil([&] { return h.count() != "1 of 5"; }, kWait));
  EXPECT_EQ(h.count(), DocumentSearch::kTooManyMatchesMessage);
  EXPECT_EQ(h.editing.text(), repeated("cat ", 5));
}

TEST(FindBarModelTest, ARealScanCountsWhatItHoldsThenTheTotal) {
  // 4 MiB with a match every 1,000 bytes; the scan is held at 2 MiB, after two of its chunks.
  const int64_t total = 4200;
  const std::string text = repeated("needle" + std::string(993, '.') + "\n", int(total));
  FindHarness h(text);
  auto gated = std::make_shared<GatedReader>(h.editing.buffer->searchSnapshotReader(), int64_t(2) << 20);
  h.target->readerOverride = [gated] { return gated; };
  h.type("needle");
  h.delays.advance(FindBarModel::kDebounce);
  ASSERT_TRUE(gated->waitUntilReached());
  ASSERT_TRUE(MainQueue::runUntil(
      [&] {
        return h.target->current && h.model->session().currentIndex() && h.model->session().matches().size() >= 512;
      },
      kWait));
  const size_t held = h.model->session().matches().size();
  EXPECT_LT(int64_t(held), total);
  EXPECT_EQ(h.count(), "1 of " + std::to_string(held) + "…");
  EXPECT_TRUE(h.model->indicator().canStep);
  EXPECT_FALSE(h.model->indicator().canReplaceAll);
  gated->open();
  ASSERT_TRUE(MainQueue::runUntil([&] { return h.model->session().scanComplete(); }, kWait));
  EXPECT_EQ(h.count(), "1 of " + std::to_string(total));
  EXPECT_TRUE(h.model->indicator().canReplaceAll);
}

TEST(FindBarModelTest, AScanPastTheHeldCapShowsWhatItShows) {
  // More matches than the session keeps: every byte of 1.1 MB matches.
  const std::string text(1'100'000, 'a');
  FindHarness h(text);
  ASSERT_TRUE(h.search("a"));
  EXPECT_EQ(h.count(), "1 of 1100000 (showing 1000000)");
  h.editing.place({Selection::caret(1'050'000)});
  h.model->documentDidEdit();  // as after a save: a fresh search from the caret
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(h.count(), "– of 1100000 (showing 1000000)");
}

TEST(FindBarModelTest, ASearchThatStopsShortIsNotShownAsACount) {
  TempDir dir;
  writeFile(dir / "log", repeated("line needle\n", 100));
  FindHarness h(openIndexed(std::make_shared<LocalFileProvider>(dir / "log")));
  ASSERT_EQ(::truncate((dir / "log").c_str(), 500), 0);
  h.type("needle");
  h.delays.advance(FindBarModel::kDebounce);
  ASSERT_TRUE(MainQueue::runUntil([&] { return h.model->session().failure().has_value(); }, kWait));
  EXPECT_EQ(h.count(), *h.model->session().failure());
  EXPECT_EQ(h.count().rfind("Search stopped: ", 0), 0u) << h.count();
  EXPECT_FALSE(h.model->indicator().canReplaceAll);
}

TEST(FindBarModelTest, AnEditWhileClosedDoesNotSearch) {
  FindHarness h("cat cat");
  ASSERT_TRUE(h.search("cat"));
  h.model->close();
  h.model->setOpen(false);
  h.editing.controller->replace({0, 0}, "x", "Typing");
  EXPECT_FALSE(h.model->hasPendingSearch());
  // Open with an empty field: nothing to search either.
  h.model->setOpen(true);
  h.model->query.pattern.clear();
  h.editing.controller->replace({0, 0}, "y", "Typing");
  EXPECT_FALSE(h.model->hasPendingSearch());
}
