/*
 * Exercises the undo manager through small closures whose effects show in local state. Several
 * tests use Counter, whose add both changes its value and registers the opposite change, so
 * running an undo registers the redo and the other way round. Others register bare lambdas with a
 * null target to watch order, state flags and names. Actions are registered between a begin and an
 * end of grouping, or by a handler while it runs, and each outermost group that holds something
 * makes one undo step.
 */
#include "Editing/UndoManager.h"

#include <gtest/gtest.h>

#include <string>

using namespace quarn;

namespace {

// A counter whose every change registers its own inverse, the way document steps do.
struct Counter {
  UndoManager& undo;
  int value = 0;
  void add(int amount, const std::string& name) {
    value += amount;
    // The closure calls add again with the sign flipped: adding 10 leaves add(-10) behind, and
    // running that leaves add(10). It holds this, so the counter must stay in place while the
    // manager may still run it.
    undo.registerUndo(this, [this, amount, name] { add(-amount, name); });
    undo.setActionName(name);
  }
  void step(int amount, const std::string& name) {
    undo.beginUndoGrouping();
    add(amount, name);
    undo.endUndoGrouping();
  }
};

}  // namespace

TEST(UndoManagerTest, UndoAndRedoAlternateWithActionNames) {
  UndoManager undo;
  Counter counter{undo};
  counter.step(1, "Typing");
  counter.step(10, "Delete");
  EXPECT_EQ(undo.undoActionName(), "Delete");
  EXPECT_TRUE(undo.canUndo());
  EXPECT_FALSE(undo.canRedo());

  undo.undo();
  EXPECT_EQ(counter.value, 1);
  EXPECT_EQ(undo.undoActionName(), "Typing");
  EXPECT_EQ(undo.redoActionName(), "Delete");
  undo.undo();
  EXPECT_EQ(counter.value, 0);
  EXPECT_FALSE(undo.canUndo());
  undo.undo();  // nothing left: ignored
  EXPECT_EQ(counter.value, 0);

  undo.redo();
  undo.redo();
  EXPECT_EQ(counter.value, 11);
  EXPECT_FALSE(undo.canRedo());
  undo.undo();
  undo.redo();
  EXPECT_EQ(counter.value, 11);
  EXPECT_EQ(undo.undoCount(), 2u);
}

TEST(UndoManagerTest, UndoAndRedoStatesAreSetOnlyWhileRunning) {
  UndoManager undo;
  std::vector<std::string> seen;
  undo.beginUndoGrouping();
  undo.registerUndo(nullptr, [&] {
    seen.push_back(undo.isUndoing() ? "undoing" : undo.isRedoing() ? "redoing" : "neither");
    // Registered while the undo runs, so it becomes the redo action and fires when the redo
    // starts.
    undo.registerUndo(nullptr, [&] { seen.push_back(undo.isRedoing() ? "redoing" : "other"); });
  });
  undo.endUndoGrouping();
  undo.undo();
  undo.redo();
  EXPECT_EQ(seen, (std::vector<std::string>{"undoing", "redoing"}));
  EXPECT_FALSE(undo.isUndoing());
  EXPECT_FALSE(undo.isRedoing());
}

TEST(UndoManagerTest, RegisteringOutsideUndoAndRedoClearsRedo) {
  UndoManager undo;
  Counter counter{undo};
  counter.step(1, "One");
  counter.step(2, "Two");
  undo.undo();
  ASSERT_TRUE(undo.canRedo());
  counter.step(5, "Five");
  EXPECT_FALSE(undo.canRedo());
  EXPECT_EQ(counter.value, 6);
}

TEST(UndoManagerTest, NestedGroupsUndoAsOneAndEmptyGroupsAreNoStep) {
  UndoManager undo;
  std::vector<int> ran;
  undo.beginUndoGrouping();
  undo.registerUndo(nullptr, [&] { ran.push_back(1); });
  undo.beginUndoGrouping();
  undo.registerUndo(nullptr, [&] { ran.push_back(2); });
  undo.endUndoGrouping();
  undo.setActionName("Outer");
  undo.endUndoGrouping();
  undo.beginUndoGrouping();
  undo.endUndoGrouping();

  EXPECT_EQ(undo.undoCount(), 1u);
  EXPECT_EQ(undo.undoActionName(), "Outer");
  undo.undo();
  EXPECT_EQ(ran, (std::vector<int>{2, 1}));  // newest first
  // The handlers registered nothing, so there is nothing to redo.
  EXPECT_FALSE(undo.canRedo());
}

TEST(UndoManagerTest, RedoStepKeepsTheUndoneNameUnlessHandlersRenameIt) {
  UndoManager undo;
  undo.beginUndoGrouping();
  // The handler has to register something, or there would be no redo step to carry the name. It
  // sets no name itself.
  undo.registerUndo(nullptr, [&] { undo.registerUndo(nullptr, [] {}); });
  undo.setActionName("Paste");
  undo.endUndoGrouping();
  undo.undo();
  EXPECT_EQ(undo.redoActionName(), "Paste");
}

TEST(UndoManagerTest, UndoIsIgnoredWhileAGroupIsOpen) {
  UndoManager undo;
  Counter counter{undo};
  counter.step(1, "One");
  undo.beginUndoGrouping();
  undo.undo();
  EXPECT_EQ(counter.value, 1);
  // This group is empty and adds no step, so the next undo reaches "One".
  undo.endUndoGrouping();
  undo.undo();
  EXPECT_EQ(counter.value, 0);
}

TEST(UndoManagerTest, RemovingATargetsActions) {
  UndoManager undo;
  Counter a{undo};
  Counter b{undo};
  a.step(1, "A");
  b.step(2, "B");
  undo.beginUndoGrouping();
  a.add(4, "Both");
  b.add(8, "Both");
  undo.endUndoGrouping();

  // Before this a is 5 and b is 10; afterwards the two remaining steps take back 4 and then 1,
  // from a only.
  undo.removeAllActions(&b);
  EXPECT_EQ(undo.undoCount(), 2u);  // B's own step is gone, the shared one keeps A's part
  undo.undo();
  undo.undo();
  EXPECT_EQ(a.value, 0);
  EXPECT_EQ(b.value, 10);
  EXPECT_FALSE(undo.canUndo());
}

TEST(UndoManagerTest, RemovingEverythingDuringAnUndoDropsWhatItWouldRegister) {
  UndoManager undo;
  Counter counter{undo};
  counter.step(1, "One");
  undo.beginUndoGrouping();
  undo.registerUndo(nullptr, [&] {
    // Registers first and clears afterwards, so the removal has to reach what the running undo has
    // already collected as well as the step "One".
    counter.add(100, "Refused");
    undo.removeAllActions();
  });
  undo.endUndoGrouping();
  undo.undo();
  EXPECT_FALSE(undo.canUndo());
  EXPECT_FALSE(undo.canRedo());
}
