/*
 * Collects handlers into groups and moves those groups between two stacks. Explicit grouping, a
 * lone registration and a running undo or redo all gather into the same open group, and
 * closeCollected() then files it by the current mode. Because that group is shared, undo and redo
 * do nothing while it is in use.
 */
#include "Editing/UndoManager.h"

#include <algorithm>

namespace quarn {

void UndoManager::beginUndoGrouping() {
  // Only an outermost group starts afresh; resetting during a replay would lose the
  // counter-handlers gathered so far.
  if (groupingLevel_ == 0 && !collecting_) open_ = Group{};
  ++groupingLevel_;
}

void UndoManager::endUndoGrouping() {
  // An unmatched end is ignored, so the level never becomes negative.
  if (groupingLevel_ == 0) return;
  if (--groupingLevel_ > 0 || collecting_) return;
  closeCollected();
}

void UndoManager::closeCollected() {
  Group group = std::move(open_);
  open_ = Group{};
  if (group.actions.empty()) return;  // an empty group is no step
  // While redoing, the counter-group goes back onto the undo stack; otherwise while undoing it is
  // the redo step; otherwise it is a new step.
  if (isUndoing_) {
    redoStack_.push_back(std::move(group));
  } else {
    undoStack_.push_back(std::move(group));
  }
}

void UndoManager::registerUndo(const void* target, std::function<void()> handler) {
  // A new change makes the redo steps obsolete. Registrations made by a replay must spare them, or
  // one redo would wipe out the redos still waiting.
  if (!isUndoing_ && !isRedoing_) redoStack_.clear();
  bool standalone = groupingLevel_ == 0 && !collecting_;
  if (standalone) open_ = Group{};
  open_.actions.push_back(Action{target, std::move(handler)});
  if (standalone) closeCollected();
}

void UndoManager::setActionName(std::string name) {
  if (groupingLevel_ > 0 || collecting_) {
    open_.actionName = std::move(name);
  } else if (!undoStack_.empty()) {
    // A handler registered without a group has already been closed onto this stack, so it can
    // still be named afterwards.
    undoStack_.back().actionName = std::move(name);
  }
}

bool UndoManager::canUndo() const { return !undoStack_.empty(); }
bool UndoManager::canRedo() const { return !redoStack_.empty(); }

void UndoManager::undo() {
  if (groupingLevel_ > 0 || collecting_ || undoStack_.empty()) return;
  runGroup(undoStack_, true);
}

// The qualified call bypasses any override of undo() in a derived class.
void UndoManager::undoNestedGroup() { UndoManager::undo(); }

void UndoManager::redo() {
  if (groupingLevel_ > 0 || collecting_ || redoStack_.empty()) return;
  runGroup(redoStack_, false);
}

void UndoManager::runGroup(std::vector<Group>& from, bool undoing) {
  // The group is moved out before it runs, so a handler that clears the stacks does not destroy
  // the handlers being executed.
  Group group = std::move(from.back());
  from.pop_back();
  (undoing ? isUndoing_ : isRedoing_) = true;
  collecting_ = true;
  open_ = Group{};
  open_.actionName = group.actionName;
  discarded_ = false;
  // Handlers A, B, C run as C, B, A; if each registers its inverse, the next replay runs those in
  // the order A, B, C.
  for (auto action = group.actions.rbegin(); action != group.actions.rend() && !discarded_; ++action) {
    action->handler();
  }
  collecting_ = false;
  // Must come before the mode flags are reset, because isUndoing_ selects the stack that receives
  // the counter-group.
  if (!discarded_) closeCollected();
  open_ = Group{};
  isUndoing_ = false;
  isRedoing_ = false;
}

std::string UndoManager::undoActionName() const { return undoStack_.empty() ? "" : undoStack_.back().actionName; }
std::string UndoManager::redoActionName() const { return redoStack_.empty() ? "" : redoStack_.back().actionName; }

void UndoManager::removeAllActions() {
  undoStack_.clear();
  redoStack_.clear();
  open_ = Group{};
  // Makes runGroup() skip its remaining handlers and throw away what it collected.
  if (collecting_) discarded_ = true;
}

void UndoManager::removeAllActions(const void* target) {
  auto strip = [&](Group& group) { std::erase_if(group.actions, [&](const Action& a) { return a.target == target; }); };
  for (auto* stack : {&undoStack_, &redoStack_}) {
    for (Group& group : *stack) strip(group);
    // An emptied group left behind would keep canUndo() or canRedo() true for a step that does
    // nothing.
    std::erase_if(*stack, [](const Group& g) { return g.actions.empty(); });
  }
  strip(open_);
}

}  // namespace quarn
