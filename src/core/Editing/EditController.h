#pragma once
// The single entry point through which a document changes. It owns the carets, turns typing and
// deleting at one or many carets into buffer changes, records them for undo and announces every
// change: onDidChange(true) after the bytes changed (lastContentEdit then holds the change, or
// nothing after a batch, when a listener must treat the whole document as changed), and
// onDidChange(false) when only the selections did.
//
// Every mutation first asks the buffer whether it is editable and otherwise does nothing and
// returns its neutral result. What an edit removes is taken with UndoCoordinator::capture, so a
// huge deletion is kept as pieces and never read; an edit whose removed bytes cannot be read
// whole is refused rather than recorded with an undo that would restore less. Main thread only.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Clipboard/CopyableSelection.h"
#include "Editing/BatchEditApplier.h"
#include "Editing/BufferTextScanner.h"
#include "Editing/EditPair.h"
#include "Editing/EditingPreferences.h"
#include "Editing/MultiCaretEditPlanner.h"
#include "Editing/OutlineEditGestures.h"
#include "Editing/SelectionSet.h"
#include "Editing/UndoCoordinator.h"
#include "Language/BufferEdit.h"
#include "Model/CancellationToken.h"
#include "Model/PieceTableBuffer.h"
#include "Model/TextBuffer.h"

namespace quarn {

class InputQueue;
class Pasteboard;
class WindowPrompter;

// The undo names of the controller's own changes and of the editor's intents.
namespace EditActionName {
inline constexpr const char* kTyping = "Typing";
inline constexpr const char* kInsertTab = "Insert Tab";
inline constexpr const char* kDelete = "Delete";
inline constexpr const char* kPaste = "Paste";
inline constexpr const char* kCut = "Cut";
inline constexpr const char* kNewLine = "New Line";
inline constexpr const char* kNewBodyLine = "New Body Line";
inline constexpr const char* kIndent = "Indent";
inline constexpr const char* kOutdent = "Outdent";
inline constexpr const char* kSortLines = "Sort Lines";
inline constexpr const char* kRemoveDuplicateLines = "Remove Duplicate Lines";
}  // namespace EditActionName

// What a line transform of the selected lines did.
struct LineTransformOutcome {
  enum class Status { changed, unchanged, notEditable, unreadable, tooLarge, outOfMemory };
  Status status = Status::unchanged;
  // For the user when the lines were left alone: they could not be read, there were too many of
  // them, or memory ran out.
  std::string message;
  friend bool operator==(const LineTransformOutcome&, const LineTransformOutcome&) = default;
};

class EditController final : public EditReplayHost,
                             public BatchEditHost,
                             public CopyableSelection,
                             public std::enable_shared_from_this<EditController> {
 public:
  static constexpr const char* kUnreadableLinesMessage =
      "The selected lines could not be read from the file, so they were left unchanged.";
  static constexpr const char* kOutOfMemoryLinesMessage =
      "There was not enough memory to rewrite the selected lines, so they were left unchanged.";
  // A line transform holds the lines in memory several times over: it takes no more than a copy
  // to the clipboard may.
  static constexpr int64_t kMaxLineTransformBytes = 268'435'456;
  static std::string tooManyLinesMessage(int64_t byteCount, int64_t limit);

  // One caret at offset 0; the controller is the undo coordinator's and the batch applier's host.
  static std::shared_ptr<EditController> create(std::shared_ptr<EditableTextBuffer> buffer,
                                                std::shared_ptr<const EditingPreferences> preferences);
  ~EditController() override;
  EditController(const EditController&) = delete;
  EditController& operator=(const EditController&) = delete;

  const std::shared_ptr<EditableTextBuffer> buffer;
  const std::shared_ptr<const EditingPreferences> preferences;
  const std::shared_ptr<UndoCoordinator> undo;
  const std::shared_ptr<BatchEditApplier> batch;
  const BufferTextScanner scanner;
  const OutlineEditGestures outline;
  const MultiCaretEditPlanner multiCaret;
  // The whole lines a sort or de-duplication takes at most, in bytes.
  int64_t lineTransformLimit = kMaxLineTransformBytes;

  // The selections; only the controller changes them.
  const SelectionSet& carets() const { return carets_; }
  // The byte column a run of vertical moves keeps.
  std::optional<int64_t> desiredColumn() const { return desiredColumn_; }
  // The last single content change; nothing after a batch.
  const std::optional<BufferEdit>& lastContentEdit() const { return lastContentEdit_; }

  // True when the document's bytes changed, false when only the selections did.
  std::function<void(bool)> onDidChange;
  // The door of the view that edits with this controller (InputQueue): every change of the text
  // or the carets takes its turn there. Each entry point below that changes them checks, when
  // there is one, that it is called in its turn.
  std::weak_ptr<InputQueue> inputQueue;
  // Runs the action through that door, in its turn after what the user did before it; at once
  // without a door.
  void inTurn(std::function<void()> action);

  // MARK: Changing the document

  void insertText(std::string_view text, bool isTyping, const std::string& actionName);
  // A tab character as typing, or with spaces on the spaces up to the next tab stop of the primary
  // caret's byte column as "Insert Tab".
  void insertTab();
  void deleteBackward();
  void deleteForward();
  void deleteSelection(const std::string& actionName);
  // The offset after the new text, or the primary head when nothing was done (not editable, the
  // range outside the document, or the same bytes already there).
  int64_t replace(ByteRange range, std::string_view text, const std::string& actionName);
  // One undo step without coalescing (the byte view, journal restore). The offset after the new
  // bytes, or the primary head when nothing was done (not editable, the range outside the
  // document, or the same bytes already there: no step is recorded then).
  int64_t replaceBytes(ByteRange range, const ByteContent& bytes, const std::string& actionName);
  // The number of ranges replaced: overlapping ranges after the first are left out.
  int64_t replaceAll(const std::vector<ByteRange>& ranges, std::string_view text, const std::string& actionName);
  // The same off the interface thread, for any number of ranges: the document after it is built
  // on the pool from the document as it is now (BulkReplacement: a few bytes a match where matches
  // are close, two pieces a match where they are not) and adopted here as one undo step, which
  // keeps only the pieces before and after. `progress` hears the matches done so far; `completion`
  // the number replaced (just before the change is announced), or nothing when cancelled, when the
  // document changed meanwhile or cannot be edited. Both run on the main queue.
  std::shared_ptr<Cancellable> replaceAllOffThread(std::vector<ByteRange> ranges, std::string_view text,
                                                   const std::string& actionName,
                                                   std::function<void(int64_t done)> progress,
                                                   std::function<void(std::optional<int64_t> replaced)> completion);
  // The same with the replacement's bytes taken as they are, without a copy. When building the
  // document fails (it runs out of memory), the document stays as it was and `failed` hears why,
  // when given, instead of `completion`.
  std::shared_ptr<Cancellable> replaceAllOffThread(std::vector<ByteRange> ranges, Bytes replacement,
                                                   const std::string& actionName,
                                                   std::function<void(int64_t done)> progress,
                                                   std::function<void(std::optional<int64_t> replaced)> completion,
                                                   std::function<void(const std::exception_ptr&)> failed = nullptr);
  int64_t applyEdits(const std::vector<TextEdit>& edits, const std::string& actionName);
  // One undo step; the number of replacements made, 0 when nothing was done.
  int64_t applyBatch(const std::vector<EditPair>& edits, const std::string& actionName);
  // Moves the outline header at the primary caret with its subtree (or a body line alone) by one
  // step in the direction and keeps the caret on its text.
  void shiftAtCaret(int64_t direction, int64_t unit, const std::string& actionName);

  // Return: in outline mode (an outline unit given) a line feed and the indent of a body line of
  // the header owning the caret line as "New Body Line"; otherwise a typed line feed.
  void insertLineBreak(std::optional<int64_t> outlineUnit);
  // Copy and Cut: the selections onto the pasteboard within the clipboard's size limit (an alert
  // on the window otherwise); Cut then deletes them as "Cut", only when the copy was made.
  bool copy(Pasteboard& pasteboard, std::weak_ptr<WindowPrompter> window = {}) const;
  bool cut(Pasteboard& pasteboard, std::weak_ptr<WindowPrompter> window = {});

  // "Sort Lines" and "Remove Duplicate Lines" over the whole lines of each selection. Line breaks
  // stay where they were and lines that are not valid UTF-8 keep their bytes. Lines that cannot
  // all be read, more than lineTransformLimit bytes of them, or a transform that runs out of memory
  // leave the document alone and the outcome says so. The transformed lines end up selected.
  LineTransformOutcome sortSelectedLines();
  LineTransformOutcome removeDuplicateLines();
  // The same in two steps, so the lines can be read and rewritten off the interface thread: the
  // whole lines of the selections (overlapping ones merged, ascending), then, while the document is
  // still as it was, each block's bytes as read and what the transform made of them.
  std::vector<ByteRange> selectedLineBlocks() const;
  LineTransformOutcome replaceLineBlocks(const std::vector<ByteRange>& blocks, std::vector<Bytes> read,
                                         const std::vector<std::string>& results, const std::string& actionName);
  static std::string sortedLines(std::string_view text);
  static std::string deduplicatedLines(std::string_view text);

  // MARK: Carets and selections

  void moveHorizontally(int direction, bool extend);
  // The primary selection exactly as given, extra carets kept; ends the typing run. The views'
  // own moves (line and document ends, fold-aware rows, drags) go through it.
  void moveSelection(Selection selection);
  // Views clear it before moves they make themselves.
  void clearDesiredColumn() { desiredColumn_.reset(); }
  void moveVertically(int64_t direction, bool extend);
  void select(ByteRange range);
  ByteRange selectWord(int64_t at);
  ByteRange selectLine(int64_t at);
  void extendWordSelection(ByteRange from, int64_t to);
  void setSelections(std::vector<Selection> selections);
  void collapseToSingleCaret();
  void addCaretVertical(int64_t delta);
  void addNextOccurrence();

  // The non-empty selections in ascending order joined by line feeds, each decoded as UTF-8 with
  // invalid sequences replaced; nothing when a selected range cannot be read whole.
  std::optional<std::string> allSelectedText() const override;
  // The bytes of the non-empty selections plus one per line feed between them.
  int64_t allSelectedByteCount() const override;
  // The range decoded as UTF-8 with invalid sequences replaced; nothing when it cannot be read whole.
  std::optional<std::string> textIn(ByteRange range) const;

  // MARK: Hosts
  void replayDidApply(Selection selection, const BufferEdit& edit) override;
  void batchEditDidApply(Selection selection) override;

 private:
  EditController(std::shared_ptr<EditableTextBuffer> buffer, std::shared_ptr<const EditingPreferences> preferences);

  void changed(bool content);
  // The tripwire of the door: trips when the entry point is called out of its turn.
  void checkTurn(std::string_view entry) const;
  // The removed bytes of a range, or nothing when they cannot be read whole.
  std::optional<ByteContent> captureWhole(ByteRange range) const;
  bool isValidRange(ByteRange range) const;
  void applyMultiCaretEdits(const MultiCaretEditPlanner::Plan& plan, const std::string& actionName);
  void multiMove(const std::function<Selection(Selection)>& rule);
  Selection horizontalMove(Selection selection, int direction, bool extend) const;
  int64_t verticalTarget(int64_t head, int64_t delta, int64_t column) const;
  void deleteAtCaret(bool forward);
  LineTransformOutcome transformSelectedLines(const std::function<std::string(std::string_view)>& transform,
                                              const std::string& actionName);
  LineTransformOutcome transformLines(const std::function<std::string(std::string_view)>& transform,
                                      const std::string& actionName);
  ByteRange wholeLines(Selection selection) const;
  // Registers the step that puts `undoTo` back (and then `redoTo`), with the selection of each.
  void registerPieceSwap(PieceTableBuffer::Pieces undoTo, PieceTableBuffer::Pieces redoTo, Selection undoSelection,
                         Selection redoSelection, const std::string& actionName);

  SelectionSet carets_;
  std::optional<int64_t> desiredColumn_;
  std::optional<BufferEdit> lastContentEdit_;
};

}  // namespace quarn
