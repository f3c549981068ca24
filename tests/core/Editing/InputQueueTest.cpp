// The document's one door: what comes while input waits or the document pauses is applied in the
// order done, and a change of the text or the carets made from outside its turn while input waits
// trips the wire at the edit controller's entry points.
#include "Editing/InputQueue.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "support/EditingFixtures.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// A queue whose later turns of the event loop are run by hand, over a document that pauses and
// takes edits as the test says.
struct Door {
  Door() {
    queue->paused = [this] { return paused; };
    queue->takesInput = [this] { return takes; };
    queue->onRefused = [this] { ++refusals; };
  }
  // Runs the turns posted so far, and those they post, until none is left.
  void runTurns() {
    while (!turns.empty()) {
      std::function<void()> turn = std::move(turns.front());
      turns.pop_front();
      turn();
    }
  }

  std::deque<std::function<void()>> turns;
  std::shared_ptr<InputQueue> queue =
      InputQueue::make([this](std::function<void()> task) { turns.push_back(std::move(task)); });
  bool paused = false;
  bool takes = true;
  int refusals = 0;
};

// Records what trips the wire while it lives, and turns it off again.
struct RecordedTrips {
  RecordedTrips() {
    InputQueue::setTripwire([this](const std::string& message) { messages.push_back(message); });
  }
  ~RecordedTrips() { InputQueue::setTripwire(nullptr); }
  std::vector<std::string> messages;
};

}  // namespace

// While the document pauses, actions wait and go in order once it takes edits again; one that only
// needs what waits to be in runs at once while nothing waits, and behind it otherwise; an action
// asked from within one being applied is part of it; the document no longer pausing yet refusing
// edits gives up what waits.
TEST(InputQueueTest, WhatComesWhileTheDocumentPausesGoesInInTheOrderDone) {
  Door door;
  std::vector<std::string> done;
  door.paused = true;
  door.takes = false;
  door.queue->afterWaiting([&] { done.push_back("lens at once"); });
  door.queue->inOrder([&] {
    done.push_back("key");
    door.queue->inOrder([&] { done.push_back("within the key"); });
  });
  door.queue->afterWaiting([&] { done.push_back("lens after the key"); });
  door.queue->inOrder([&] { done.push_back("command"); });
  EXPECT_EQ(done, std::vector<std::string>{"lens at once"});
  EXPECT_EQ(door.queue->count(), 3u);
  EXPECT_TRUE(door.queue->waits());
  door.runTurns();
  EXPECT_EQ(door.queue->count(), 3u);

  door.paused = false;
  door.takes = true;
  door.queue->resume();
  door.runTurns();
  EXPECT_EQ(done, (std::vector<std::string>{"lens at once", "key", "within the key", "lens after the key", "command"}));
  EXPECT_FALSE(door.queue->waits());

  door.paused = true;
  door.takes = false;
  door.queue->inOrder([&] { done.push_back("never"); });
  door.paused = false;
  door.queue->resume();
  door.runTurns();
  EXPECT_EQ(door.refusals, 1);
  EXPECT_EQ(door.queue->count(), 0u);
  EXPECT_EQ(done.back(), "command");
}

// A click on a header row waits behind the keys typed before it, and lands where the header is
// once they are in: an edit applied before it moves its place with the text.
TEST(InputQueueTest, APlaceThatWaitsMovesWithTheEditsAppliedBeforeIt) {
  Door door;
  ControllerHarness document("head\nbody\n");
  document.controller->inputQueue = door.queue;
  door.paused = true;
  door.queue->inOrder([&] {
    document.controller->select({0, 0});
    document.controller->insertText(">> ", true, EditActionName::kTyping);
  });
  std::optional<int64_t> landed;
  door.queue->atPlace(5, [&](int64_t at) { landed = at; });
  door.paused = false;
  door.queue->resume();
  door.runTurns();
  ASSERT_TRUE(landed.has_value());
  EXPECT_EQ(*landed, 8);
  EXPECT_EQ(document.text(), ">> head\nbody\n");
}

// The tripwire: with input waiting, a change of the text or the carets made from outside the turn
// trips it, naming the entry point; the same change in its turn, or with nothing waiting, does not.
// An action whose outcome is awaited holds the turn until it lands.
TEST(InputQueueTest, AChangeMadeFromOutsideTheTurnWhileInputWaitsTripsTheWire) {
  RecordedTrips trips;
  Door door;
  ControllerHarness document("alpha beta\n");
  document.controller->inputQueue = door.queue;

  document.controller->select({1, 1});
  document.controller->insertText("x", true, EditActionName::kTyping);
  EXPECT_TRUE(trips.messages.empty());

  door.paused = true;
  door.queue->inOrder([&] { document.controller->select({0, 0}); });
  ASSERT_TRUE(door.queue->outOfTurn());
  document.controller->select({3, 3});
  ASSERT_FALSE(trips.messages.empty());
  EXPECT_TRUE(trips.messages[0].starts_with(
      "EditController::select was called outside the document's input turn while 1 input(s) wait"))
      << trips.messages[0];
  size_t before = trips.messages.size();
  document.controller->insertText("y", true, EditActionName::kTyping);
  ASSERT_GT(trips.messages.size(), before);
  EXPECT_TRUE(trips.messages[before].starts_with("EditController::insertText")) << trips.messages[before];
  before = trips.messages.size();

  // Through the door, in its turn: no trip.
  document.controller->inTurn([&] { document.controller->select({2, 2}); });
  door.paused = false;
  door.queue->resume();
  door.runTurns();
  EXPECT_EQ(trips.messages.size(), before);
  EXPECT_EQ(document.primary(), Selection::caret(2));

  // An undo out of turn trips the wire at the replay.
  door.paused = true;
  door.queue->inOrder([] {});
  document.undoManager().undo();
  ASSERT_GT(trips.messages.size(), before);
  EXPECT_TRUE(trips.messages[before].starts_with("EditController::replayDidApply")) << trips.messages[before];
  before = trips.messages.size();
  door.paused = false;
  door.queue->resume();
  door.runTurns();

  // A find step whose match lands later holds the turn until it lands.
  door.paused = true;
  std::function<void()> settle;
  door.queue->inOrderSettling([&](std::function<void()> settled) { settle = std::move(settled); });
  door.queue->inOrder([] {});
  door.paused = false;
  door.queue->resume();
  door.runTurns();
  ASSERT_TRUE(settle);
  EXPECT_EQ(door.queue->count(), 1u);
  document.controller->select({4, 4});
  EXPECT_EQ(trips.messages.size(), before);
  settle();
  door.runTurns();
  EXPECT_EQ(door.queue->count(), 0u);
}

// In the program the tests run, the environment turns the wire on as an abort that says which
// entry point was called out of turn.
TEST(InputQueueDeathTest, TheEnvironmentTurnsTheWireOnAsAnAbortNamingTheEntryPoint) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ::setenv(InputQueue::kTripwireVariable, "1", 1);
        InputQueue::setTripwireFromEnvironment();
        Door door;
        ControllerHarness document("text\n");
        document.controller->inputQueue = door.queue;
        door.paused = true;
        door.queue->inOrder([] {});
        document.controller->setSelections({Selection::caret(2)});
      },
      "input turn tripwire: EditController::setSelections was called outside the document's input turn");
}
