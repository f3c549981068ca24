/*
 * Carries out edits and caret moves on a shared buffer and keeps carets, undo history and
 * listeners in step. Typing and deleting at a single caret change the buffer directly and then
 * record the step with the undo coordinator; edits at several carets, replacements and line
 * transforms go through the batch applier inside an undo group. Both ways end in changed, which
 * passes a single known edit to the input queue and then calls the listener. Undo and redo come
 * back through replayDidApply and batchEditDidApply, which set the carets again.
 */
#include "Editing/EditController.h"

#include <algorithm>
#include <new>

#include "Clipboard/SelectionClipboard.h"
#include "Editing/CursorMovement.h"
#include "Editing/InputQueue.h"
#include "Editing/LineTransform.h"
#include "Encoding/UTF8Decoding.h"
#include "UI/DisplayText.h"
#include "platform/Dispatch.h"

namespace quarn {

namespace {

// Through pointers of the element type, so the copy is one memcpy.
Bytes bytesOf(std::string_view text) {
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  return Bytes(data, data + text.size());
}

// Runs a change inside one explicitly opened and closed undo group with the action's name. The
// group is closed even when the change throws, so later steps are not nested inside it.
template <class Change>
void inUndoGroup(UndoManager& manager, const std::string& actionName, Change&& change) {
  struct Closing {
    UndoManager& manager;
    ~Closing() { manager.endUndoGrouping(); }
  };
  manager.beginUndoGrouping();
  // Built only once the group is open, so a begin that throws leaves nothing to close. It is
  // destroyed when the function ends, after setActionName, so the name is given while the group is
  // still open.
  Closing closing{manager};
  change();
  manager.setActionName(actionName);
}

}  // namespace

// The hosts can be attached only when a shared_ptr owns the controller, which is not yet so inside
// its constructor. Without them a batch would change the buffer while carets and listeners heard
// nothing. The applier holds its host weakly, so it does not keep the controller alive.
std::shared_ptr<EditController> EditController::create(std::shared_ptr<EditableTextBuffer> buffer,
                                                       std::shared_ptr<const EditingPreferences> preferences) {
  std::shared_ptr<EditController> controller(new EditController(std::move(buffer), std::move(preferences)));
  controller->undo->host = controller;
  controller->batch->host = controller;
  return controller;
}

// Members are initialised in the order of their declaration, so undo has to stay declared before
// batch, whose initialiser reads it. The buffer is copied rather than moved because the later
// initialisers still need it.
EditController::EditController(std::shared_ptr<EditableTextBuffer> buffer,
                               std::shared_ptr<const EditingPreferences> preferences)
    : buffer(buffer),
      preferences(std::move(preferences)),
      undo(std::make_shared<UndoCoordinator>(buffer)),
      batch(std::make_shared<BatchEditApplier>(buffer, undo)),
      scanner(buffer),
      outline{buffer},
      multiCaret(BufferTextScanner(buffer)) {}

EditController::~EditController() = default;

void EditController::checkTurn(std::string_view entry) const {
  if (std::shared_ptr<const InputQueue> queue = inputQueue.lock()) queue->checkTurn(entry);
}

// Without a queue the action runs at once; with one, inOrder decides when, so a caller must not
// count on the effect being there on return.
void EditController::inTurn(std::function<void()> action) {
  if (std::shared_ptr<InputQueue> queue = inputQueue.lock()) return queue->inOrder(std::move(action));
  if (action) action();
}

// A caret move passes false, so an older edit still stored in lastContentEdit_ is not reported a
// second time. After a batch the field is empty and the queue step is skipped, while the listener
// is still told that content changed.
void EditController::changed(bool content) {
  // What waits at a place of the document moves with the text.
  if (content && lastContentEdit_) {
    if (std::shared_ptr<InputQueue> queue = inputQueue.lock()) queue->documentEdited(*lastContentEdit_);
  }
  if (onDidChange) onDidChange(content);
}

bool EditController::isValidRange(ByteRange range) const {
  return 0 <= range.lower && range.lower <= range.upper && range.upper <= buffer->byteCount();
}

// A capture shorter than its range means that some bytes could not be read. Callers then give up
// before they delete anything, because an undo built from it would restore too little.
std::optional<ByteContent> EditController::captureWhole(ByteRange range) const {
  ByteContent content = undo->capture(range);
  if (content.count() != range.count()) return std::nullopt;
  return content;
}

// MARK: Changing the document

void EditController::insertText(std::string_view text, bool isTyping, const std::string& actionName) {
  checkTurn("EditController::insertText");
  if (text.empty() || !buffer->isEditable()) return;
  if (!carets_.extras.empty()) {
    // isTyping is not passed on here: each insertion at several carets becomes an undo group of
    // its own.
    applyMultiCaretEdits(multiCaret.insert(ByteContent(bytesOf(text)), carets_.all()), actionName);
    return;
  }
  const Selection before = carets_.primary;
  const ByteRange replaced = before.range();
  if (!isValidRange(replaced)) return;
  ByteContent removed;
  if (!replaced.isEmpty()) {
    auto captured = captureWhole(replaced);
    if (!captured) return;
    removed = std::move(*captured);
    buffer->deleteRange(replaced);
  }
  // With 3..7 selected and "ab" inserted, lo is 3, the caret ends at 5, and the undo record holds
  // the range 3..5 together with the four removed bytes.
  const int64_t lo = replaced.lower;
  const int64_t k = int64_t(text.size());
  buffer->insert(text, lo);
  carets_.primary = Selection::caret(lo + k);
  desiredColumn_.reset();

  // Only plain typing may join the open run. Text that replaces a selection or contains a line
  // feed is recorded as a step that does not ask to be joined.
  const bool coalescing = isTyping && removed.isEmpty() && text.find('\n') == std::string_view::npos;
  undo->recordInsert(EditRecord{ByteRange{lo, lo + k}, removed, before, carets_.primary, actionName}, coalescing);
  // A huge paste is described by reference to its piece rather than copied once more.
  ByteContent inserted = k <= undo->copyLimit ? ByteContent(bytesOf(text)) : undo->capture({lo, lo + k});
  // removed is moved away here, so the undo record above has to take its copy first. The edit
  // names the replaced range in the offsets of the document before the change, unlike the record,
  // whose range covers the new text.
  lastContentEdit_ = BufferEdit{replaced, BufferEdit::bytes(std::move(removed), std::move(inserted))};
  changed(true);
}

void EditController::insertTab() {
  checkTurn("EditController::insertTab");
  if (!preferences->insertSpaces()) {
    insertText("\t", true, EditActionName::kTyping);
    return;
  }
  // Fills up to the next tab stop: with width 4, column 6 gets 4 - 6 % 4 = 2 spaces and column 8 a
  // full 4. A width below 1 is raised to 1, as the remainder would otherwise divide by zero.
  const int64_t width = std::max<int64_t>(preferences->tabWidth(), 1);
  const int64_t column = buffer->position(carets_.primary.head).column;
  insertText(std::string(size_t(width - column % width), ' '), false, EditActionName::kInsertTab);
}

void EditController::deleteBackward() {
  checkTurn("EditController::deleteBackward");
  deleteAtCaret(false);
}

void EditController::deleteForward() {
  checkTurn("EditController::deleteForward");
  deleteAtCaret(true);
}

// Several carets go to the planner, and a selection is removed as it is, whatever the direction.
// Only a bare caret looks at its neighbour, taking one whole character or a carriage return with
// its line feed.
void EditController::deleteAtCaret(bool forward) {
  if (!buffer->isEditable()) return;
  desiredColumn_.reset();
  if (!carets_.extras.empty()) {
    if (auto plan = multiCaret.deleteAt(carets_.all(), forward)) applyMultiCaretEdits(*plan, EditActionName::kDelete);
    return;
  }
  if (!carets_.primary.isCaret()) {
    deleteSelection(EditActionName::kDelete);
    return;
  }
  const int64_t c = carets_.primary.head;
  const int64_t n = buffer->byteCount();
  ByteRange range;
  if (forward) {
    if (c < 0 || c >= n) return;
    int64_t e = buffer->snapToScalarBoundary(c + 1, true);
    // In "a\r\nb" with the caret at 1, e goes from 2 to 3, so both terminator bytes go at once and
    // no lone line feed stays behind.
    if (buffer->byte(c) == uint8_t('\r') && buffer->byte(e) == uint8_t('\n')) e += 1;
    range = {c, e};
  } else {
    if (c < 1 || c > n) return;
    int64_t s = buffer->snapToScalarBoundary(c - 1, false);
    // Backwards from 3 in the same text, s goes from 2 to 1. The test s >= 1 keeps the look back
    // inside the document when the line feed is its first byte.
    if (buffer->byte(s) == uint8_t('\n') && s >= 1 && buffer->byte(s - 1) == uint8_t('\r')) s -= 1;
    range = {s, c};
  }
  auto removed = captureWhole(range);
  if (!removed) return;
  const Selection before = carets_.primary;
  buffer->deleteRange(range);
  carets_.primary = Selection::caret(range.lower);
  const EditRecord record{range, *removed, before, carets_.primary, EditActionName::kDelete};
  // Repeated forward deletions start at the same offset, while each backward one ends where the
  // last began. The two calls tell the coordinator which kind it is.
  if (forward) {
    undo->recordDeleteForward(record);
  } else {
    undo->recordDeleteBackward(record);
  }
  lastContentEdit_ = BufferEdit{range, BufferEdit::bytes(std::move(*removed), {})};
  changed(true);
}

void EditController::deleteSelection(const std::string& actionName) {
  checkTurn("EditController::deleteSelection");
  if (!buffer->isEditable()) return;
  if (!carets_.extras.empty()) {
    if (auto plan = multiCaret.deleteSelections(carets_.all())) applyMultiCaretEdits(*plan, actionName);
    return;
  }
  const Selection before = carets_.primary;
  if (before.isCaret()) return;
  const ByteRange range = before.range();
  if (!isValidRange(range)) return;
  // Captured before the deletion, since afterwards the bytes can no longer be read from this
  // range.
  auto removed = captureWhole(range);
  if (!removed) return;
  buffer->deleteRange(range);
  carets_.primary = Selection::caret(range.lower);
  desiredColumn_.reset();
  undo->recordDeleteSelection(EditRecord{range, *removed, before, carets_.primary, actionName});
  lastContentEdit_ = BufferEdit{range, BufferEdit::bytes(std::move(*removed), {})};
  changed(true);
}

// Returns the end of the replacement, or the current head when nothing was done, so the result
// alone does not tell the two apart. Text that equals what is already there is refused before the
// undo group opens, which avoids an empty step.
int64_t EditController::replace(ByteRange range, std::string_view text, const std::string& actionName) {
  checkTurn("EditController::replace");
  const int64_t head = carets_.primary.head;
  if (!buffer->isEditable() || !isValidRange(range)) return head;
  ByteContent replacement(bytesOf(text));
  auto old = captureWhole(range);
  if (!old || *old == replacement) return head;
  const int64_t end = range.lower + replacement.count();
  const ByteEditOp op{range, std::move(*old), std::move(replacement)};
  // The selection is passed by value, so the undo step gets the one from before the batch,
  // although the applier's notice overwrites carets_.primary during this call.
  inUndoGroup(*undo->undoManager, actionName,
              [&] { batch->applyBatch({op}, Selection::caret(end), carets_.primary, actionName); });
  return end;
}

int64_t EditController::replaceBytes(ByteRange range, const ByteContent& bytes, const std::string& actionName) {
  checkTurn("EditController::replaceBytes");
  const int64_t head = carets_.primary.head;
  // canInsert is asked because the content may refer to pieces that the document no longer holds,
  // which could not be put back in.
  if (!buffer->isEditable() || !isValidRange(range) || !buffer->canInsert(bytes)) return head;
  // The replay keeps what it replaces for undo; refuse rather than keep less than the range.
  auto old = captureWhole(range);
  if (!old || *old == bytes) return head;
  const int64_t end = range.lower + bytes.count();
  inUndoGroup(*undo->undoManager, actionName, [&] {
    undo->replayBytes(ByteReplaceStep{range, bytes, Selection::caret(end), carets_.primary, actionName});
  });
  return end;
}

// The ranges share one replacement and all refer to the document before the change. applyBatch
// drops those that overlap an earlier one or lie outside the document, so the returned count can
// be smaller than the number of ranges.
int64_t EditController::replaceAll(const std::vector<ByteRange>& ranges, std::string_view text,
                                   const std::string& actionName) {
  const ByteContent replacement(bytesOf(text));
  std::vector<EditPair> pairs;
  pairs.reserve(ranges.size());
  for (const ByteRange& range : ranges) pairs.push_back(EditPair{range, replacement});
  return applyBatch(pairs, actionName);
}

std::shared_ptr<Cancellable> EditController::replaceAllOffThread(
    std::vector<ByteRange> ranges, std::string_view text, const std::string& actionName,
    std::function<void(int64_t done)> progress, std::function<void(std::optional<int64_t> replaced)> completion) {
  // The text is copied into bytes of its own here, because the work goes on after this call has
  // returned and the caller's string may be gone by then.
  return replaceAllOffThread(std::move(ranges), bytesOf(text), actionName, std::move(progress),
                             std::move(completion));
}

// Builds the replaced document on a background queue and puts it in place on the main queue in one
// swap, so until adopt succeeds the user sees the old content. The outcome is reported once, on
// the main queue: the count, nothing when the work was cancelled or refused, or the exception when
// a failed handler was given.
std::shared_ptr<Cancellable> EditController::replaceAllOffThread(
    std::vector<ByteRange> ranges, Bytes replacement, const std::string& actionName,
    std::function<void(int64_t done)> progress, std::function<void(std::optional<int64_t> replaced)> completion,
    std::function<void(const std::exception_ptr&)> failed) {
  checkTurn("EditController::replaceAllOffThread");
  auto token = std::make_shared<CancellationToken>();
  auto document = std::dynamic_pointer_cast<PieceTableBuffer>(buffer);
  if (!document || !buffer->isEditable()) {
    std::optional<int64_t> replaced;
    // Only a piece table can take over a plan built elsewhere. Any other buffer gets the
    // replacement right here on the calling thread, and a piece table that is not editable is
    // answered with nothing.
    if (!document) {
      replaced = replaceAll(
          ranges, std::string_view(reinterpret_cast<const char*>(replacement.data()), replacement.size()), actionName);
    }
    // Posted even though the answer is known, so a caller on the main thread has the token before
    // completion runs.
    MainQueue::async([completion, replaced] { completion(replaced); });
    return token;
  }
  auto plan = std::make_shared<BulkReplacement>(*document, std::move(ranges), std::move(replacement));
  // Held weakly, so the controller can go while the build is running. The final step then finds no
  // document and completes with nothing.
  std::weak_ptr<EditController> weak = weak_from_this();
  GlobalQueue::async([plan, token, weak, progress, completion, failed, actionName, before = carets_.primary]() mutable {
    bool built = false;
    try {
      built = plan->build([&] { return token->isCancelled(); },
                          [token, progress](int64_t done) {
                            MainQueue::async([token, progress, done] {
                              // Asked again on arrival: a cancellation may come after the report
                              // was posted, and no progress should show up after it.
                              if (!token->isCancelled() && progress) progress(done);
                            });
                          });
    } catch (...) {
      // What was built so far goes here, off the interface thread; the document never saw it.
      plan.reset();
      // The exception is taken inside the handler, because current_exception returns null once the
      // handler has ended. Without a failed handler, a failure looks the same to the caller as a
      // cancelled replacement.
      MainQueue::async([completion, failed, failure = std::current_exception()] {
        if (failed) return failed(failure);
        completion(std::nullopt);
      });
      return;
    }
    MainQueue::async([plan, token, weak, completion, actionName, before, built] {
      auto self = weak.lock();
      auto document = self ? std::dynamic_pointer_cast<PieceTableBuffer>(self->buffer) : nullptr;
      if (!built || token->isCancelled() || !document) return completion(std::nullopt);
      // Open typing is closed before the old pieces are saved, so the swap becomes a step of its
      // own and later typing is not joined to what came before it.
      self->undo->endOpenRun();
      document->endCoalescing();
      // Must be read before adopt replaces them: this list is what undo goes back to.
      const PieceTableBuffer::Pieces old = document->pieces();
      if (!document->adopt(*plan)) return completion(std::nullopt);
      const Selection after = Selection::caret(plan->endOfLast());
      inUndoGroup(*self->undo->undoManager, actionName,
                  [&] { self->registerPieceSwap(old, document->pieces(), before, after, actionName); });
      // Before the change is announced, which its listeners may answer by cancelling searches.
      completion(plan->count());
      self->batchEditDidApply(after);
    });
  });
  return token;
}

// Undo here exchanges whole piece lists instead of replaying an op for each match. When the action
// runs it registers itself again with both pairs of arguments swapped: after going from A to B,
// undo restores A and leaves a step that leads back to B, and so on in turn.
void EditController::registerPieceSwap(PieceTableBuffer::Pieces undoTo, PieceTableBuffer::Pieces redoTo,
                                       Selection undoSelection, Selection redoSelection,
                                       const std::string& actionName) {
  undo->recordStep();
  std::weak_ptr<EditController> weak = weak_from_this();
  // this serves only as the target under which the action is filed. The action reaches the
  // controller through the weak pointer and does nothing once it is gone.
  undo->undoManager->registerUndo(this, [weak, undoTo, redoTo, undoSelection, redoSelection, actionName] {
    auto self = weak.lock();
    auto document = self ? std::dynamic_pointer_cast<PieceTableBuffer>(self->buffer) : nullptr;
    if (!document) return;
    // Pieces of content the document no longer has (saved or reloaded since) cannot come back.
    if (!document->restore(undoTo)) return self->undo->dropHistory();
    self->registerPieceSwap(redoTo, undoTo, redoSelection, undoSelection, actionName);
    self->undo->undoManager->setActionName(actionName);
    self->batchEditDidApply(undoSelection);
  });
}

int64_t EditController::applyEdits(const std::vector<TextEdit>& edits, const std::string& actionName) {
  checkTurn("EditController::applyEdits");
  if (!buffer->isEditable()) return 0;
  std::vector<EditPair> pairs;
  pairs.reserve(edits.size());
  for (const TextEdit& edit : edits) pairs.push_back(EditPair{edit.range, ByteContent(bytesOf(edit.text))});
  return applyBatch(pairs, actionName);
}

// The ranges refer to the document as it is before the batch. Those outside it or overlapping an
// earlier one are dropped one by one, but a single range whose old bytes cannot be read calls off
// the whole batch. Returns the number of ops handed to the applier, so 0 means that nothing
// changed.
int64_t EditController::applyBatch(const std::vector<EditPair>& edits, const std::string& actionName) {
  checkTurn("EditController::applyBatch");
  if (!buffer->isEditable()) return 0;
  std::vector<EditPair> inside;
  inside.reserve(edits.size());
  for (const EditPair& edit : edits) {
    if (isValidRange(edit.range)) inside.push_back(edit);
  }
  auto planned = batch->plan(inside);
  if (!planned) return 0;
  for (const ByteEditOp& op : planned->ops) {
    if (op.oldBytes.count() != op.range.count()) return 0;  // unreadable: its undo could not restore it
  }
  inUndoGroup(*undo->undoManager, actionName,
              [&] { batch->applyBatch(planned->ops, Selection::caret(planned->caret), carets_.primary, actionName); });
  return int64_t(planned->ops.size());
}

// Runs a planned edit at several carets as one undo step. The step stores one selection for each
// direction, so undo and redo bring back a single selection, not the whole set. If the old bytes
// of one op cannot be read, no caret's edit is made.
void EditController::applyMultiCaretEdits(const MultiCaretEditPlanner::Plan& plan, const std::string& actionName) {
  // Saved first, because the applier's notice overwrites the primary selection and clears the
  // extra ones while the batch runs. For the same reason the new carets are adopted only after it.
  const Selection fallback = carets_.primary;
  const std::vector<ByteEditOp> ops = batch->ops(plan.edits);
  for (const ByteEditOp& op : ops) {
    if (op.oldBytes.count() != op.range.count()) return;
  }
  const std::vector<Selection> merged = SelectionSet::merged(plan.selections);
  const Selection after = merged.empty() ? fallback : merged.front();
  inUndoGroup(*undo->undoManager, actionName, [&] { batch->applyBatch(ops, after, fallback, actionName); });
  // After the notice the applier sent; the adopted carets need none of their own.
  carets_.adopt(merged, fallback);
}

void EditController::shiftAtCaret(int64_t direction, int64_t unit, const std::string& actionName) {
  checkTurn("EditController::shiftAtCaret");
  if (!buffer->isEditable()) return;
  const int64_t line = buffer->position(carets_.primary.head).line;
  const OutlineEditGestures::IndentPlan plan = outline.indentPlan(line, direction, unit);
  if (plan.edits.empty()) return;
  // Measured from the start of the line before the edit, as the old head offset no longer points
  // at the same text once the indentation has changed.
  const int64_t column = carets_.primary.head - buffer->offset(line, 0);
  if (applyEdits(plan.edits, actionName) == 0) return;
  // With the caret at column 6 and a shift of -4 it ends at column 2. At column 2 the result would
  // be -2 and is held at 0, so the caret does not slide onto the line before.
  carets_.primary = Selection::caret(buffer->offset(line, std::max<int64_t>(column + plan.caretShift, 0)));
  // The batch has already announced the new content; this notice is about the caret alone.
  changed(false);
}

void EditController::insertLineBreak(std::optional<int64_t> outlineUnit) {
  checkTurn("EditController::insertLineBreak");
  if (!outlineUnit) {
    insertText("\n", true, EditActionName::kTyping);
    return;
  }
  const int64_t line = buffer->position(carets_.primary.head).line;
  // The new line is indented half a unit deeper than the header: an indent of 4 with a unit of 4
  // gives 6 spaces. A unit below 2 counts as 2, so the line is always at least one space deeper.
  const int64_t indent = outline.owningHeaderIndent(line, *outlineUnit) + std::max<int64_t>(*outlineUnit, 2) / 2;
  insertText("\n" + std::string(size_t(indent), ' '), false, EditActionName::kNewBodyLine);
}

bool EditController::copy(Pasteboard& pasteboard, std::weak_ptr<WindowPrompter> window) const {
  return SelectionClipboard{*this, pasteboard, std::move(window)}.copySelection();
}

bool EditController::cut(Pasteboard& pasteboard, std::weak_ptr<WindowPrompter> window) {
  checkTurn("EditController::cut");
  // The text is deleted only after the copy has succeeded, so a failed copy loses nothing.
  if (!copy(pasteboard, std::move(window))) return false;
  deleteSelection(EditActionName::kCut);
  return true;
}

// MARK: Line transforms

ByteRange EditController::wholeLines(Selection selection) const {
  const int64_t n = buffer->byteCount();
  const int64_t lo = std::clamp<int64_t>(selection.lower(), 0, n);
  const int64_t hi = std::clamp<int64_t>(selection.upper(), 0, n);
  const int64_t first = buffer->position(lo).line;
  const TextPosition end = buffer->position(hi);
  // A selection that ends at the start of a line does not take that line.
  const int64_t last = hi > lo && end.column == 0 && end.line > first ? end.line - 1 : end.line;
  return {buffer->offset(first, 0), std::max(buffer->displayByteRange(last).upper, buffer->offset(first, 0))};
}

// Ties the two limits together, so changing one without the other stops the build.
static_assert(EditController::kMaxLineTransformBytes == SelectionClipboard::kMaxCopyBytes);

std::string EditController::tooManyLinesMessage(int64_t byteCount, int64_t limit) {
  return "The selected lines are " + DisplayText::fileSize(byteCount) +
         ". Quarn sorts lines and removes duplicates in at most " + DisplayText::fileSize(limit) + " of lines.";
}

LineTransformOutcome EditController::transformSelectedLines(
    const std::function<std::string(std::string_view)>& transform, const std::string& actionName) {
  using Status = LineTransformOutcome::Status;
  if (!buffer->isEditable()) return {Status::notEditable, {}};
  // Reading and transforming come before any edit, so when memory runs out there the document is
  // still as it was and the caller gets a message instead of an exception.
  try {
    return transformLines(transform, actionName);
  } catch (const std::bad_alloc&) {
    return {Status::outOfMemory, kOutOfMemoryLinesMessage};
  }
}

// Compares each block only with the last one kept, so the selections have to come in ascending
// order. Two carets on one line yield the same block, which is merged so that the line is not
// transformed twice. Blocks that merely touch stay separate, and empty ones are left out.
std::vector<ByteRange> EditController::selectedLineBlocks() const {
  std::vector<ByteRange> blocks;
  for (const Selection& selection : carets_.all()) {
    const ByteRange block = wholeLines(selection);
    if (block.isEmpty()) continue;
    if (!blocks.empty() && block.lower < blocks.back().upper) {
      blocks.back().upper = std::max(blocks.back().upper, block.upper);
    } else {
      blocks.push_back(block);
    }
  }
  return blocks;
}

// Each block is transformed by itself, so lines are sorted within a block and not across two
// selections that lie apart. The limit applies to the sum of all blocks and is checked before the
// first read, so an oversized selection costs no memory.
LineTransformOutcome EditController::transformLines(const std::function<std::string(std::string_view)>& transform,
                                                    const std::string& actionName) {
  using Status = LineTransformOutcome::Status;
  const std::vector<ByteRange> blocks = selectedLineBlocks();
  int64_t total = 0;
  for (const ByteRange& block : blocks) total += block.count();
  if (total > lineTransformLimit) return {Status::tooLarge, tooManyLinesMessage(total, lineTransformLimit)};

  // Everything is read before anything changes: lines that cannot all be read stay as they are.
  std::vector<Bytes> read;
  std::vector<std::string> results;
  for (const ByteRange& block : blocks) {
    Bytes bytes = buffer->bytes(block);
    if (int64_t(bytes.size()) != block.count()) return {Status::unreadable, kUnreadableLinesMessage};
    results.push_back(transform(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    read.push_back(std::move(bytes));
  }
  return replaceLineBlocks(blocks, std::move(read), results, actionName);
}

LineTransformOutcome EditController::replaceLineBlocks(const std::vector<ByteRange>& blocks, std::vector<Bytes> read,
                                                       const std::vector<std::string>& results,
                                                       const std::string& actionName) {
  using Status = LineTransformOutcome::Status;
  if (!buffer->isEditable()) return {Status::notEditable, {}};
  // The three lists belong together by index; with unequal lengths a block would be compared with
  // another one's bytes, so nothing is done.
  if (blocks.empty() || read.size() != blocks.size() || results.size() != blocks.size()) return {Status::unchanged, {}};
  std::vector<ByteEditOp> ops;
  std::vector<Selection> selected;
  int64_t shift = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const ByteRange block = blocks[i];
    const std::string& result = results[i];
    Bytes& bytes = read[i];
    // Selections are given in the offsets after the batch, ops in those before it. If the block
    // 0..10 shrinks to 6 bytes, shift becomes -4 and a block that began at 20 is selected from 16.
    // The shift is updated only after the block's own start is worked out.
    const int64_t start = block.lower + shift;
    selected.push_back(Selection{start, start + int64_t(result.size())});
    // A block that comes out the same makes no op but stays selected; when that is so for all of
    // them, no undo step is made.
    if (std::equal(result.begin(), result.end(), bytes.begin(), bytes.end(),
                   [](char a, uint8_t b) { return uint8_t(a) == b; })) {
      continue;
    }
    shift += int64_t(result.size()) - block.count();
    // What was read is kept when it is small; a large block is held by its pieces.
    ByteContent old = block.count() <= undo->copyLimit ? ByteContent(std::move(bytes)) : undo->capture(block);
    ops.push_back(ByteEditOp{block, std::move(old), ByteContent(bytesOf(result))});
  }
  if (ops.empty()) return {Status::unchanged, {}};

  const Selection fallback = carets_.primary;
  inUndoGroup(*undo->undoManager, actionName, [&] { batch->applyBatch(ops, selected.front(), fallback, actionName); });
  // Comes after the batch, whose notice leaves only the first selection in place.
  carets_.adopt(selected, fallback);
  return {Status::changed, {}};
}

std::string EditController::sortedLines(std::string_view text) {
  return LineTransform::apply([](LineTransform::Lines lines) { return LineTransform::sorted(std::move(lines)); }, text);
}

std::string EditController::deduplicatedLines(std::string_view text) {
  return LineTransform::apply([](LineTransform::Lines lines) { return LineTransform::deduplicated(std::move(lines)); },
                              text);
}

LineTransformOutcome EditController::sortSelectedLines() {
  checkTurn("EditController::sortSelectedLines");
  return transformSelectedLines(sortedLines, EditActionName::kSortLines);
}

LineTransformOutcome EditController::removeDuplicateLines() {
  checkTurn("EditController::removeDuplicateLines");
  return transformSelectedLines(deduplicatedLines, EditActionName::kRemoveDuplicateLines);
}

// MARK: Carets and selections

void EditController::moveSelection(Selection selection) {
  checkTurn("EditController::moveSelection");
  // The extra carets are left alone here; a caller that wants a single selection has to clear them
  // first.
  carets_.primary = selection;
  // Ends the open run, so text typed after a move starts a new undo step instead of joining what
  // was typed elsewhere.
  buffer->endCoalescing();
  undo->endOpenRun();
  changed(false);
}

// Applies one rule to each selection and merges the results, as carets may run into each other,
// for example at the start of the document. The first of the merged list becomes the primary one.
void EditController::multiMove(const std::function<Selection(Selection)>& rule) {
  std::vector<Selection> moved;
  for (const Selection& selection : carets_.all()) moved.push_back(rule(selection));
  std::vector<Selection> merged = SelectionSet::merged(std::move(moved));
  // Keeps the list from being empty, which front and begin() + 1 below rely on.
  if (merged.empty()) merged.push_back(carets_.primary);
  carets_.primary = merged.front();
  carets_.extras.assign(merged.begin() + 1, merged.end());
  buffer->endCoalescing();
  undo->endOpenRun();
  changed(false);
}

// Without extending, a selection collapses to its edge on the side of the move and goes no
// further: 3..7 becomes a caret at 7 to the right and at 3 to the left.
Selection EditController::horizontalMove(Selection selection, int direction, bool extend) const {
  const bool right = direction >= 0;
  if (!extend && !selection.isCaret()) return Selection::caret(right ? selection.upper() : selection.lower());
  const int64_t target = std::clamp<int64_t>(selection.head + (right ? 1 : -1), 0, buffer->byteCount());
  // Snapping in the direction of travel crosses a whole character: from 5, in front of a
  // three-byte one, the target 6 is moved on to 8. Snapping the other way would put the caret back
  // at 5.
  const int64_t snapped = buffer->snapToScalarBoundary(target, right);
  return extend ? Selection{selection.anchor, snapped} : Selection::caret(snapped);
}

void EditController::moveHorizontally(int direction, bool extend) {
  checkTurn("EditController::moveHorizontally");
  desiredColumn_.reset();
  if (!carets_.extras.empty()) {
    multiMove([&](Selection s) { return horizontalMove(s, direction, extend); });
    return;
  }
  moveSelection(horizontalMove(carets_.primary, direction, extend));
}

int64_t EditController::verticalTarget(int64_t head, int64_t delta, int64_t column) const {
  const int64_t line = buffer->position(head).line;
  const int64_t last = buffer->position(buffer->byteCount()).line;
  const int64_t target = std::clamp<int64_t>(line + delta, 0, last);
  // A column beyond the end of a shorter line lands at its end, in front of the terminator: column
  // 9 on a 4-byte line gives 4. Snapping back then keeps the caret from falling inside a
  // multi-byte character.
  const int64_t length = CursorMovement::rawLineLength(target, *buffer);
  return buffer->snapToScalarBoundary(buffer->offset(target, std::min(length, column)), false);
}

void EditController::moveVertically(int64_t direction, bool extend) {
  checkTurn("EditController::moveVertically");
  if (!carets_.extras.empty()) {
    // Each caret keeps its own column; no desired column is read or written.
    multiMove([&](Selection s) {
      const int64_t target = verticalTarget(s.head, direction, buffer->position(s.head).column);
      return extend ? Selection{s.anchor, target} : Selection::caret(target);
    });
    return;
  }
  const Selection s = carets_.primary;
  // Holds the column at which a series of vertical moves began, so going from column 9 across a
  // 4-byte line to a long one returns to column 9. moveSelection leaves the value alone, while
  // moveHorizontally resets it.
  const int64_t column = desiredColumn_.value_or(buffer->position(s.head).column);
  desiredColumn_ = column;
  const int64_t target = verticalTarget(s.head, direction, column);
  moveSelection(extend ? Selection{s.anchor, target} : Selection::caret(target));
}

void EditController::select(ByteRange range) {
  checkTurn("EditController::select");
  desiredColumn_.reset();
  carets_.extras.clear();
  const int64_t n = buffer->byteCount();
  moveSelection(Selection{std::clamp<int64_t>(range.lower, 0, n), std::clamp<int64_t>(range.upper, 0, n)});
}

ByteRange EditController::selectWord(int64_t at) {
  checkTurn("EditController::selectWord");
  desiredColumn_.reset();
  carets_.extras.clear();
  const int64_t p = std::clamp<int64_t>(at, 0, buffer->byteCount());
  // Where there is nothing to select, as at the end of a document that closes with a line feed,
  // the empty range at p takes its place and the call still sets a caret.
  const ByteRange range = scanner.clusterRange(p).value_or(ByteRange{p, p});
  moveSelection(Selection{range.lower, range.upper});
  return range;
}

ByteRange EditController::selectLine(int64_t at) {
  checkTurn("EditController::selectLine");
  desiredColumn_.reset();
  carets_.extras.clear();
  const int64_t p = std::clamp<int64_t>(at, 0, buffer->byteCount());
  const ByteRange range = buffer->displayByteRange(buffer->position(p).line);
  moveSelection(Selection{range.lower, range.upper});
  return range;
}

// Keeps the given word covered whichever way the selection grows, by anchoring at its far side.
// With the word 4..7, an offset in another word 0..3 selects from 7 back to 0, and one in a word
// 8..12 selects from 4 to 12. An offset inside the word leaves just the word.
void EditController::extendWordSelection(ByteRange word, int64_t to) {
  checkTurn("EditController::extendWordSelection");
  desiredColumn_.reset();
  const int64_t q = std::clamp<int64_t>(to, 0, buffer->byteCount());
  const std::optional<ByteRange> cluster = scanner.clusterRange(q);
  Selection selection{word.lower, word.upper};
  if (q < word.lower) {
    selection = Selection{word.upper, cluster ? std::min(cluster->lower, word.lower) : q};
  } else if (q >= word.upper) {
    // At q equal to word.upper the cluster can be the word itself; max keeps the head from falling
    // short of the word's end.
    selection = Selection{word.lower, cluster ? std::max(cluster->upper, word.upper) : q};
  }
  moveSelection(selection);
}

void EditController::setSelections(std::vector<Selection> selections) {
  checkTurn("EditController::setSelections");
  carets_.replaceAll(std::move(selections));
  desiredColumn_.reset();
  buffer->endCoalescing();
  undo->endOpenRun();
  changed(false);
}

void EditController::collapseToSingleCaret() {
  checkTurn("EditController::collapseToSingleCaret");
  if (carets_.extras.empty()) return;
  carets_.extras.clear();
  changed(false);
}

void EditController::addCaretVertical(int64_t delta) {
  checkTurn("EditController::addCaretVertical");
  const std::vector<Selection> all = carets_.all();
  // Grows from the outer end of the set, upwards from the first caret and downwards from the last,
  // so repeated calls add line after line.
  const int64_t source = delta < 0 ? all.front().head : all.back().head;
  const TextPosition position = buffer->position(source);
  const int64_t target = position.line + delta;
  // Refused rather than clamped: a clamped caret would land on a line that already has one.
  if (target < 0 || target >= buffer->displayLineCount()) return;
  const int64_t length = CursorMovement::rawLineLength(target, *buffer);
  const int64_t offset = buffer->snapToScalarBoundary(buffer->offset(target, std::min(length, position.column)), false);
  // The old primary selection must join the extra ones before it is overwritten. The set is then
  // put in order again.
  carets_.extras.push_back(carets_.primary);
  carets_.primary = Selection::caret(offset);
  carets_.normalize();
  changed(false);
}

void EditController::addNextOccurrence() {
  checkTurn("EditController::addNextOccurrence");
  if (!buffer->isEditable()) return;
  const Selection primary = carets_.primary;
  // The first call at a bare caret only selects the word there; the next call has something to
  // look for. A caret between blanks finds no word and stays where it is.
  if (primary.isCaret()) {
    if (!carets_.extras.empty()) return;
    if (auto word = scanner.wordRange(primary.head)) moveSelection(Selection{word->lower, word->upper});
    return;
  }
  const int64_t length = primary.upper() - primary.lower();
  // A match must lie wholly inside one search window, so a longer selection has none to find.
  if (length > scanner.limits.searchWindow) return;
  const Bytes needle = buffer->bytes(primary.range());
  if (int64_t(needle.size()) != length) return;

  const std::vector<Selection> all = carets_.all();
  // The end of the lowest selection. The first loop searches from there on, the second wraps round
  // to the beginning of the document.
  int64_t start = 0;
  for (const Selection& s : all) start = std::max(start, s.upper());
  // Keeps a match from overlapping an existing selection. With 5..8 selected and a length of 3, a
  // match at 7 collides because 5 < 10 and 7 < 8; one at 8 only touches and may be taken.
  auto collides = [&](int64_t m) {
    return std::any_of(all.begin(), all.end(), [&](const Selection& s) {
      return (s.lower() < m + length && m < s.upper()) || (s.lower() == m && s.upper() == m + length);
    });
  };
  auto take = [&](int64_t m) {
    carets_.extras.push_back(carets_.primary);
    carets_.primary = Selection{m, m + length};
    carets_.normalize();
    changed(false);
  };

  for (int64_t from = start;;) {
    const std::optional<int64_t> match = scanner.findForward(needle, from);
    if (!match) break;
    if (!collides(*match)) return take(*match);
    from = *match + 1;
  }
  for (int64_t from = 0;;) {
    const std::optional<int64_t> match = scanner.findForward(needle, from);
    // Matches from start on belong to the first loop, so the search ends here with the carets
    // unchanged.
    if (!match || *match >= start) return;
    if (!collides(*match)) return take(*match);
    // Goes on by one byte and not by the needle's length, as the next occurrence may overlap the
    // one just turned down.
    from = *match + 1;
  }
}

std::optional<std::string> EditController::textIn(ByteRange range) const {
  if (range.isEmpty()) return std::string();
  const Bytes bytes = buffer->bytes(range);
  // Nothing stands for a failed read, while an empty range gives an empty string, so callers can
  // tell the two apart.
  if (int64_t(bytes.size()) != range.count()) return std::nullopt;
  if (isValidUTF8(bytes)) return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return decodeUTF8Replacing(bytes);
}

std::optional<std::string> EditController::allSelectedText() const {
  std::string text;
  bool first = true;
  for (const Selection& selection : carets_.all()) {
    if (selection.isCaret()) continue;
    std::optional<std::string> part = textIn(selection.range());
    // One selection that cannot be read makes the whole answer nothing, so an incomplete text is
    // not taken for the full one.
    if (!part) return std::nullopt;
    if (!first) text += '\n';
    text += *part;
    first = false;
  }
  return text;
}

int64_t EditController::allSelectedByteCount() const {
  int64_t total = 0;
  int64_t count = 0;
  for (const Selection& selection : carets_.all()) {
    if (selection.isCaret()) continue;
    total += selection.upper() - selection.lower();
    ++count;
  }
  // Counts the line feeds that allSelectedText puts between the parts: selections of 3, 4 and 5
  // bytes give 12 + 3 - 1 = 14. It works from offsets without reading, so invalid UTF-8, which is
  // decoded with replacements, can yield text of another length.
  return count > 0 ? total + count - 1 : 0;
}

// MARK: Hosts

void EditController::replayDidApply(Selection selection, const BufferEdit& edit) {
  checkTurn("EditController::replayDidApply (an undo or redo)");
  carets_.primary = selection;
  if (!carets_.extras.empty()) {
    // Extra carets are no part of an undo step, so the replay did not move them: whatever it took
    // away under them, they stay inside the document.
    const int64_t n = buffer->byteCount();
    for (Selection& extra : carets_.extras) {
      extra = Selection{std::clamp<int64_t>(extra.anchor, 0, n), std::clamp<int64_t>(extra.head, 0, n)};
    }
    // Clamping can put several carets on the same offset, so the set has to be normalised again.
    carets_.normalize();
  }
  desiredColumn_.reset();
  // Set before changed runs, which hands it to the input queue so that waiting places move with
  // the undone text too.
  lastContentEdit_ = edit;
  changed(true);
}

void EditController::batchEditDidApply(Selection selection) {
  checkTurn("EditController::batchEditDidApply (an undo or redo)");
  carets_.primary = selection;
  // The applier's selection stands for the whole batch. Callers that work with several carets put
  // theirs back after the batch returns.
  carets_.extras.clear();
  // A batch may touch many places, which one edit cannot describe. Leaving the previous edit here
  // would make changed report it to the queue again.
  lastContentEdit_.reset();
  changed(true);
}

}  // namespace quarn
