#include "Editing/UndoCoordinator.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "Model/ProgressiveByteSource.h"
#include "platform/Dispatch.h"

namespace quarn {

bool EditableUndoManager::bufferEditable() const {
  auto held = buffer.lock();
  return held && held->isEditable();
}

bool EditableUndoManager::canUndo() const { return bufferEditable() && UndoManager::canUndo(); }
bool EditableUndoManager::canRedo() const { return bufferEditable() && UndoManager::canRedo(); }

void EditableUndoManager::undo() {
  if (bufferEditable()) UndoManager::undo();
}

void EditableUndoManager::redo() {
  if (bufferEditable()) UndoManager::redo();
}

void EditableUndoManager::undoNestedGroup() {
  if (bufferEditable()) UndoManager::undoNestedGroup();
}

UndoCoordinator::UndoCoordinator(std::shared_ptr<EditableTextBuffer> buffer)
    : undoManager(std::make_shared<EditableUndoManager>(buffer)), buffer(std::move(buffer)) {}

UndoCoordinator::~UndoCoordinator() { undoManager->removeAllActions(this); }

namespace {

// The later copies of removed bytes that a host had not sent yet, one at a time. Never destroyed:
// the program may end while one reads.
SerialQueue& laterCopies() {
  static auto* queue = new SerialQueue(queueLabel(".undocopy"));
  return *queue;
}

}  // namespace

void UndoCoordinator::afterLaterCopies(std::function<void()> then) { laterCopies().async(std::move(then)); }

ByteContent UndoCoordinator::capture(ByteRange range) const {
  if (range.isEmpty()) return {};
  if (range.count() > copyLimit) return buffer->content(range);
  // Bytes still to come from a host are not waited for: held by their pieces at once, and copied
  // off the interface thread, after which the step outlives a save as a copied one does.
  if (std::shared_ptr<ProgressiveByteSource> pages = buffer->progressiveByteSource();
      pages && !pages->pendingRanges(range).empty()) {
    ByteContent content = buffer->content(range);
    if (std::function<void()> copy = content.laterCopy()) laterCopies().async(std::move(copy));
    return content;
  }
  return buffer->bytes(range);
}

void UndoCoordinator::registerRun(const std::shared_ptr<EditRun>& run, const std::string& actionName) {
  undoManager->beginUndoGrouping();
  undoManager->registerUndo(this, [this, run, actionName] {
    // Built from the run as it is now: keystrokes after registration grew it in place.
    replayBytes(ByteReplaceStep{run->range, run->removed, run->selectionBefore, run->selectionAfter, actionName});
  });
  undoManager->setActionName(actionName);
  undoManager->endUndoGrouping();
  recordStep();
}

bool UndoCoordinator::insertsLineFeed(ByteRange span) const {
  // Keystrokes are short; anything longer is not typing and never joins a run.
  constexpr int64_t kLongestKeystroke = 65536;
  if (span.count() > kLongestKeystroke) return true;
  Bytes typed = buffer->bytes(span);
  return std::find(typed.begin(), typed.end(), uint8_t('\n')) != typed.end();
}

void UndoCoordinator::recordInsert(const EditRecord& record, bool coalescing) {
  // Typing coalesces only while contiguous and without a line break, and never swallows a
  // replacement: a record that removed bytes must keep its own undo of them.
  if (coalescing && (!record.removed.isEmpty() || insertsLineFeed(record.span))) coalescing = false;
  if (coalescing && openRun_ && openRun_->kind == RunKind::typing && openRun_->range.upper == record.span.lower) {
    openRun_->range.upper = record.span.upper;
    openRun_->selectionAfter = record.selectionAfter;
    revision_ += 1;
    return;
  }
  auto run = std::make_shared<EditRun>(
      EditRun{RunKind::typing, record.span, record.removed, record.selectionBefore, record.selectionAfter});
  registerRun(run, record.actionName);
  openRun_ = coalescing ? run : nullptr;
}

void UndoCoordinator::openDeleteRun(RunKind kind, const EditRecord& record) {
  auto run = std::make_shared<EditRun>(EditRun{kind, ByteRange{record.span.lower, record.span.lower}, record.removed,
                                               record.selectionBefore, record.selectionAfter});
  registerRun(run, record.actionName);
  openRun_ = run;
}

bool UndoCoordinator::joinable(const EditRun& run, const EditRecord& record) {
  // Runs grow by keystrokes; content held by reference is never copied to extend one.
  return !run.removed.isByReference() && !record.removed.isByReference();
}

void UndoCoordinator::recordDeleteBackward(const EditRecord& record) {
  if (openRun_ && openRun_->kind == RunKind::deleteBackward && openRun_->range.lower == record.span.upper &&
      joinable(*openRun_, record)) {
    Bytes joined = record.removed.bytes();
    Bytes after = openRun_->removed.bytes();
    joined.insert(joined.end(), after.begin(), after.end());
    openRun_->removed = ByteContent(std::move(joined));
    openRun_->range = ByteRange{record.span.lower, record.span.lower};
    openRun_->selectionAfter = record.selectionAfter;
    revision_ += 1;
    return;
  }
  openDeleteRun(RunKind::deleteBackward, record);
}

void UndoCoordinator::recordDeleteForward(const EditRecord& record) {
  if (openRun_ && openRun_->kind == RunKind::deleteForward && openRun_->range.lower == record.span.lower &&
      joinable(*openRun_, record)) {
    Bytes joined = openRun_->removed.bytes();
    Bytes after = record.removed.bytes();
    joined.insert(joined.end(), after.begin(), after.end());
    openRun_->removed = ByteContent(std::move(joined));
    openRun_->selectionAfter = record.selectionAfter;
    revision_ += 1;
    return;
  }
  openDeleteRun(RunKind::deleteForward, record);
}

void UndoCoordinator::recordDeleteSelection(const EditRecord& record) {
  auto run = std::make_shared<EditRun>(EditRun{RunKind::deleteBackward, ByteRange{record.span.lower, record.span.lower},
                                               record.removed, record.selectionBefore, record.selectionAfter});
  registerRun(run, record.actionName);
  openRun_ = nullptr;
}

void UndoCoordinator::recordStep() {
  const bool replaying = undoManager->isUndoing() || undoManager->isRedoing();
  if (!replaying && savedChangeCount_ && changeCount_ < *savedChangeCount_) savedChangeCount_.reset();
  changeCount_ += undoManager->isUndoing() ? -1 : 1;
  revision_ += 1;
}

void UndoCoordinator::replayBytes(const ByteReplaceStep& step) {
  // A refused replay must not be recorded: the stack would no longer match the document.
  if (!buffer->isEditable()) return;
  openRun_ = nullptr;
  if (!buffer->canInsert(step.newBytes)) {
    dropHistory();
    return;
  }
  ByteContent replaced;
  if (!step.range.isEmpty()) {
    replaced = capture(step.range);
    buffer->deleteRange(step.range);
  }
  if (!step.newBytes.isEmpty()) buffer->insertContent(step.newBytes, step.range.lower);
  buffer->endCoalescing();
  recordStep();

  ByteReplaceStep inverse{ByteRange{step.range.lower, step.range.lower + step.newBytes.count()}, replaced,
                          step.selectionBefore, step.selectionAfter, step.actionName};
  undoManager->registerUndo(this, [this, inverse] { replayBytes(inverse); });
  undoManager->setActionName(step.actionName);

  if (auto held = host.lock()) {
    held->replayDidApply(step.selectionAfter, BufferEdit{step.range, BufferEdit::bytes(replaced, step.newBytes)});
  }
}

void UndoCoordinator::dropHistory() {
  openRun_ = nullptr;
  undoManager->removeAllActions();
  if (onNotice) onNotice(kHistoryDroppedNotice);
}

void UndoCoordinator::markSaved() {
  savedChangeCount_ = changeCount_;
  openRun_ = nullptr;
  buffer->endCoalescing();
}

void UndoCoordinator::markDirty() {
  savedChangeCount_.reset();
  revision_ += 1;
  openRun_ = nullptr;
  buffer->endCoalescing();
}

}  // namespace quarn
