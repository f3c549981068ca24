/*
 * Joins the canvas, the minimap and the scrollers with a document, its edit controller and the
 * input queue. Keys and mouse steps are pushed to the queue, which hands them to applyKey or
 * applyGesture in turn; the controller's change notice then reaches editorDidChange, which updates
 * lines, folds and minimap and reveals the caret. refresh copies scroll position and carets to the
 * canvas and repaints it only on a difference. The controller exists once the document's lines are
 * all counted; before that, navigation keys just scroll. With soft wrap on, the wrap anchor is the
 * position and the top row follows it.
 */
#include "ui/Rendering/EditorView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyleHints>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

#include "Editing/CursorMovement.h"
#include "Outline/OutlineModel.h"
#include "Rendering/ColumnMetrics.h"
#include "Rendering/EditorGeometry.h"
#include "Rendering/MeasuredLine.h"
#include "Rendering/MinimapModel.h"
#include "Rendering/WrapRowCounter.h"
#include "UI/Theme.h"
#include "ui/Clipboard/DesktopPasteboard.h"
#include "ui/Commands/CommandKeyResponder.h"
#include "ui/Commands/QtKeyChord.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Rendering/MinimapView.h"
#include "ui/Rendering/ScrollHost.h"
#include "ui/Toolkit/ThemeColors.h"

namespace quarn {

namespace {

// What a key asks of a view that edits.
enum class KeyIntent {
  addCaretAbove,
  addCaretBelow,
  // Differs from newline only in outline mode; elsewhere insertLineBreak hands over to
  // insertNewline.
  lineBreak,
  newline,
  tab,
  backtab,
  deleteBackward,
  deleteForward,
  cancel,
  left,
  right,
  up,
  down,
  wordLeft,
  wordRight,
  lineStart,
  lineEnd,
  documentStart,
  documentEnd,
  pageUp,
  pageDown,
  selectAll,
  undo,
  redo,
  cut,
  copy,
  paste,
  text,
};

// The intents that change the text, as opposed to those that move or select.
bool changesText(KeyIntent intent) {
  switch (intent) {
    case KeyIntent::lineBreak:
    case KeyIntent::newline:
    case KeyIntent::tab:
    case KeyIntent::backtab:
    case KeyIntent::deleteBackward:
    case KeyIntent::deleteForward:
    case KeyIntent::cut:
    case KeyIntent::paste:
    case KeyIntent::undo:
    case KeyIntent::redo:
    case KeyIntent::text: return true;
    default: return false;
  }
}

struct KeyAction {
  KeyIntent intent;
  // Keeps the selection's anchor and moves only its head, as the selecting variants of the moves
  // do.
  bool extend = false;
};

// Qt marks keys of the number pad with a modifier of their own. Without it the exact comparisons
// in editingAction take the pad's Enter like Return.
Qt::KeyboardModifiers withoutKeypad(Qt::KeyboardModifiers modifiers) { return modifiers & ~Qt::KeypadModifier; }

// The first test that matches wins: fixed chords, then the platform's standard keys, then the
// extra redo chords, and typed text last. The same answer claims a shortcut, handles a press and
// tells whether a key would have edited a document still being counted, so a key added here takes
// effect in all three.
std::optional<KeyAction> editingAction(const QKeyEvent& event) {
  const Qt::KeyboardModifiers modifiers = withoutKeypad(event.modifiers());
  const int key = event.key();
  if (modifiers == (Qt::AltModifier | Qt::ShiftModifier)) {
    if (key == Qt::Key_Up) return KeyAction{KeyIntent::addCaretAbove};
    if (key == Qt::Key_Down) return KeyAction{KeyIntent::addCaretBelow};
  }
  const bool isReturn = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (isReturn && modifiers == Qt::ShiftModifier) return KeyAction{KeyIntent::lineBreak};
  if (isReturn && modifiers == Qt::NoModifier) return KeyAction{KeyIntent::newline};
  if (key == Qt::Key_Tab && modifiers == Qt::NoModifier) return KeyAction{KeyIntent::tab};
  if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && modifiers == Qt::ShiftModifier)) {
    return KeyAction{KeyIntent::backtab};
  }
  // Shift is let through, so Shift+Backspace deletes like Backspace, while Ctrl or Alt sends the
  // key on to the tests below.
  if (key == Qt::Key_Backspace && (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier) {
    return KeyAction{KeyIntent::deleteBackward};
  }
  if (key == Qt::Key_Escape && modifiers == Qt::NoModifier) return KeyAction{KeyIntent::cancel};

  struct Binding {
    QKeySequence::StandardKey key;
    KeyIntent intent;
    bool extend;
  };
  // Which chord belongs to a standard key is the platform's matter, and only the intent is fixed
  // here. Should one chord match two entries, the earlier one is taken.
  static const Binding kBindings[] = {
      {QKeySequence::Delete, KeyIntent::deleteForward, false},
      {QKeySequence::MoveToPreviousChar, KeyIntent::left, false},
      {QKeySequence::SelectPreviousChar, KeyIntent::left, true},
      {QKeySequence::MoveToNextChar, KeyIntent::right, false},
      {QKeySequence::SelectNextChar, KeyIntent::right, true},
      {QKeySequence::MoveToPreviousLine, KeyIntent::up, false},
      {QKeySequence::SelectPreviousLine, KeyIntent::up, true},
      {QKeySequence::MoveToNextLine, KeyIntent::down, false},
      {QKeySequence::SelectNextLine, KeyIntent::down, true},
      {QKeySequence::MoveToPreviousWord, KeyIntent::wordLeft, false},
      {QKeySequence::SelectPreviousWord, KeyIntent::wordLeft, true},
      {QKeySequence::MoveToNextWord, KeyIntent::wordRight, false},
      {QKeySequence::SelectNextWord, KeyIntent::wordRight, true},
      {QKeySequence::MoveToStartOfLine, KeyIntent::lineStart, false},
      {QKeySequence::SelectStartOfLine, KeyIntent::lineStart, true},
      {QKeySequence::MoveToEndOfLine, KeyIntent::lineEnd, false},
      {QKeySequence::SelectEndOfLine, KeyIntent::lineEnd, true},
      {QKeySequence::MoveToStartOfDocument, KeyIntent::documentStart, false},
      {QKeySequence::SelectStartOfDocument, KeyIntent::documentStart, true},
      {QKeySequence::MoveToEndOfDocument, KeyIntent::documentEnd, false},
      {QKeySequence::SelectEndOfDocument, KeyIntent::documentEnd, true},
      {QKeySequence::MoveToPreviousPage, KeyIntent::pageUp, false},
      {QKeySequence::SelectPreviousPage, KeyIntent::pageUp, true},
      {QKeySequence::MoveToNextPage, KeyIntent::pageDown, false},
      {QKeySequence::SelectNextPage, KeyIntent::pageDown, true},
      {QKeySequence::SelectAll, KeyIntent::selectAll, false},
      {QKeySequence::Undo, KeyIntent::undo, false},
      {QKeySequence::Redo, KeyIntent::redo, false},
      {QKeySequence::Cut, KeyIntent::cut, false},
      {QKeySequence::Copy, KeyIntent::copy, false},
      {QKeySequence::Paste, KeyIntent::paste, false},
  };
  for (const Binding& binding : kBindings) {
    if (event.matches(binding.key)) return KeyAction{binding.intent, binding.extend};
  }
  // Redo has both Linux chords whatever the platform theme lists.
  if (key == Qt::Key_Z && modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) return KeyAction{KeyIntent::redo};
  if (key == Qt::Key_Y && modifiers == Qt::ControlModifier) return KeyAction{KeyIntent::redo};
  // Asked last, so a key with a binding above is not mistaken for a letter. A key that types
  // nothing gives no action and stays free for others.
  if (!QtKeyChord::typedText(event).isEmpty()) return KeyAction{KeyIntent::text};
  return std::nullopt;
}

// Serves the view while it has no controller. Ctrl and Shift do not change the result: Ctrl+End is
// end here, and handleViewerKey looks at Ctrl itself.
std::optional<NavigationKey> navigationKey(const QKeyEvent& event) {
  if (withoutKeypad(event.modifiers()) & Qt::AltModifier) return std::nullopt;
  switch (event.key()) {
    case Qt::Key_Up: return NavigationKey::up;
    case Qt::Key_Down: return NavigationKey::down;
    case Qt::Key_Left: return NavigationKey::left;
    case Qt::Key_Right: return NavigationKey::right;
    case Qt::Key_PageUp: return NavigationKey::pageUp;
    case Qt::Key_PageDown: return NavigationKey::pageDown;
    case Qt::Key_Home: return NavigationKey::home;
    case Qt::Key_End: return NavigationKey::end;
    default: return std::nullopt;
  }
}

// Answers whether the field really changed, so that callers repaint only then.
template <typename T>
bool assign(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}

}  // namespace

// What a cut or copy pushed while input waited puts on the clipboard once applied. A paste pushed
// behind it takes that, as it would have had the cut been made when chosen: the text of the latest
// cut or copy before it that put any, else what the clipboard held when the paste was chosen.
struct EditorView::ClipboardTurn {
  // Set when the cut or copy has had its turn, whether or not it put any text. pushKey then lets
  // the chain go, since the clipboard itself is up to date.
  bool applied = false;
  // None while the turn waits, and also when the cut or copy wrote nothing; latestText then looks
  // at the one before.
  std::optional<std::string> text;
  // Copied by the window off the interface thread, which put its text on the clipboard: a paste
  // behind it reads the clipboard in its own turn, right after the copy landed.
  bool landedOnClipboard = false;
  // The one pushed before it while that still waited.
  std::shared_ptr<ClipboardTurn> before;

  // Walks from the latest cut or copy back to the earliest. If a copy put "x" and a second one
  // found nothing selected, a paste behind both gets "x" from the first. None means that no turn
  // put any text, and applyKey falls back to what was read when the paste was chosen.
  std::optional<std::string> latestText() const {
    for (const ClipboardTurn* turn = this; turn; turn = turn->before.get()) {
      // Ends the walk whatever the clipboard gives, because this turn's text was never kept here.
      if (turn->landedOnClipboard) return DesktopPasteboard::readPlainText();
      if (turn->text) return turn->text;
    }
    return std::nullopt;
  }
};

// What a key needs when its turn comes, after its QKeyEvent is gone.
struct EditorView::HeldKey {
  KeyAction action;
  std::string text;
  // A cut's or copy's own turn on the clipboard; for a paste, that of the cut or copy waiting
  // before it.
  std::shared_ptr<ClipboardTurn> clipboard;

  // The key's text, and for a paste what the clipboard holds now.
  static HeldKey of(KeyAction action, const QKeyEvent& event) {
    // For a paste the text stays empty at this point; pushKey fills it from the clipboard.
    HeldKey key{action, {}, nullptr};
    if (action.intent == KeyIntent::text) key.text = QtKeyChord::typedText(event).toStdString();
    return key;
  }
};

// One step of a mouse gesture with all it needs to be applied later. The offsets are found at once
// if the document is counted; otherwise the point, the buffer and the hit tester are kept until
// place can find them.
struct EditorView::Gesture {
  enum class Step { press, drag, release, menu };
  Step step = Step::press;
  int clicks = 1;
  // Alt held without soft wrap: a block selection.
  bool block = false;
  // The offset under the pointer, and for a block selection the start of the line under it and
  // the display column; none until the document is counted.
  std::optional<int64_t> offset;
  // A byte offset and not a line number, so that edits applied before the gesture can move it
  // along with the text.
  int64_t lineStart = 0;
  int64_t column = 0;
  // Meanwhile, the point and the view's geometry as the user saw it.
  QPointF at;
  std::shared_ptr<EditableTextBuffer> buffer;
  std::shared_ptr<const EditorHitTester> tester;

  // The places under the point, once the document's lines are all counted.
  void place() {
    // Does nothing once the offset is known or while lines are still being counted, so it may be
    // called again at any time.
    if (offset || !tester || !buffer || !buffer->isFullyIndexed()) return;
    offset = tester->offset(at.x(), at.y());
    // Lines are found as without soft wrap, which suits the use of lineStart: only block
    // selections need it, and they begin with wrap off.
    lineStart = buffer->byteOffset(tester->lineNoWrap(at.y()));
    // The places are found, so the copy of the geometry and the hold on the document are let go.
    tester.reset();
    buffer.reset();
  }
};

namespace {

// Typed letters that wait go in together up to this many bytes.
constexpr size_t kMostTextAtOnce = 4096;

}  // namespace

// A key waiting in the queue. The queue is shared with the controller and can outlive the view, so
// the view is held by a QPointer and a key whose view is gone does nothing.
class EditorView::KeyInput final : public InputQueue::Input {
 public:
  KeyInput(EditorView* view, HeldKey key) : view_(view), key_(std::move(key)) {}
  void apply() override {
    if (view_) view_->applyKey(key_);
  }
  // Letters typed one after another go in as one text: what they make is the same, and a typed
  // clipboard does not pay each key's notices.
  bool absorb(InputQueue::Input& next) override {
    auto* key = dynamic_cast<KeyInput*>(&next);
    // The size is tested before the append, so the limit can be passed by the last piece: 4095
    // bytes held still take the next letter, 4096 do not.
    if (key_.action.intent != KeyIntent::text || !key || key->key_.action.intent != KeyIntent::text ||
        key_.text.size() >= kMostTextAtOnce) {
      return false;
    }
    key_.text += key->key_.text;
    return true;
  }

 private:
  QPointer<EditorView> view_;
  HeldKey key_;
};

// A mouse step waiting in the queue, kept in line with the document until its turn: place fills in
// the offsets after a count, and each edit moves offsets already found.
class EditorView::GestureInput final : public InputQueue::Input {
 public:
  GestureInput(EditorView* view, Gesture gesture) : view_(view), gesture_(std::move(gesture)) {}
  void apply() override {
    if (view_) view_->applyGesture(gesture_);
  }
  // A drag that follows a drag only moves where the last one points.
  bool replacedBy(const InputQueue::Input& next) const override {
    // Presses, releases and menu steps are kept, since each of them starts or ends something; only
    // a drag gives way, and only to another drag.
    auto* gesture = dynamic_cast<const GestureInput*>(&next);
    return gesture && gesture_.step == Gesture::Step::drag && gesture->gesture_.step == Gesture::Step::drag;
  }
  bool followsText() const override { return true; }
  void documentCounted() override { gesture_.place(); }
  void documentEdited(const BufferEdit& edit) override {
    // Without an offset there is nothing to move yet. The point is looked up later, in the
    // document as it then is.
    if (!gesture_.offset) return;
    gesture_.offset = edit.movedOffset(*gesture_.offset);
    gesture_.lineStart = edit.movedOffset(gesture_.lineStart);
  }

 private:
  QPointer<EditorView> view_;
  Gesture gesture_;
};

// Notes where the view stands when it is made and puts it back there in its turn. Keys applied
// before it scroll to reveal the caret, and without this they would undo a scroll the user made
// after pressing them.
class EditorView::ViewPlaceInput final : public InputQueue::Input {
 public:
  explicit ViewPlaceInput(EditorView* view)
      : view_(view),
        top_(view->scroll_->model.topPosition),
        anchor_(view->wrapAnchor_),
        xOffset_(view->scroll_->model.xOffset) {}
  void apply() override {
    if (!view_) return;
    VirtualScrollModel& model = view_->scroll_->model;
    model.setTopPosition(top_);
    model.setXOffset(xOffset_);
    // Wrap may have been switched since, and the anchor counts only while it is on. The edits
    // applied meanwhile may have removed lines, so the anchor is fitted to the rows there are now.
    if (view_->isWrapEnabled_) {
      view_->wrapAnchor_ = anchor_;
      if (std::shared_ptr<TextBuffer> bound = view_->buffer())
        view_->wrapAnchor_.clamp(WrapRowCounter(*bound, view_->currentWrapLayout()));
    }
    view_->refresh();
  }
  // Moves one after another end where the last one went.
  bool replacedBy(const InputQueue::Input& next) const override {
    return dynamic_cast<const ViewPlaceInput*>(&next) != nullptr;
  }

 private:
  QPointer<EditorView> view_;
  double top_;
  WrapAnchor anchor_;
  double xOffset_;
};

// The view as the find bar's session sees it; it outlives nothing: once the view is gone it
// answers like a view without a document.
class EditorView::Target final : public SearchTarget {
 public:
  explicit Target(EditorView* view) : view_(view) {}
  std::optional<ByteRange> searchCurrentMatch() const override {
    return view_ ? view_->searchCurrentMatch() : std::nullopt;
  }
  std::shared_ptr<EditController> editController() const override { return view_ ? view_->editController() : nullptr; }
  void selectSearchMatch(ByteRange range) override {
    if (view_) view_->selectSearchMatch(range);
  }
  void setSearchHighlights(const std::vector<Match>& matches, std::optional<ByteRange> current) override {
    if (view_) view_->setSearchHighlights(matches, current);
  }
  void clearSearchHighlights() override {
    if (view_) view_->clearSearchHighlights();
  }
  void setVisibleMatchProvider(VisibleMatchProvider provider) override {
    if (view_) view_->setVisibleMatchProvider(std::move(provider));
  }
  std::shared_ptr<DocumentByteReader> searchReader() const override { return view_ ? view_->searchReader() : nullptr; }
  void inOrder(std::function<void(Settled)> action) override {
    // With the view gone the action is dropped without being run.
    if (view_) view_->input().inOrderSettling(std::move(action));
  }

 private:
  QPointer<EditorView> view_;
};

// MARK: Construction

EditorView::EditorView(QWidget* parent)
    : QWidget(parent),
      viewPreferences(std::make_shared<StaticMinimapPreferences>(false)),
      overlayScheduler(MinimapOverlayScheduler::make()),
      input_(InputQueue::make([view = QPointer<EditorView>(this)](std::function<void()> task) {
        // The task runs on a later pass of the event loop. The view is the timer's context, so Qt
        // drops the task if the view is destroyed first.
        if (view) QTimer::singleShot(0, view.data(), std::move(task));
      })),
      canvas_(new CanvasTextView(this)),
      minimap_(new MinimapView(this)) {
  setFocusPolicy(Qt::StrongFocus);
  // Without this attribute Qt sends no input method events here, and composed text would not
  // arrive.
  setAttribute(Qt::WA_InputMethodEnabled);
  // The callbacks below are kept by other objects, some of them shared, so each checks this
  // pointer before it touches the view.
  QPointer<EditorView> weak(this);

  canvas_->onWidestVisibleLineChanged = [weak](double width) {
    if (weak) weak->widestVisibleLineChanged(width);
  };
  canvas_->onWrapGiantLineVisibleChanged = [weak](bool visible) {
    if (weak && weak->onWrapGiantLineVisibleChanged) weak->onWrapGiantLineVisibleChanged(visible);
  };
  // New metrics change the sizes everything is computed from. The order matters: layoutParts sets
  // the canvas's size, updateModelViewport reads it, and refresh passes the result on.
  canvas_->onThemeMetricsChanged = [weak] {
    if (!weak) return;
    weak->layoutParts();
    weak->updateModelViewport();
    weak->refresh();
  };
  // The keyboard stays with this widget, where the key handlers are.
  canvas_->setFocusPolicy(Qt::NoFocus);
  // Gestures over the text are the editor's: the canvas only draws and answers gutter clicks.
  canvas_->installEventFilter(this);

  minimap_->setVisible(isMinimapEnabled());
  minimap_->onScrollToLine = [weak](int64_t line) {
    if (!weak) return;
    weak->goToLine(line);
    // If input is waiting, the new place is queued behind it, so that a caret revealed by that
    // input does not take the view away again.
    weak->userMovedView();
  };

  scroll_ = new ScrollHost(this, /*horizontal=*/true, [weak] {
    if (!weak) return;
    weak->refresh();
    weak->userMovedView();
  });
  scroll_->onVerticalScroll = [weak](ScrollerPart part, double value, double page) {
    return weak && weak->wrappedScrollerMoved(part, value, page);
  };

  // The blinker reports phases; the canvas is repainted only if the phase differs from the one it
  // shows.
  caretBlinker_.onChange = [weak](bool visible) {
    if (weak && assign(weak->canvas_->caretVisible, visible)) weak->canvas_->update();
  };
  overlayScheduler->onRanges = [weak](const MinimapOverlayScheduler::LineRanges& ranges) {
    if (!weak) return;
    weak->minimap_->changeRanges = ranges;
    weak->minimap_->update();
  };
  // The fold map is rebuilt only if the line really had a fold to toggle.
  canvas_->onToggleFold = [weak](int64_t line) {
    if (weak && weak->foldState.toggle(line)) weak->applyFolds();
  };
  target_ = std::make_shared<Target>(this);

  // Through these callbacks the queue learns whether edits are held up briefly, whether the
  // document takes them at all, and where to report a refusal. The first two answer false once the
  // view is gone.
  input_->paused = [weak] { return weak && weak->editsArePaused(); };
  input_->takesInput = [weak] { return weak && weak->takesPendingInput(); };
  input_->onRefused = [weak] {
    if (weak) weak->beep();
  };
}

EditorView::~EditorView() {
  // The blinker and the scheduler must not call into a view being taken apart, and the queue may
  // live on through its other owners, so what waits in it is dropped.
  caretBlinker_.onChange = nullptr;
  overlayScheduler->cancel();
  input_->drop();
}

// MARK: Binding

void EditorView::setBuffer(std::shared_ptr<TextBuffer> buffer) {
  // The view holds the document weakly, so its owner must keep it alive. A null buffer empties the
  // view: zero lines, no controller, no selection.
  buffer_ = buffer;
  canvas_->buffer = buffer;
  canvas_->update();
  canvas_->rebindProgressiveRedraw();

  VirtualScrollModel& model = scroll_->model;
  // A new model forgets the scroll position and the content width, which belonged to the document
  // before.
  model = VirtualScrollModel{};
  wrapAnchor_ = WrapAnchor{};
  const int64_t n = buffer ? buffer->displayLineCount() : 0;
  model.setLineCount(n);

  foldState.reset(n);
  canvas_->foldMap.reset();
  canvas_->foldableHeaderLines.clear();
  canvas_->collapsedHeaderLines.clear();

  // Tells a listener that the jump to the end is off, if one was still waiting for the count.
  forgetEndRequest();
  caretToFirstShownLine_ = false;
  placedOnFirstShown_.reset();
  recountedLines_.reset();
  // A document replaced before what the user did earlier is in would lose it.
  input_->checkTurn("EditorView::setBuffer (the document replaced)");
  // What waited for the document this one replaces is not this one's.
  input_->giveUp();
  latestClipboardTurn_.reset();
  editController_.reset();
  // Lets the notice that edits wait for the count be given once more, for this document.
  toldEditWaits_ = false;
  canvas_->selection.reset();
  canvas_->extraSelections.clear();
  blockAnchor_.reset();
  selectAnchorRange_.reset();
  selectGranularity_ = SelectGranularity::character;
  wrapDesiredColumn_.reset();
  // The cache compares addresses, and a new document could be placed where an old one was, so it
  // is emptied with each binding.
  readerCache_ = ReaderCache{};

  caretBlinker_.stop();
  // Needs the controller cleared above, for it returns at once while there is one. A document not
  // yet counted gets its controller from a later indexDidProgress.
  engageCaretIfEditable();
  updateModelViewport();
  refresh();
}

// Makes the controller when the document is editable and all its lines are counted, and does
// nothing otherwise or when there is one already. It may therefore be called after every step of
// the count.
void EditorView::engageCaretIfEditable() {
  if (editController_) return;
  auto editable = std::dynamic_pointer_cast<EditableTextBuffer>(buffer_.lock());
  if (!editable || !editable->isFullyIndexed()) return;
  std::shared_ptr<EditController> controller = EditController::create(editable, editingPreferences);
  QPointer<EditorView> weak(this);
  // Kept only to be compared with the current controller, never followed, so the controller does
  // not hold itself alive through its own callback.
  const EditController* made = controller.get();
  // A controller the view has dropped (another document bound since) no longer moves it.
  controller->onDidChange = [weak, made](bool contentChanged) {
    if (weak && weak->editController_.get() == made) weak->editorDidChange(contentChanged);
  };
  controller->inputQueue = input_;
  // Set before the caret is placed, because editableBuffer answers null without a controller.
  editController_ = controller;
  if (assign(canvas_->selection, std::optional<Selection>(controller->carets().primary))) canvas_->update();
  caretBlinker_.restart();
  // The wish is taken and cleared in one step, so a later controller does not move the caret
  // again.
  if (std::exchange(caretToFirstShownLine_, false)) placeCaretOnFirstShownLine();
  if (onEditControllerReady) onEditControllerReady(controller);
}

// Takes in a step of the line count. The count reaches the model first, so that a jump to the end
// goes to the new end, and the controller is made before the jump, which moves its caret if the
// request asked for that.
void EditorView::indexDidProgress(int64_t lineCount) {
  std::shared_ptr<TextBuffer> bound = buffer();
  // A finished count is the truth, so the number held up during the recount is let go.
  if (!bound || bound->isFullyIndexed()) recountedLines_.reset();
  const int64_t n = bound ? shownLineCount(*bound) : lineCount;
  scroll_->model.setLineCount(n);
  updateModelViewport();
  engageCaretIfEditable();
  finishEndRequest();
  canvas_->update();
  rebuildMinimap();
  refresh();
  // A count of the file a save wrote has landed: what the user did meanwhile goes on.
  input_->resume();
}

// Called before the lines of a document on show are counted again. Without the remembered number
// the count would start small and pull the scroll position up with it.
void EditorView::keepLinesWhileRecounted() {
  std::shared_ptr<TextBuffer> bound = buffer();
  if (bound) recountedLines_ = std::max(shownLineCount(*bound), scroll_->model.lineCount);
}

// During a recount the larger number wins: with 10000 lines remembered and 200 counted so far the
// view keeps 10000. Without a remembered number the document's own count stands.
int64_t EditorView::shownLineCount(const TextBuffer& buffer) const {
  return std::max(buffer.displayLineCount(), recountedLines_.value_or(0));
}

// An end pressed before the count is finished only reaches the last line known so far. The wish is
// kept with the place the view has now, after that first jump, and finishEndRequest completes it.
// A document already counted has its real end, so any older request is dropped.
void EditorView::rememberEndRequest(bool movesCaret) {
  std::shared_ptr<TextBuffer> bound = buffer();
  if (!bound || bound->isFullyIndexed()) return forgetEndRequest();
  pendingEnd_ = PendingEnd{movesCaret, scroll_->model.topPosition, wrapAnchor_};
  if (onGoingToEndChanged) onGoingToEndChanged(true);
}

// The listener hears of it only if a request was pending, so this can be called freely.
void EditorView::forgetEndRequest() {
  if (!pendingEnd_) return;
  pendingEnd_.reset();
  if (onGoingToEndChanged) onGoingToEndChanged(false);
}

void EditorView::finishEndRequest() {
  if (!pendingEnd_) return;
  std::shared_ptr<TextBuffer> bound = buffer();
  // With soft wrap on the anchor is the position; the top row only follows it.
  const bool moved =
      isWrapEnabled_ ? wrapAnchor_ != pendingEnd_->anchor : scroll_->model.topPosition != pendingEnd_->top;
  if (!bound || moved) return forgetEndRequest();
  if (!bound->isFullyIndexed()) return;
  // Read first, because forgetEndRequest destroys the request.
  const bool movesCaret = pendingEnd_->movesCaret;
  forgetEndRequest();
  if (movesCaret && editController_) {
    moveToDocumentEdge(true, false);
  } else {
    // Only the scroll state moves here; indexDidProgress refreshes afterwards.
    applyViewerScroll(ViewerScrollIntent::end());
  }
}

// Each change the controller reports ends here. A change of content first updates the line count,
// the folds, the minimap and the highlighter; a caret move alone skips all that. Both then reveal
// the caret and refresh, in that order, since refresh copies the scroll position the reveal has
// set.
void EditorView::editorDidChange(bool contentChanged) {
  QPointer<EditorView> alive(this);
  if (contentChanged) {
    std::shared_ptr<TextBuffer> bound = buffer();
    const int64_t n = bound ? shownLineCount(*bound) : 0;
    scroll_->model.setLineCount(n);
    // An edit can delete the line at the top, so the anchor is fitted to the rows that are left.
    if (isWrapEnabled_ && bound) wrapAnchor_.clamp(WrapRowCounter(*bound, currentWrapLayout()));
    if (n != foldState.baselineLineCount()) {
      // Lines moved: the folds no longer know which lines they hold until structure is supplied.
      foldState.reset(n);
      applyFolds();
    } else if (canvas_->foldMap) {
      // setLineCount above was given lines, while the model counts visible rows with folds
      // collapsed. Rebuilding the map puts the rows back: 100 lines with 10 of them folded away
      // are 90.
      applyFolds();
    }
    updateModelViewport();
    canvas_->update();
    rebuildMinimap();
    refreshMinimapOverlays();
    if (const std::shared_ptr<HighlightProvider>& highlighter = canvas_->highlightProvider) {
      // With the edit known the highlighter hears just what changed; without one it starts over.
      if (editController_ && editController_->lastContentEdit()) {
        highlighter->didEdit(*editController_->lastContentEdit());
      } else {
        highlighter->reload();
      }
    }
    if (onContentEdited) onContentEdited();
    // The callback may have closed the view, and nothing of it may be touched after that.
    if (!alive) return;
  }
  caretBlinker_.restart();
  revealCaret();
  refresh();
  if (onCaretMoved) onCaretMoved();
}

// Rows are counted with their fraction: a canvas 610 high with lines of 20 shows 30.5. The width
// leaves out the gutter, which does not scroll sideways. Must run after every change of the
// canvas's size, the metrics or the number of lines.
void EditorView::updateModelViewport() {
  VirtualScrollModel& model = scroll_->model;
  model.visibleLineCount = double(canvas_->height()) / Theme::lineHeight();
  model.setViewportWidth(double(canvas_->width()) - gutterWidth());
}

void EditorView::widestVisibleLineChanged(double width) {
  // Some room is added past the widest line, so 500 becomes 516; a width of 0 stays 0.
  scroll_->model.setContentWidth(width > 0 ? width + 16 : 0);
  scroll_->syncHorizontal();
}

// Gives the document only when there is a controller, the document is editable and its lines are
// all counted. A result that is not null therefore also promises a controller, and callers use
// editController_ without a check of their own. It is null for a while during a recount.
std::shared_ptr<EditableTextBuffer> EditorView::editableBuffer() const {
  if (!editController_) return nullptr;
  auto editable = std::dynamic_pointer_cast<EditableTextBuffer>(buffer_.lock());
  if (!editable || !editable->isFullyIndexed()) return nullptr;
  return editable;
}

// Depends on the number of lines in the document. Hit testing, the wrap width, the viewport and
// the input method's rectangle all take the gutter from here, so they agree on where the text
// starts.
double EditorView::gutterWidth() const {
  std::shared_ptr<TextBuffer> bound = buffer();
  return EditorGeometry::gutterWidth(bound ? bound->displayLineCount() : scroll_->model.lineCount, Theme::charWidth());
}

WrapLayout EditorView::currentWrapLayout() const {
  return canvas_->wrapLayout(double(canvas_->width()) - gutterWidth());
}

// MARK: Display state

bool EditorView::isMinimapEnabled() const { return viewPreferences && viewPreferences->minimapEnabled(); }

// Brings the canvas, the minimap and the scrollers in line with the model, the anchor and the
// carets. Changing any of those shows nothing until this has run. It is cheap when nothing
// differs, as each value is compared before a repaint is asked for.
void EditorView::refresh() {
  VirtualScrollModel& model = scroll_->model;
  bool changed = false;
  if (isWrapEnabled_) {
    model.topPosition =
        double(std::min<int64_t>(std::max<int64_t>(wrapAnchor_.line, 0), std::max<int64_t>(model.lineCount - 1, 0)));
    changed |= assign(canvas_->wrapEnabled, true);
    changed |= assign(canvas_->wrapTopLine, wrapAnchor_.line);
    changed |= assign(canvas_->wrapTopSubRow, wrapAnchor_.subRow);
    changed |= assign(canvas_->wrapTopFraction, wrapAnchor_.fraction);
  } else {
    changed |= assign(canvas_->wrapEnabled, false);
  }
  changed |= assign(canvas_->topPosition, model.topPosition);
  changed |= assign(canvas_->xOffset, model.xOffset);
  if (editController_) {
    changed |= assign(canvas_->selection, std::optional<Selection>(editController_->carets().primary));
    changed |= assign(canvas_->extraSelections, editController_->carets().extras);
  } else {
    changed |= assign(canvas_->selection, std::optional<Selection>());
    changed |= assign(canvas_->extraSelections, std::vector<Selection>());
  }
  if (changed) canvas_->update();

  // Equal means out of step: hidden though enabled, or shown though disabled. isHidden is asked
  // because isVisible is also false while the window itself is not on screen. layoutParts sets the
  // visibility, so this runs once per switch.
  if (minimap_->isHidden() == isMinimapEnabled()) {
    // The window switched the minimap: it takes or frees its strip, drawn from fresh numbers.
    layoutParts();
    updateModelViewport();
    rebuildMinimap();
    refreshMinimapOverlays();
  }
  if (isMinimapEnabled()) {
    // The band is kept in whole lines, so a scroll by part of a line does not repaint the minimap.
    bool band = assign(minimap_->firstVisibleLine, EditorGeometry::truncated(model.topPosition));
    band |= assign(minimap_->visibleLineCount, EditorGeometry::truncated(std::round(model.visibleLineCount)));
    if (band) minimap_->update();
  }

  const int64_t top = EditorGeometry::truncated(model.topPosition);
  if (top != lastReportedTopLine_) {
    // Noted before the callback, so that a refresh caused by it does not report the same line
    // again.
    lastReportedTopLine_ = top;
    if (onTopLineChanged) onTopLineChanged(top);
  }
  scroll_->sync();
}

// The profile is computed for the minimap's height, so it is made anew after a resize as well as
// after an edit.
void EditorView::rebuildMinimap() {
  std::shared_ptr<TextBuffer> bound = buffer();
  if (!isMinimapEnabled() || !bound) return;
  minimap_->shape = MinimapModel::profile(*bound, double(minimap_->height()));
  minimap_->lineCount = bound->displayLineCount();
  minimap_->update();
}

void EditorView::refreshMinimapOverlays() {
  std::shared_ptr<TextBuffer> bound = buffer();
  if (isMinimapEnabled() && bound && bound->byteCount() > 0) {
    const std::vector<Match>& matches = canvas_->searchMatches;
    std::vector<int64_t> offsets;
    offsets.reserve(std::min(matches.size(), MinimapModel::kMaxMatches));
    // At most kMaxMatches matches are used, counted from the start of the list, which bounds the
    // work of each update.
    for (size_t i = 0; i < matches.size() && i < MinimapModel::kMaxMatches; ++i)
      offsets.push_back(matches[i].range.lower);
    minimap_->matchLines = MinimapModel::matchDensityLines(offsets, bound->byteCount(), bound->displayLineCount(),
                                                           MinimapModel::sampleCount(double(minimap_->height())));
    minimap_->update();
    // The change ranges are not ready here; the scheduler hands them to onRanges later, which
    // repaints once more.
    overlayScheduler->schedule();
  } else {
    minimap_->matchLines.clear();
    minimap_->changeRanges.clear();
    minimap_->update();
    // A result still on its way would bring back marks that were just cleared.
    overlayScheduler->cancel();
  }
}

// To be called after every change of foldState, which by itself alters nothing on screen.
void EditorView::applyFolds() {
  rebuildFoldMap();
  refresh();
}

// Turns the fold state into what the canvas draws and tells the model how many rows there are.
// With a fold hiding 10 of 100 lines the map has 90 rows and the model gets 90; with nothing
// collapsed or wrap on there is no map, and rows are lines.
void EditorView::rebuildFoldMap() {
  std::shared_ptr<TextBuffer> bound = buffer();
  const int64_t n = bound ? shownLineCount(*bound) : 0;
  canvas_->foldableHeaderLines = foldState.foldableHeaderLines();
  int64_t rows = n;
  if (!isWrapEnabled_ && !foldState.collapsed().empty()) {
    FoldMap map(n, foldState.collapsed());
    // Read before the map is moved into the canvas.
    rows = map.visibleLineCount();
    canvas_->foldMap = std::move(map);
    canvas_->collapsedHeaderLines = foldState.collapsedHeaderLines();
  } else {
    // While soft wrap is on the folds stay collapsed in foldState but are not shown.
    canvas_->foldMap.reset();
    canvas_->collapsedHeaderLines.clear();
  }
  canvas_->update();
  scroll_->model.setLineCount(rows);
}

void EditorView::setWrapEnabled(bool enabled) {
  if (enabled == isWrapEnabled_) return;
  // Taken while the old fold map is still in place, because currentTopLine needs it to turn the
  // top row into a line.
  if (enabled) wrapAnchor_ = {std::max<int64_t>(currentTopLine(), 0), 0, 0};
  isWrapEnabled_ = enabled;
  if (assign(canvas_->wrapEnabled, enabled)) canvas_->update();
  // Without a refresh in between, so the top line is never reported as anything but the kept one.
  rebuildFoldMap();
  if (!enabled) {
    // The folds are shown again from here on, so the anchor's line has to be turned into a row of
    // the new map. The part of the anchor within the line has no meaning without wrap and is
    // cleared.
    const int64_t line = wrapAnchor_.line;
    scroll_->model.setTopPosition(double(canvas_->foldMap ? canvas_->foldMap->visibleRow(line) : line));
    wrapAnchor_.subRow = 0;
    wrapAnchor_.fraction = 0;
  }
  updateModelViewport();
  refresh();
}

void EditorView::setOutlineGlyphs(std::string glyphs) {
  outlineGlyphs_ = std::move(glyphs);
  if (assign(canvas_->outlineGlyphs, outlineGlyphs_)) canvas_->update();
}

// MARK: Layout and drawing

void EditorView::layoutParts() {
  const bool shown = isMinimapEnabled();
  const int minimap = shown ? kMinimapWidth : 0;
  // The minimap's strip comes off the width first, and what the scrollers leave goes to the
  // canvas. A view narrower than the strip gives a width of 0, not a negative one.
  QRect content = scroll_->layoutScrollers(QRect(0, 0, std::max(width() - minimap, 0), height()));
  canvas_->setGeometry(content);
  minimap_->setGeometry(std::max(width() - minimap, 0), 0, minimap, height());
  minimap_->setVisible(shown);
}

void EditorView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutParts();
  updateModelViewport();
  rebuildMinimap();
  refresh();
}

void EditorView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), ThemeColors::resolve(Theme::palette().backgroundColor, this));
}

void EditorView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Light and dark surroundings resolve the background differently.
  if (event->type() == QEvent::PaletteChange) update();
}

// MARK: Scrolling

EditorScrollState EditorView::scrollState(const WrapRowCounter* rows) {
  return EditorScrollState{scroll_->model, wrapAnchor_, isWrapEnabled_, rows, Theme::charWidth()};
}

// Runs an action on the scroll position with what it needs to count wrapped rows. The action
// changes the model and the anchor themselves, so nothing is copied back. The row counter lives
// only for this call, which means that the action must not keep the state. Without wrap or without
// a document there is no counter.
void EditorView::withScrollState(const std::function<void(EditorScrollState&)>& act) {
  std::shared_ptr<TextBuffer> bound = buffer();
  std::optional<WrapRowCounter> rows;
  if (bound && isWrapEnabled_) rows.emplace(*bound, currentWrapLayout());
  EditorScrollState state = scrollState(rows ? &*rows : nullptr);
  act(state);
}

bool EditorView::wrappedScrollerMoved(ScrollerPart part, double value, double page) {
  bool handled = false;
  withScrollState([&](EditorScrollState& state) { handled = state.wrappedScroller(part, value, page); });
  return handled;
}

// Moves the position only; the caller refreshes.
void EditorView::applyViewerScroll(const ViewerScrollIntent& intent) {
  withScrollState([&](EditorScrollState& state) { state.apply(intent); });
}

void EditorView::scrollWrapToEnd() {
  withScrollState([](EditorScrollState& state) { state.scrollWrapToEnd(); });
}

void EditorView::goToLine(int64_t line) {
  // A line inside a collapsed fold has no row to scroll to, so it is unfolded and the map rebuilt
  // before the target row is worked out.
  if (canvas_->foldMap && EditorScrolling::isHidden(line, *canvas_->foldMap)) {
    foldState.revealLine(line);
    applyFolds();
  }
  VirtualScrollModel& model = scroll_->model;
  model.topPosition = EditorScrolling::topForLine(line, canvas_->foldMap, model.lineCount);
  // With wrap on there is no fold map, so the top row is the line itself.
  if (isWrapEnabled_) wrapAnchor_ = {std::max<int64_t>(EditorGeometry::truncated(model.topPosition), 0), 0, 0};
  refresh();
}

// Turns a byte column into a display column by measuring the line, since tabs and characters of
// several bytes make the two differ.
int64_t EditorView::caretColumn(const EditableTextBuffer& buffer, TextPosition position) const {
  // A line still arriving (drawn as loading) is not waited for: its byte column stands in, which
  // is the column of plain text.
  if (buffer.isLineArriving(position.line)) return position.column;
  return MeasuredLine::read(buffer, position.line, ColumnMetrics::cachedColumnMath()).column(position.column);
}

// Without a controller there is no caret to move: the wish is kept and engageCaretIfEditable
// fulfils it.
void EditorView::bringCaretToFirstShownLine() {
  caretToFirstShownLine_ = !editController_;
  placeCaretOnFirstShownLine();
}

void EditorView::placeCaretOnFirstShownLine() {
  std::shared_ptr<EditableTextBuffer> editable = editableBuffer();
  if (!editable) return;
  LineRange shown = currentVisibleLineRange();
  // The lines under the pinned rows are not shown.
  if (const EditorScrolling::PinnedRows pinned = pinnedRowsByRow(); pinned && !shown.isEmpty()) {
    const int64_t top = EditorGeometry::truncated(scroll_->model.topPosition);
    // With the top row at 40 and 3 pinned rows, the first row in the open is 43. The result is
    // held below the end of the range, so at least one line is left to put the caret on.
    const int64_t row = std::min(top + pinned(top), std::max<int64_t>(scroll_->model.lineCount - 1, 0));
    shown.lower = std::min(canvas_->foldMap ? canvas_->foldMap->logicalLine(row) : row, shown.upper - 1);
  }
  // Counted again once the pinned rows are known, if the structure that pins them comes later.
  placedOnFirstShown_ = PlacedCaret{editController_->carets().primary.head, scroll_->model.topPosition};
  // A caret already on show stays where it is, but it has been noted above, so later pinned rows
  // can still push it down.
  if (shown.contains(editable->position(editController_->carets().primary.head).line)) return;
  const int64_t start = editable->byteOffset(shown.lower);
  // Noted before select, whose change notice reaches callbacks while it runs.
  placedOnFirstShown_->head = start;
  editController_->select({start, start});
}

// True while nothing has happened since the placement: one caret, no selection, the same offset
// and the same top. Anything else means that the user has taken over.
bool EditorView::caretStillPlacedOnFirstShown() const {
  return placedOnFirstShown_ && editController_ && editController_->carets().extras.empty() &&
         editController_->carets().primary == Selection::caret(placedOnFirstShown_->head) &&
         scroll_->model.topPosition == placedOnFirstShown_->top;
}

void EditorView::pinnedRowsChanged() {
  if (!caretStillPlacedOnFirstShown()) return placedOnFirstShown_.reset();
  input_->afterWaiting([view = QPointer<EditorView>(this)] {
    if (!view) return;
    // Asked a second time because the input that waited has been applied meanwhile and may have
    // moved the caret or the view.
    if (!view->caretStillPlacedOnFirstShown()) return view->placedOnFirstShown_.reset();
    view->placeCaretOnFirstShownLine();
  });
}

// Translates rows into lines for the scrolling code, as pinnedRows knows only lines. The function
// returned uses the view and must not outlive it. It is null when nothing is pinned, which callers
// test for.
EditorScrolling::PinnedRows EditorView::pinnedRowsByRow() const {
  if (!pinnedRows) return nullptr;
  return [this](int64_t row) { return pinnedRows(canvas_->foldMap ? canvas_->foldMap->logicalLine(row) : row); };
}

// Scrolls just the model or the anchor; the caller refreshes. Does nothing while the document is
// being counted.
void EditorView::revealCaret() {
  if (isWrapEnabled_) return revealCaretWrapped();
  std::shared_ptr<EditableTextBuffer> editable = editableBuffer();
  if (!editable) return;
  const TextPosition position = editable->position(editController_->carets().primary.head);
  VirtualScrollModel& model = scroll_->model;
  // The model scrolls by visible rows, so the caret's line goes through the fold map first.
  const int64_t row = canvas_->foldMap ? canvas_->foldMap->visibleRow(position.line) : position.line;
  model.topPosition = EditorScrolling::revealedTop(model, row, pinnedRowsByRow());
  revealCaretSideways(*editable, position);
}

void EditorView::revealCaretSideways(const EditableTextBuffer& editable, TextPosition position) {
  VirtualScrollModel& model = scroll_->model;
  const double charWidth = Theme::charWidth();
  const double x = charWidth * double(caretColumn(editable, position));
  // The caret's line may not have been drawn yet, so the widths drawn so far need not reach it.
  if (model.contentWidth < x + charWidth) model.setContentWidth(x + charWidth);
  model.xOffset = EditorScrolling::revealedXOffset(model, x, charWidth);
}

void EditorView::revealCaretWrapped() {
  std::shared_ptr<EditableTextBuffer> editable = editableBuffer();
  if (!editable) return;
  const TextPosition position = editable->position(editController_->carets().primary.head);
  const EditorHitTester tester = hitTester(*editable);
  // A line still arriving is one loading row, the caret's, and is not waited for.
  const bool arriving = editable->isLineArriving(position.line);
  // The caret's row is counted from the start of its own line, which the anchor's sub-row is
  // compared with.
  const int64_t caretRow = arriving ? 0 : tester.visualRowIndex(position.line, position.column);
  // Only rows that fit whole count, so the caret does not end up on one cut off at the bottom: 610
  // high with lines of 20 gives 30. A canvas lower than one row still counts as one.
  const int64_t visible =
      std::max<int64_t>(EditorGeometry::truncated(double(canvas_->height()) / Theme::lineHeight()), 1);
  wrapAnchor_ = EditorScrolling::revealedAnchor(wrapAnchor_, position.line, caretRow, visible,
                                                WrapRowCounter(*editable, tester.layout));
  if (arriving) return;
  // A line too long to wrap is one row drawn unwrapped: its caret is revealed sideways.
  const std::optional<ByteRange> text = editable->textByteRange(position.line);
  if (text && text->count() > tester.layout.giantLineThreshold) revealCaretSideways(*editable, position);
}

int64_t EditorView::currentTopLine() const {
  const int64_t row = EditorGeometry::truncated(scroll_->model.topPosition);
  return canvas_->foldMap ? canvas_->foldMap->logicalLine(row) : row;
}

LineRange EditorView::currentVisibleLineRange() const {
  const int64_t lines = scroll_->model.lineCount;
  if (!buffer() || lines <= 0) return {0, 0};
  const int64_t top = currentTopLine();
  const int64_t first = top < 0 ? 0 : std::min(top, lines - 1);
  const int64_t count = std::max<int64_t>(EditorGeometry::ceiled(double(canvas_->height()) / Theme::lineHeight()), 1);
  return {first, std::min(first + count, lines)};
}

std::optional<LineRange> EditorView::selectionLineRange() const {
  std::shared_ptr<EditableTextBuffer> editable = editableBuffer();
  if (!editable) return std::nullopt;
  const Selection primary = editController_->carets().primary;
  if (primary.isCaret()) return std::nullopt;
  const int64_t first = editable->position(primary.lower()).line;
  const int64_t last = editable->position(primary.upper() - 1).line;
  return LineRange{first, last + 1};
}

// MARK: Edit actions

// Each waits its turn behind what the user did before it while the document pauses its edits.

void EditorView::undo() {
  input_->inOrder([view = QPointer<EditorView>(this)] {
    // The controller is looked up when the turn comes, because the document may have been replaced
    // by then.
    if (view && view->editController_) view->editController_->undo->undoManager->undo();
  });
}

void EditorView::redo() {
  input_->inOrder([view = QPointer<EditorView>(this)] {
    if (view && view->editController_) view->editController_->undo->undoManager->redo();
  });
}

// Takes the same way as the key, so the clipboard turn is kept in both cases.
void EditorView::cut() { pushKey(HeldKey{KeyAction{KeyIntent::cut}, {}, nullptr}); }

void EditorView::copy() { pushKey(HeldKey{KeyAction{KeyIntent::copy}, {}, nullptr}); }

void EditorView::paste() { pushKey(HeldKey{KeyAction{KeyIntent::paste}, {}, nullptr}); }

// Puts a key in the queue. Cut, copy and paste are handled apart, because a paste must see the
// text of a cut or copy chosen before it even if that one is still waiting.
void EditorView::pushKey(HeldKey key) {
  const KeyIntent intent = key.action.intent;
  if (intent != KeyIntent::cut && intent != KeyIntent::copy && intent != KeyIntent::paste) {
    return input_->push(std::make_unique<KeyInput>(this, std::move(key)));
  }
  // Every cut and copy before it is in: the clipboard holds what the last of them put there.
  if (!input_->mustWait() || (latestClipboardTurn_ && latestClipboardTurn_->applied)) latestClipboardTurn_.reset();
  if (intent == KeyIntent::paste) {
    // What the clipboard holds when Paste was chosen, whenever its turn comes, unless a cut or
    // copy chosen before it puts something else there first. Read once: it may be large.
    key.text = DesktopPasteboard::readPlainText().value_or("");
    // The latest cut or copy still waiting, or null; applyKey asks it for its text when the paste
    // is applied.
    key.clipboard = latestClipboardTurn_;
    return input_->push(std::make_unique<KeyInput>(this, std::move(key)));
  }
  // What follows a cut or copy waits until its text is on the clipboard, also when it is made at
  // once: the window reads the selections off the interface thread.
  auto turn = std::make_shared<ClipboardTurn>();
  // Linked to the one before, so that a cut or copy without a selection leaves the earlier text to
  // be pasted.
  turn->before = latestClipboardTurn_;
  latestClipboardTurn_ = turn;
  input_->inOrderSettling(
      [view = QPointer<EditorView>(this), cut = intent == KeyIntent::cut, turn](std::function<void()> settled) {
        // settled must be called on this path too, or what follows would be held for good.
        if (!view) return settled();
        view->cutOrCopy(cut, turn, std::move(settled));
      },
      /*holdsWhatFollows=*/true);
}

// Makes the cut or copy in its turn and records the outcome for pastes behind it. Either the
// window copies and calls back when done, or the controller does it here through a clipboard that
// remembers what it wrote. Both ways end with settled, which lets the next input go.
void EditorView::cutOrCopy(bool cut, const std::shared_ptr<ClipboardTurn>& turn, std::function<void()> settled) {
  if (editController_ && copySelections) {
    return copySelections(cut, [turn, settled = std::move(settled)] {
      // The turn is filled in before settled, since that may let a waiting paste run, which reads
      // it.
      turn->applied = true;
      turn->landedOnClipboard = true;
      settled();
    });
  }
  // The desktop's clipboard, remembering what this one puts there for a paste waiting behind it.
  class Recording final : public Pasteboard {
   public:
    void writePlainText(std::string text) override {
      written = text;
      desktop.writePlainText(std::move(text));
    }
    DesktopPasteboard desktop;
    std::optional<std::string> written;
  };
  Recording pasteboard;
  if (editController_) {
    if (cut) {
      editController_->cut(pasteboard, windowPrompter);
    } else {
      editController_->copy(pasteboard, windowPrompter);
    }
  }
  turn->applied = true;
  // Stays none if nothing was written, with or without a controller.
  turn->text = std::move(pasteboard.written);
  settled();
}

void EditorView::pasteText(const std::string& text) {
  if (!editController_ || text.empty()) return;
  editController_->insertText(text, false, EditActionName::kPaste);
}

void EditorView::selectAll() {
  input_->inOrder([view = QPointer<EditorView>(this)] {
    std::shared_ptr<TextBuffer> bound = view ? view->buffer() : nullptr;
    // The length is read in its turn, so text typed before is included.
    if (bound && view->editController_) view->editController_->select({0, bound->byteCount()});
  });
}

// Says whether a menu item is offered and, for undo and redo, under what title. Without a
// controller everything is disabled.
EditorView::MenuItemState EditorView::menuItemState(MenuAction action) const {
  auto titled = [](const char* verb, const std::string& name) {
    // An action named "Paste" gives "Undo Paste"; without a name the verb stands alone.
    return name.empty() ? std::string(verb) : std::string(verb) + " " + name;
  };
  if (!editController_) {
    if (action == MenuAction::undo) return {false, "Undo"};
    if (action == MenuAction::redo) return {false, "Redo"};
    return {false, ""};
  }
  if (input_->waits()) {
    // What the item finds in its turn depends on what waits before it: it is offered, and does
    // what it can then.
    if (action == MenuAction::undo) return {true, "Undo"};
    if (action == MenuAction::redo) return {true, "Redo"};
    return {true, ""};
  }
  const UndoManager& undoManager = *editController_->undo->undoManager;
  switch (action) {
    case MenuAction::undo: return {undoManager.canUndo(), titled("Undo", undoManager.undoActionName())};
    case MenuAction::redo: return {undoManager.canRedo(), titled("Redo", undoManager.redoActionName())};
    case MenuAction::cut:
    case MenuAction::copy: {
      const std::vector<Selection> all = editController_->carets().all();
      // One selection with text in it is enough, whichever of the carets has it.
      return {std::any_of(all.begin(), all.end(), [](const Selection& s) { return !s.isCaret(); }), ""};
    }
    case MenuAction::paste: return {DesktopPasteboard::readPlainText().has_value(), ""};
    case MenuAction::selectAll:
    case MenuAction::other: return {true, ""};
  }
  return {true, ""};
}

// MARK: Search target

std::shared_ptr<SearchTarget> EditorView::searchTarget() const { return target_; }

// Gives a reader over a snapshot of the document, or null if the document is not editable.
std::shared_ptr<DocumentByteReader> EditorView::searchReader() const {
  std::shared_ptr<TextBuffer> bound = buffer();
  auto editable = std::dynamic_pointer_cast<EditableTextBuffer>(bound);
  if (!editable) return nullptr;
  // The canvas asks for the matches of every visible line on every frame: one snapshot serves them
  // all until the document changes.
  ReaderCache key{bound.get(), editController_.get(), editController_ ? editController_->undo->revision() : -1,
                  bound->byteCount(), nullptr};
  ReaderCache& cache = readerCache_;
  // The cached snapshot serves as long as document, controller, revision and length are the same.
  // The length also shows a document that grows without a revision, as when there is no controller
  // and the revision is a constant -1. The addresses in the key are compared, never followed.
  if (!cache.reader || cache.buffer != key.buffer || cache.controller != key.controller ||
      cache.revision != key.revision || cache.byteCount != key.byteCount) {
    key.reader = editable->searchSnapshotReader();
    cache = std::move(key);
  }
  return cache.reader;
}

void EditorView::setSearchHighlights(const std::vector<Match>& matches, std::optional<ByteRange> current) {
  std::vector<Match>& shown = canvas_->searchMatches;
  // Within one search the list only grows: copy what is new.
  const bool grows = shown.size() <= matches.size() && !shown.empty() && shown.front() == matches.front() &&
                     shown.back() == matches[shown.size() - 1];
  if (grows) {
    // With 100 matches shown and 150 given, the first and the hundredth are compared, and if both
    // agree only the last 50 are copied. A shorter list, another start or an empty one on show is
    // copied whole.
    shown.insert(shown.end(), matches.begin() + std::ptrdiff_t(shown.size()), matches.end());
  } else {
    shown = matches;
  }
  canvas_->update();
  searchCurrentMatch_ = current;
  if (assign(canvas_->currentMatchRange, current)) canvas_->update();
  refreshMinimapOverlays();
}

void EditorView::selectSearchMatch(ByteRange range) {
  searchCurrentMatch_ = range;
  if (assign(canvas_->currentMatchRange, std::optional<ByteRange>(range))) canvas_->update();
  // The selection's change notice reveals the match. Without a controller only the highlight
  // changes, and nothing scrolls here.
  if (editController_) editController_->select(range);
}

void EditorView::clearSearchHighlights() {
  canvas_->searchMatches.clear();
  canvas_->update();
  searchCurrentMatch_.reset();
  if (assign(canvas_->currentMatchRange, std::optional<ByteRange>())) canvas_->update();
  refreshMinimapOverlays();
}

void EditorView::setVisibleMatchProvider(SearchTarget::VisibleMatchProvider provider) {
  canvas_->visibleMatchProvider = std::move(provider);
  canvas_->update();
}

// MARK: Keys

bool EditorView::event(QEvent* event) {
  // Qt asks with this event before it runs a shortcut. Accepting it makes the key arrive as an
  // ordinary press here.
  if (event->type() == QEvent::ShortcutOverride) {
    if (claimsShortcut(*static_cast<QKeyEvent*>(event))) {
      event->accept();
      return true;
    }
  } else if (event->type() == QEvent::KeyPress && editController_) {
    // Tab and Shift+Tab edit text here instead of moving the focus.
    auto* key = static_cast<QKeyEvent*>(event);
    // QWidget::event would use these keys to move the focus before keyPressEvent saw them. While
    // there is no controller they still do that.
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      keyPressEvent(key);
      return true;
    }
  }
  return QWidget::event(event);
}

// Must agree with keyPressEvent: a key claimed here but not handled there would reach neither the
// shortcut nor the text.
bool EditorView::claimsShortcut(QKeyEvent& event) const {
  if (commandRegistry && commandKeymap && CommandKeyResponder::claims(event, *commandRegistry, *commandKeymap)) {
    return true;
  }
  // Editing keys are the text's before they are the window's shortcuts.
  return editController_ && editingAction(event).has_value();
}

// The user's command keys go first, then editing if there is a controller, else viewer navigation.
// What none of them takes is passed on to QWidget. An editing key is only queued here; its effect
// comes with its turn in applyKey.
void EditorView::keyPressEvent(QKeyEvent* event) {
  if (commandRegistry && commandKeymap && CommandKeyResponder::handle(*event, *commandRegistry, *commandKeymap)) {
    return event->accept();
  }
  if (editController_) {
    if (std::optional<KeyAction> action = editingAction(*event)) {
      pushKey(HeldKey::of(*action, *event));
      return event->accept();
    }
  } else if (handleViewerKey(*event)) {
    return event->accept();
  }
  if (!editController_) noteEditWaitingForIndex(*event);
  QWidget::keyPressEvent(event);
}

// Tells the window, once per document, that a key would have edited had the count been finished.
// Keys that move or select say nothing.
void EditorView::noteEditWaitingForIndex(const QKeyEvent& event) {
  if (toldEditWaits_ || !onEditWaitsForIndex) return;
  const std::optional<KeyAction> action = editingAction(event);
  if (!action || !changesText(action->intent)) return;
  // Only a document that takes edits once indexed; a read-only one never will.
  auto editable = std::dynamic_pointer_cast<EditableTextBuffer>(buffer_.lock());
  if (!editable || editable->isFullyIndexed()) return;
  // Set before the callback, so that keys arriving while it runs do not tell it again.
  toldEditWaits_ = true;
  onEditWaitsForIndex();
}

// Keys of a view without a controller: Escape cancels and the navigation keys scroll. Answers
// false for any other key, and also without a document, so the key can go on.
bool EditorView::handleViewerKey(QKeyEvent& event) {
  if (event.key() == Qt::Key_Escape && !QtKeyChord::isChord(event)) {
    cancelOperation();
    return true;
  }
  std::optional<NavigationKey> key = navigationKey(event);
  if (!key || !buffer()) return false;
  applyViewerScroll(ViewerScrollIntent::forKey(*key, scroll_->model.pageRows()));
  // Must come before rememberEndRequest: with wrap on the top row is set from the anchor only
  // here, and the request keeps the place the view ended at.
  refresh();
  if (*key == NavigationKey::end) {
    rememberEndRequest(event.modifiers().testFlag(Qt::ControlModifier));
  } else {
    // Any other navigation shows that the user no longer wants the end.
    forgetEndRequest();
  }
  return true;
}

// MARK: Input that waits

bool EditorView::takesPendingInput() const {
  std::shared_ptr<EditableTextBuffer> editable = editableBuffer();
  return editable && editable->isEditable();
}

bool EditorView::editsArePaused() const {
  auto editable = std::dynamic_pointer_cast<EditableTextBuffer>(buffer_.lock());
  if (!editController_ || !editable || !editsPausedBriefly) return false;
  // The count that ends a pause ends on its worker thread, at any moment: whether the document
  // takes edits is read after whether the pause goes on, never before, so a count that ends in
  // between is never taken for a document that refuses edits for good.
  const bool paused = editsPausedBriefly();
  return paused && !editable->isEditable();
}

void EditorView::beep() {
  if (std::shared_ptr<WindowPrompter> prompter = windowPrompter.lock()) return prompter->beep();
  QApplication::beep();
}

// Carries out a key when the queue gives it its turn. Carets are read now, not when the key was
// pressed, so each key builds on the ones before it.
void EditorView::applyKey(const HeldKey& key) {
  const KeyAction* action = &key.action;
  // The controller stays alive through its own change notice, whatever the callbacks do.
  std::shared_ptr<EditController> controller = editController_;
  // A change the document refuses for good is not made in silence.
  auto editable = std::dynamic_pointer_cast<EditableTextBuffer>(buffer_.lock());
  if (changesText(action->intent) && editable && !editable->isEditable()) beep();
  const bool extend = action->extend;
  switch (action->intent) {
    case KeyIntent::addCaretAbove: controller->addCaretVertical(-1); break;
    case KeyIntent::addCaretBelow: controller->addCaretVertical(1); break;
    case KeyIntent::lineBreak: insertLineBreak(); break;
    case KeyIntent::newline: insertNewline(); break;
    case KeyIntent::tab: insertTab(); break;
    case KeyIntent::backtab: insertBacktab(); break;
    case KeyIntent::deleteBackward: controller->deleteBackward(); break;
    case KeyIntent::deleteForward: controller->deleteForward(); break;
    case KeyIntent::cancel: cancelOperation(); break;
    case KeyIntent::left:
    case KeyIntent::right:
      // A run of up and down moves aims for the column it started from; a sideways move ends the
      // run.
      wrapDesiredColumn_.reset();
      controller->moveHorizontally(action->intent == KeyIntent::left ? -1 : 1, extend);
      break;
    case KeyIntent::up: moveByVisualRow(-1, extend); break;
    case KeyIntent::down: moveByVisualRow(1, extend); break;
    case KeyIntent::wordLeft: moveByWord(-1, extend); break;
    case KeyIntent::wordRight: moveByWord(1, extend); break;
    case KeyIntent::lineStart: moveToLineEdge(false, extend); break;
    case KeyIntent::lineEnd: moveToLineEdge(true, extend); break;
    case KeyIntent::documentStart: moveToDocumentEdge(false, extend); break;
    case KeyIntent::documentEnd: moveToDocumentEdge(true, extend); break;
    case KeyIntent::pageUp: moveByPage(-1, extend); break;
    case KeyIntent::pageDown: moveByPage(1, extend); break;
    case KeyIntent::selectAll: selectAll(); break;
    case KeyIntent::undo: undo(); break;
    case KeyIntent::redo: redo(); break;
    // Each takes a turn of its own, which holds what follows until its text is on the clipboard.
    case KeyIntent::cut:
    case KeyIntent::copy: break;
    // A cut or copy that was waiting when the paste was chosen has its text by now and comes
    // first. Otherwise the text read at that moment is used, even if the clipboard has changed
    // since.
    case KeyIntent::paste: pasteText(key.clipboard ? key.clipboard->latestText().value_or(key.text) : key.text); break;
    case KeyIntent::text: insertTyped(key.text); break;
  }
}

// Only committed text goes in, and as a typed key, so it keeps its place among the letters around
// it. Text still being composed is not shown by this view.
void EditorView::inputMethodEvent(QInputMethodEvent* event) {
  if (editController_ && !event->commitString().isEmpty()) {
    pushKey(HeldKey{KeyAction{KeyIntent::text}, event->commitString().toStdString(), nullptr});
  }
  event->accept();
}

QVariant EditorView::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled: return editController_ != nullptr;
    case Qt::ImCursorRectangle: {
      std::shared_ptr<EditableTextBuffer> editable = editableBuffer();
      // No rectangle is worked out for wrapped rows, nor while the document is not ready.
      if (!editable || isWrapEnabled_) return QRect();
      // Where the caret's cell is drawn, so an input method's window opens beside it.
      const TextPosition position = editable->position(editController_->carets().primary.head);
      const int64_t row = canvas_->foldMap ? canvas_->foldMap->visibleRow(position.line) : position.line;
      const double column = double(caretColumn(*editable, position));
      const double x =
          gutterWidth() + CanvasTextView::leftPadding + Theme::charWidth() * column - scroll_->model.xOffset;
      // Row 12 with the top at 10 and lines of 20 gives 40. The result is relative to the canvas
      // and is then shifted to the view's own coordinates, which Qt expects.
      const double y = (double(row) - scroll_->model.topPosition) * Theme::lineHeight();
      return QRectF(x, y, 1, Theme::lineHeight()).toRect().translated(canvas_->pos());
    }
    default: return QWidget::inputMethodQuery(query);
  }
}

void EditorView::insertTyped(const std::string& text) {
  if (!editController_) return;
  // Typing ends a run of up and down moves, so the next one starts from the caret's new column.
  wrapDesiredColumn_.reset();
  editController_->insertText(text, true, EditActionName::kTyping);
}

// In outline mode the new line begins with as many spaces as the caret's line: after a line
// indented by 4 the text inserted is a line end and 4 spaces.
void EditorView::insertNewline() {
  std::shared_ptr<EditableTextBuffer> editable = editableBuffer();
  if (!editable) return;
  if (!outlineModeEnabled) {
    editController_->insertText("\n", true, EditActionName::kTyping);
    return;
  }
  const int64_t line = editable->position(editController_->carets().primary.head).line;
  const int64_t spaces = OutlineModel::leadingSpaces(editable->lineText(line));
  editController_->insertText("\n" + std::string(size_t(spaces), ' '), false, EditActionName::kNewLine);
}

void EditorView::insertLineBreak() {
  if (!editController_) return;
  if (!outlineModeEnabled) return insertNewline();
  // An outline unit below 2 counts as 2, here and for both indents; a unit of 4 stays 4.
  editController_->insertLineBreak(std::max<int64_t>(outlineUnit, 2));
}

void EditorView::insertTab() {
  if (!editController_) return;
  if (outlineModeEnabled) {
    editController_->shiftAtCaret(1, std::max<int64_t>(outlineUnit, 2), EditActionName::kIndent);
  } else {
    editController_->insertTab();
  }
}

// Has an effect in outline mode only. Elsewhere the key is still accepted, so it does not move the
// focus.
void EditorView::insertBacktab() {
  if (editController_ && outlineModeEnabled) {
    editController_->shiftAtCaret(-1, std::max<int64_t>(outlineUnit, 2), EditActionName::kOutdent);
  }
}

// Works in layers: with several carets Escape first goes back to one, and the find bar is closed
// only by an Escape with nothing left to collapse.
void EditorView::cancelOperation() {
  if (editController_ && !editController_->carets().extras.empty()) {
    editController_->collapseToSingleCaret();
  } else if (commandRegistry) {
    commandRegistry->run(kFindCloseCommand);
  }
}

// The offset of a byte column on a line, cut to the line's text: column 12 on a line of 5 bytes
// gives its end. The same byte column can fall inside a character on another line, so the result
// is moved to a character boundary.
int64_t EditorView::offsetOnLine(int64_t line, int64_t column) const {
  std::shared_ptr<EditableTextBuffer> editable = editableBuffer();
  if (!editable) return 0;
  std::optional<ByteRange> text = editable->textByteRange(line);
  const int64_t length = text ? text->count() : 0;
  const int64_t offset = editable->offset(line, std::clamp<int64_t>(column, 0, length));
  return std::clamp<int64_t>(editable->snapToScalarBoundary(offset, false), 0, editable->byteCount());
}

// Moves the caret, or with extend only the head, so the anchor stays. Callers must have a
// controller. The controller's own desired column is cleared, as this move did not come from its
// vertical motion.
void EditorView::placeHead(int64_t offset, bool extend) {
  editController_->clearDesiredColumn();
  if (extend) {
    editController_->moveSelection({editController_->carets().primary.anchor, offset});
  } else {
    editController_->setSelections({Selection::caret(offset)});
  }
}

// Up and down in three ways: by the fold map's rows, by wrapped rows, or with neither by the
// controller's own line moves.
void EditorView::moveByVisualRow(int64_t direction, bool extend) {
  std::shared_ptr<EditableTextBuffer> editable = editableBuffer();
  if (editable && !isWrapEnabled_ && canvas_->foldMap) {
    // Rows, not lines: a move never lands inside a collapsed fold.
    wrapDesiredColumn_.reset();
    const FoldMap& map = *canvas_->foldMap;
    const TextPosition position = editable->position(editController_->carets().primary.head);
    // Held within the rows, so up on the first row stays there.
    const int64_t row = std::clamp<int64_t>(map.visibleRow(position.line) + direction, 0,
                                            std::max<int64_t>(map.visibleLineCount() - 1, 0));
    placeHead(offsetOnLine(map.logicalLine(row), position.column), extend);
    return;
  }
  if (editable && isWrapEnabled_) {
    // By visual rows, keeping the screen column the run of moves started from.
    std::optional<int64_t> target =
        hitTester(*editable).caretOffset(direction, editController_->carets().primary.head, wrapDesiredColumn_);
    // No target means there is no row that way, and the caret stays.
    if (target) placeHead(std::clamp<int64_t>(*target, 0, editable->byteCount()), extend);
    return;
  }
  wrapDesiredColumn_.reset();
  editController_->moveVertically(direction, extend);
}

// Moves view and caret by the same page. The scroll is shown by the refresh that the caret's
// change notice brings.
void EditorView::moveByPage(int64_t direction, bool extend) {
  std::shared_ptr<EditableTextBuffer> editable = editableBuffer();
  if (!editable) return;
  VirtualScrollModel& model = scroll_->model;
  const double page = model.pageRows();
  const TextPosition position = editable->position(editController_->carets().primary.head);
  // The view scrolls by the page and the caret moves with it, so it keeps its place on screen.
  withScrollState([&](EditorScrollState& state) { state.scrollRows(double(direction) * page); });
  if (isWrapEnabled_) {
    const EditorHitTester tester = hitTester(*editable);
    int64_t head = editController_->carets().primary.head;
    // Whole rows only: a page of 29.5 gives 29 steps. At the first or last row the walk stops
    // early and the caret takes the place reached.
    for (int64_t i = 0; i < int64_t(page); ++i) {
      std::optional<int64_t> next = tester.caretOffset(direction, head, wrapDesiredColumn_);
      if (!next) break;
      head = *next;
    }
    placeHead(std::clamp<int64_t>(head, 0, editable->byteCount()), extend);
    return;
  }
  const int64_t rows = std::max<int64_t>(model.lineCount, 1);
  const std::optional<FoldMap>& map = canvas_->foldMap;
  const int64_t row = map ? map->visibleRow(position.line) : position.line;
  // Row 5 and a page of 30 upwards gives 0. The row count above is at least 1, so the bounds stay
  // in order even for an empty document.
  const int64_t target = std::clamp<int64_t>(row + direction * int64_t(page), 0, rows - 1);
  const int64_t line = map ? map->logicalLine(target) : target;
  wrapDesiredColumn_.reset();
  placeHead(offsetOnLine(line, position.column), extend);
}

void EditorView::moveToLineEdge(bool end, bool extend) {
  std::shared_ptr<EditableTextBuffer> editable = editableBuffer();
  if (!editable) return;
  const int64_t line = editable->position(editController_->carets().primary.head).line;
  // The start is always byte column 0; leading blanks are not treated apart.
  const int64_t column = end ? CursorMovement::rawLineLength(line, *editable) : 0;
  const int64_t offset = editable->offset(line, column);
  editController_->clearDesiredColumn();
  const Selection primary = editController_->carets().primary;
  editController_->moveSelection(extend ? Selection{primary.anchor, offset} : Selection::caret(offset));
}

void EditorView::moveToDocumentEdge(bool end, bool extend) {
  std::shared_ptr<TextBuffer> bound = buffer();
  if (!editController_ || !bound) return;
  // The end is the byte count, which needs no line lookup.
  const int64_t offset = end ? bound->byteCount() : 0;
  editController_->clearDesiredColumn();
  const Selection primary = editController_->carets().primary;
  editController_->moveSelection(extend ? Selection{primary.anchor, offset} : Selection::caret(offset));
}

// In "foo  bar" a move right from 0 goes to 3, the end of the first word, and the next one passes
// the two blanks and goes to 8. From 8 a move left goes to 5, the start of "bar". If the skip ends
// at its limit or at the edge of the document, the caret stops right there.
void EditorView::moveByWord(int direction, bool extend) {
  std::shared_ptr<EditableTextBuffer> editable = editableBuffer();
  if (!editable) return;
  // Past the blanks and punctuation to the next word, then to its far end; a few kilobytes of
  // anything else stop the walk, so one keystroke never reads far.
  constexpr int64_t kMaxSkip = 4096;
  const int64_t n = editable->byteCount();
  const int64_t head = editController_->carets().primary.head;
  auto isWord = [&](int64_t at) {
    std::optional<uint8_t> byte = editable->byte(at);
    return byte && BufferTextScanner::isWordByte(*byte);
  };
  int64_t p = head;
  if (direction > 0) {
    while (p < n && p - head < kMaxSkip && !isWord(p)) ++p;
    // The jump to the word's end is made only if the walk stopped on a word and not at the limit.
    if (std::optional<ByteRange> word = editController_->scanner.wordRange(p); word && isWord(p)) p = word->upper;
  } else {
    while (p > 0 && head - p < kMaxSkip && !isWord(p - 1)) --p;
    if (std::optional<ByteRange> word = editController_->scanner.wordRange(p); word && p > 0 && isWord(p - 1)) {
      p = word->lower;
    }
  }
  // The walk goes by bytes and its limit may fall inside a character, so the place is moved to a
  // boundary in the direction of travel.
  p = std::clamp<int64_t>(editable->snapToScalarBoundary(p, direction > 0), 0, n);
  wrapDesiredColumn_.reset();
  editController_->clearDesiredColumn();
  const Selection primary = editController_->carets().primary;
  editController_->moveSelection(extend ? Selection{primary.anchor, p} : Selection::caret(p));
}

// MARK: Mouse

bool EditorView::eventFilter(QObject* watched, QEvent* event) {
  // Only the canvas's events are taken over. Returning true keeps an event from the canvas, false
  // lets it through as well.
  if (watched != canvas_) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends a double click in place of the second press, so both count as presses and
    // clickCount tells how many there were.
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      mousePressed(*mouse);
      return true;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!(mouse->buttons() & Qt::LeftButton)) return false;
      mouseDragged(*mouse);
      return false;  // the canvas still sets the pointer's shape
    }
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
      mouseReleased();
      return true;
    case QEvent::Wheel: wheelScrolled(*static_cast<QWheelEvent*>(event)); return true;
    case QEvent::ContextMenu: contextMenuRequested(*static_cast<QContextMenuEvent*>(event)); return true;
    default: return false;
  }
}

// Three quick presses in one place give 1, 2, 3. Each is measured against the press just before
// it, not the first. A fourth gives 4, which applyGesture treats like a single click.
int EditorView::clickCount(const QMouseEvent& event) {
  const QStyleHints* hints = QGuiApplication::styleHints();
  const QPointF at = event.position();
  int count = 1;
  // The timestamps are unsigned, so the order is tested before the subtraction; an earlier one
  // would wrap to a huge interval.
  if (lastPress_ && event.timestamp() >= lastPress_->timestamp &&
      event.timestamp() - lastPress_->timestamp <= quint64(hints->mouseDoubleClickInterval()) &&
      (at - lastPress_->at).manhattanLength() <= hints->mouseDoubleClickDistance()) {
    count = lastPress_->count + 1;
  }
  lastPress_ = LastPress{event.timestamp(), at, count};
  return count;
}

void EditorView::mousePressed(QMouseEvent& event) {
  setFocus(Qt::MouseFocusReason);
  const int clicks = clickCount(event);
  const QPointF at = event.position();
  // The first part that takes the click ends the search, and the text never hears of it. The click
  // has been counted all the same.
  if (canvas_->handleFoldGutterClick(at) || canvas_->handleChangeBarClick(at) || canvas_->handleStickyClick(at)) {
    return;
  }
  std::optional<Gesture> gesture = gestureAt(at);
  if (!gesture) return;
  gesture->clicks = clicks;
  // With wrap on Alt is ignored and the press is an ordinary one.
  gesture->block = (event.modifiers() & Qt::AltModifier) && !isWrapEnabled_;
  input_->push(std::make_unique<GestureInput>(this, std::move(*gesture)));
}

void EditorView::mouseDragged(QMouseEvent& event) {
  std::optional<Gesture> gesture = gestureAt(event.position());
  if (!gesture) return;
  // A drag carries no click count: the press before it has left the granularity and the anchor
  // that applyGesture goes by.
  gesture->step = Gesture::Step::drag;
  input_->push(std::make_unique<GestureInput>(this, std::move(*gesture)));
}

void EditorView::mouseReleased() {
  // Only a gesture in the text ends one; one that waits ends in its turn.
  if (input_->mustWait()) {
    // The release takes its place behind the waiting press and drags; clearing the anchor now
    // would turn a waiting block drag into an ordinary one.
    Gesture release;
    release.step = Gesture::Step::release;
    return input_->push(std::make_unique<GestureInput>(this, std::move(release)));
  }
  blockAnchor_.reset();
}

// Takes the buffer directly, because editableBuffer is null during a recount, when a gesture must
// still be noted. None is returned without a controller.
std::optional<EditorView::Gesture> EditorView::gestureAt(QPointF at) const {
  auto editable = std::dynamic_pointer_cast<EditableTextBuffer>(buffer_.lock());
  if (!editController_ || !editable) return std::nullopt;
  Gesture gesture;
  gesture.at = at;
  gesture.column = columnAt(at.x());
  gesture.buffer = editable;
  // While the document is counted anew its lines are not all known: the point is read as the
  // view shows it now, once they are.
  gesture.tester = std::make_shared<const EditorHitTester>(hitTester(*editable));
  // Finds the offsets at once if the lines are known; otherwise the queue's notice of the finished
  // count calls it again.
  gesture.place();
  return gesture;
}

// Carries out a mouse step in its turn. A press sets the granularity and the anchor that later
// drags work from, so the steps must come in the order they were made.
void EditorView::applyGesture(const Gesture& gesture) {
  std::shared_ptr<EditableTextBuffer> editable = editableBuffer();
  // Dealt with before the checks, so that a block selection ends even if the document is not
  // available.
  if (gesture.step == Gesture::Step::release) return blockAnchor_.reset();
  if (!editable || !gesture.offset) return;
  std::shared_ptr<EditController> controller = editController_;
  const int64_t n = editable->byteCount();
  // Edits applied before this step may have shortened the document.
  const int64_t offset = std::clamp<int64_t>(*gesture.offset, 0, n);
  const int64_t line = editable->position(std::clamp<int64_t>(gesture.lineStart, 0, n)).line;
  switch (gesture.step) {
    case Gesture::Step::press:
      wrapDesiredColumn_.reset();
      if (gesture.block) {
        // A block selection begins: one caret here, one more per line the drag covers.
        blockAnchor_ = BlockAnchor{line, gesture.column};
        return applyBlockSelection(line, gesture.column);
      }
      blockAnchor_.reset();
      switch (gesture.clicks) {
        case 2:
          selectGranularity_ = SelectGranularity::word;
          // The word's range is kept as the anchor, so a drag back across it does not lose it.
          selectAnchorRange_ = controller->selectWord(offset);
          break;
        case 3:
          selectGranularity_ = SelectGranularity::line;
          selectAnchorRange_ = controller->selectLine(offset);
          break;
        default:
          selectGranularity_ = SelectGranularity::character;
          selectAnchorRange_.reset();
          controller->clearDesiredColumn();
          controller->setSelections({Selection::caret(offset)});
          break;
      }
      return;
    case Gesture::Step::drag: {
      // Once begun as a block the gesture stays one until the release, whether or not Alt is still
      // held.
      if (blockAnchor_) return applyBlockSelection(line, gesture.column);
      const Selection primary = controller->carets().primary;
      if (selectGranularity_ == SelectGranularity::character || !selectAnchorRange_) {
        controller->clearDesiredColumn();
        controller->moveSelection({primary.anchor, offset});
      } else if (selectGranularity_ == SelectGranularity::word) {
        controller->extendWordSelection(*selectAnchorRange_, offset);
      } else {
        // Whole lines either way, the line first clicked always among them.
        controller->clearDesiredColumn();
        const ByteRange first = *selectAnchorRange_;
        const ByteRange shown = editable->displayByteRange(editable->position(offset).line);
        // With the first line at 10 to 20, a drag down to the line at 30 to 40 selects from 10 to
        // 40. A drag up to the line at 0 to 10 puts the anchor at 20 and the head at 0, so the
        // first line stays selected.
        controller->moveSelection(shown.lower >= first.lower
                                      ? Selection{first.lower, std::max(first.upper, shown.upper)}
                                      : Selection{first.upper, shown.lower});
      }
      return;
    }
    case Gesture::Step::menu: {
      // A right click inside a selection keeps it for the menu's items.
      const std::vector<Selection> all = controller->carets().all();
      const bool inside = std::any_of(all.begin(), all.end(), [&](const Selection& s) {
        // The end of a selection is outside it, and a bare caret counts only if the click is
        // exactly on it.
        return s.isCaret() ? offset == s.head : s.lower() <= offset && offset < s.upper();
      });
      if (inside) return;
      controller->clearDesiredColumn();
      controller->setSelections({Selection::caret(offset)});
      return;
    }
    case Gesture::Step::release: return;
  }
}

void EditorView::applyBlockSelection(int64_t line, int64_t column) {
  std::shared_ptr<EditableTextBuffer> editable = editableBuffer();
  if (!editable || !blockAnchor_) return;
  const int64_t first = std::min(blockAnchor_->line, line);
  const int64_t last = std::max(blockAnchor_->line, line);
  const EditorHitTester tester = hitTester(*editable);
  std::vector<Selection> selections;
  selections.reserve(size_t(last - first + 1));
  for (int64_t l = first; l <= last; ++l) {
    // A line shorter than a column gets its end, before any terminator.
    const MeasuredLine bytes = tester.lineBytes(l);
    selections.push_back({tester.noWrapOffset(l, blockAnchor_->column, bytes), tester.noWrapOffset(l, column, bytes)});
  }
  editController_->setSelections(std::move(selections));
}

// Takes down the geometry as it is now, so a tester kept by a waiting gesture still reads the
// point by what was on screen. A value added to the view's geometry has to be passed on here too,
// or clicks would miss what is drawn.
EditorHitTester EditorView::hitTester(const EditableTextBuffer& buffer) const {
  EditorHitTester tester(buffer);
  tester.layout = currentWrapLayout();
  tester.isWrapEnabled = isWrapEnabled_;
  tester.gutterWidth = gutterWidth();
  tester.xOffset = scroll_->model.xOffset;
  tester.topPosition = scroll_->model.topPosition;
  tester.foldMap = canvas_->foldMap;
  tester.anchor = wrapAnchor_;
  tester.lineHeight = Theme::lineHeight();
  tester.charWidth = Theme::charWidth();
  return tester;
}

// With gutter and padding taking 44 and cells 8 wide, x 100 is column 7 and x 105 is 7.6, thus 8.
// Points left of the text give 0.
int64_t EditorView::columnAt(double x) const {
  const double cells = (x - gutterWidth() - CanvasTextView::leftPadding + scroll_->model.xOffset) / Theme::charWidth();
  // Halves away from zero: a click on a cell's right half lands after its character.
  return std::max<int64_t>(EditorGeometry::truncated(std::round(cells)), 0);
}

// Reached for the wheel outside the canvas; over it eventFilter calls wheelScrolled.
void EditorView::wheelEvent(QWheelEvent* event) {
  wheelScrolled(*event);
  event->accept();
}

void EditorView::wheelScrolled(QWheelEvent& event) {
  const QPoint pixels = event.pixelDelta();
  double rows;
  double dx;
  if (!pixels.isNull()) {
    // Trackpads report points: scroll by exactly as much, fractions of a row included.
    rows = double(pixels.y()) / Theme::lineHeight();
    dx = double(pixels.x());
  } else {
    const double lines = double(QApplication::wheelScrollLines());
    // Qt reports 120 for one notch of a common wheel, so with 3 lines per notch one notch is 3
    // rows.
    rows = double(event.angleDelta().y()) / 120.0 * lines;
    dx = double(event.angleDelta().x()) / 120.0 * lines * Theme::charWidth();
  }
  // A positive delta means towards the top of the document, while rows count downwards, hence the
  // minus.
  withScrollState([&](EditorScrollState& state) { state.scrollRows(-rows); });
  scroll_->model.setXOffset(scroll_->model.xOffset - dx);
  refresh();
  userMovedView();
  event.accept();
}

// With nothing waiting the view is already where it should be. Otherwise the new place is queued,
// to be restored after the input before it has been applied.
void EditorView::userMovedView() {
  if (input_->waits()) input_->push(std::make_unique<ViewPlaceInput>(this));
}

void EditorView::contextMenuRequested(QContextMenuEvent& event) {
  if (!commandRegistry) return;
  std::optional<Gesture> gesture = gestureAt(event.pos());
  if (!gesture) return;
  gesture->step = Gesture::Step::menu;
  // The caret goes under the pointer in its turn; the menu shows now, and its items take theirs.
  input_->push(std::make_unique<GestureInput>(this, std::move(*gesture)));
  if (!makeContextMenu) return;
  if (QMenu* menu = makeContextMenu(*this)) {
    // popup returns while the menu is still open, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event.globalPos());
  }
}

}  // namespace quarn
