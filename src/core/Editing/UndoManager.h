#pragma once
// Undo and redo stacks of explicitly opened and closed groups. Every document change is one group
// with a short action name ("Typing", "Delete", ...). Handlers registered while a group is open
// join it; undoing a group runs its handlers newest first, and whatever they register forms the
// group that redo will run (and the other way round), so undo and redo alternate without end.
// Registering anything outside undo and redo clears the redo stack. Main thread only.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace quarn {

class UndoManager {
 public:
  UndoManager() = default;
  virtual ~UndoManager() = default;
  UndoManager(const UndoManager&) = delete;
  UndoManager& operator=(const UndoManager&) = delete;

  // Groups nest; the inner groups become part of the outermost one.
  void beginUndoGrouping();
  void endUndoGrouping();
  int groupingLevel() const { return groupingLevel_; }

  // Adds a handler to the open group (while undoing, to the group redo will run; while redoing, to
  // the group undo will run). `target` names the object the handler acts on, so that the object
  // can remove its handlers when it goes away. Without an open group the handler forms a group of
  // its own.
  void registerUndo(const void* target, std::function<void()> handler);
  // Names the open group, else the group undo would run next.
  void setActionName(std::string name);

  virtual bool canUndo() const;
  virtual bool canRedo() const;
  // Run the newest group of the stack. Ignored while a group is open or nothing is there.
  virtual void undo();
  virtual void redo();
  // Undoes the newest group; the same as undo() for a manager that only has closed groups.
  virtual void undoNestedGroup();

  bool isUndoing() const { return isUndoing_; }
  bool isRedoing() const { return isRedoing_; }
  std::string undoActionName() const;
  std::string redoActionName() const;
  size_t undoCount() const { return undoStack_.size(); }
  size_t redoCount() const { return redoStack_.size(); }

  // Drops every group, including the one an undo or redo in progress is collecting.
  void removeAllActions();
  // Drops the handlers of one target; groups left empty disappear.
  void removeAllActions(const void* target);

 private:
  struct Action {
    const void* target;
    std::function<void()> handler;
  };
  struct Group {
    std::vector<Action> actions;
    std::string actionName;
  };

  void runGroup(std::vector<Group>& from, bool undoing);
  void closeCollected();

  std::vector<Group> undoStack_;
  std::vector<Group> redoStack_;
  Group open_;  // the group being collected: an explicit group, or what an undo or redo registers
  int groupingLevel_ = 0;
  bool isUndoing_ = false;
  bool isRedoing_ = false;
  bool collecting_ = false;  // an undo or redo is collecting its counter-group into open_
  bool discarded_ = false;   // removeAllActions() ran during that undo or redo
};

}  // namespace quarn
