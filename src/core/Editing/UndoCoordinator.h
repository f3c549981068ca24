#pragma once
// Turns every change of a document into undoable steps, merges runs of typing and of deleting into
// single steps, replays steps as byte replacements in both directions, and keeps the counters that
// say whether the document differs from what was last saved (changeCount against savedChangeCount)
// and that stamp every state of the document (revision).
//
// Callers change the buffer first and then record what they did. A run is registered once, when it
// starts, as a reference that later keystrokes extend in place, so one undo takes back the whole
// run. What an edit removed is kept as ByteContent: copied when short, by reference to its pieces
// when long, so deleting gigabytes and undoing it never reads them. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Editing/Selection.h"
#include "Editing/UndoManager.h"
#include "Language/BufferEdit.h"
#include "Model/ByteContent.h"
#include "Model/TextBuffer.h"

namespace quarn {

// What an edit that has already been made reports. `span` is, for an insertion, the inserted bytes
// in the new document; for a deletion, the deleted range in the old document.
struct EditRecord {
  ByteRange span;
  ByteContent removed;
  Selection selectionBefore;
  Selection selectionAfter;
  std::string actionName;
};

// A replacement to replay: put `newBytes` in place of `range` of the current document.
struct ByteReplaceStep {
  ByteRange range;
  ByteContent newBytes;
  Selection selectionAfter;
  Selection selectionBefore;
  std::string actionName;
};

class EditReplayHost {
 public:
  virtual ~EditReplayHost() = default;
  // Told after every replay (undo, redo, byte replacement) the selection to show and the change.
  virtual void replayDidApply(Selection selection, const BufferEdit& edit) = 0;
};

// Refuses undo and redo while its document is gone or not editable (still indexing, locked, or its
// original bytes unavailable), so those menu items are disabled then.
class EditableUndoManager final : public UndoManager {
 public:
  explicit EditableUndoManager(std::weak_ptr<EditableTextBuffer> buffer) : buffer(std::move(buffer)) {}
  bool canUndo() const override;
  bool canRedo() const override;
  void undo() override;
  void redo() override;
  void undoNestedGroup() override;

  std::weak_ptr<EditableTextBuffer> buffer;

 private:
  bool bufferEditable() const;
};

class UndoCoordinator {
 public:
  // Removed ranges up to this many bytes are copied; longer ones are held by their pieces.
  static constexpr int64_t kDefaultCopyLimit = 16'777'216;

  explicit UndoCoordinator(std::shared_ptr<EditableTextBuffer> buffer);
  ~UndoCoordinator();
  UndoCoordinator(const UndoCoordinator&) = delete;
  UndoCoordinator& operator=(const UndoCoordinator&) = delete;

  // Extends the open typing run when coalescing is asked for, the record replaced nothing, holds no
  // line feed and starts exactly where the run's typed bytes end; otherwise starts a step.
  void recordInsert(const EditRecord& record, bool coalescing);
  // Backspaces join an open backward run that starts where this one ended.
  void recordDeleteBackward(const EditRecord& record);
  // Forward deletes join an open forward run at the same offset.
  void recordDeleteForward(const EditRecord& record);
  // A selection deletion is always a step of its own.
  void recordDeleteSelection(const EditRecord& record);
  // Counts one registered step (recorders, replays and batches call it).
  void recordStep();
  // Makes the replacement, registers its inverse and tells the host. A step whose bytes are held by
  // pieces of content the document no longer has (it was saved or reloaded since) cannot be
  // replayed faithfully: the document is left alone and the undo history is dropped instead.
  void replayBytes(const ByteReplaceStep& step);
  // Drops every undo and redo step, for a step that can no longer be replayed, and says so
  // through onNotice.
  void dropHistory();

  void markSaved();
  void markDirty();
  bool isDirty() const { return !savedChangeCount_ || *savedChangeCount_ != changeCount_; }

  // Ends the open run, so the next keystroke or deletion starts a step of its own.
  void endOpenRun() { openRun_ = nullptr; }
  bool hasOpenRun() const { return openRun_ != nullptr; }

  // The bytes of a range of the current document for an undo record: copied up to copyLimit,
  // by reference beyond it; bytes a host has not sent yet by reference at once, copied later.
  ByteContent capture(ByteRange range) const;
  // Runs `then` on the queue of the later copies once every copy queued before it has ended.
  static void afterLaterCopies(std::function<void()> then);

  int64_t changeCount() const { return changeCount_; }
  std::optional<int64_t> savedChangeCount() const { return savedChangeCount_; }
  int64_t revision() const { return revision_; }

  const std::shared_ptr<EditableUndoManager> undoManager;
  const std::shared_ptr<EditableTextBuffer> buffer;
  std::weak_ptr<EditReplayHost> host;
  int64_t copyLimit = kDefaultCopyLimit;

  static constexpr const char* kHistoryDroppedNotice =
      "The undo history was cleared because the text it would bring back is no longer available since the file "
      "was saved.";
  // Told, with a text for the user, when the history had to be dropped; the window shows it.
  std::function<void(const std::string& notice)> onNotice;

 private:
  enum class RunKind { typing, deleteBackward, deleteForward };
  struct EditRun {
    RunKind kind;
    ByteRange range;  // typing: the run's bytes; deleting: empty, where the bytes were taken out
    ByteContent removed;
    Selection selectionBefore;
    Selection selectionAfter;
  };

  void registerRun(const std::shared_ptr<EditRun>& run, const std::string& actionName);
  void openDeleteRun(RunKind kind, const EditRecord& record);
  bool insertsLineFeed(ByteRange span) const;
  static bool joinable(const EditRun& run, const EditRecord& record);

  int64_t changeCount_ = 0;
  std::optional<int64_t> savedChangeCount_ = 0;
  int64_t revision_ = 0;
  std::shared_ptr<EditRun> openRun_;
};

}  // namespace quarn
