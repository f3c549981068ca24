#pragma once
// The view a document window shows its text in: the canvas, the minimap strip and the scrollers,
// kept in step with the document. It holds the document weakly, makes the document's
// EditController once the buffer is editable and fully indexed (a read-only viewer until then,
// whose navigation keys scroll), turns keys and mouse gestures into edits, selections and
// scrolling, keeps the caret in view and serves the find bar as its search target.
//
// It never walks the document: it reads counts and converts single positions, so binding, index
// reports and refreshes cost the same for 10 GB as for 10 KB. It tells its owner what happened
// only through the on… callbacks and observes no notification itself. Main thread only.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands/CommandRegistry.h"
#include "Commands/Keymap.h"
#include "Editing/CaretBlinker.h"
#include "Editing/EditController.h"
#include "Editing/EditingPreferences.h"
#include "Editing/InputQueue.h"
#include "Model/TextBuffer.h"
#include "Rendering/EditorHitTester.h"
#include "Rendering/EditorScrolling.h"
#include "Rendering/FoldStateController.h"
#include "Rendering/MinimapModel.h"
#include "Rendering/MinimapOverlayScheduler.h"
#include "Rendering/MinimapPreferences.h"
#include "Rendering/WrapAnchor.h"
#include "Search/SearchTarget.h"
#include "platform/WindowPrompter.h"

class QMenu;

namespace quarn {

class CanvasTextView;
class MinimapView;
class ScrollHost;

class EditorView : public QWidget {
  Q_OBJECT

 public:
  // The minimap strip at the right edge, while the minimap is on.
  static constexpr int kMinimapWidth = int(MinimapModel::kWidth);
  static constexpr const char* kDefaultOutlineGlyphs = "▸•◦‣·";
  static constexpr const char* kFindCloseCommand = "find.close";

  // The unit a drag extends the selection by, set by the click that began it.
  enum class SelectGranularity { character, word, line };

  // The edit menu's items the view answers for.
  enum class MenuAction { undo, redo, cut, copy, paste, selectAll, other };
  struct MenuItemState {
    bool enabled = false;
    // The item's title: "Undo Typing", plain "Undo" without a name; empty for items whose title
    // the view does not set.
    std::string title;
    friend bool operator==(const MenuItemState&, const MenuItemState&) = default;
  };

  explicit EditorView(QWidget* parent = nullptr);
  ~EditorView() override;

  CanvasTextView& canvas() const { return *canvas_; }
  ScrollHost& scroll() const { return *scroll_; }
  MinimapView& minimap() const { return *minimap_; }

  // MARK: The document

  // Binds the view to the document (none unbinds): scroll, wrap anchor, folds, controller and
  // caret start afresh; the controller is made at once when the buffer is ready for editing.
  void setBuffer(std::shared_ptr<TextBuffer> buffer);
  std::shared_ptr<TextBuffer> buffer() const { return buffer_.lock(); }
  // On the main thread at every report of the buffer's line index.
  void indexDidProgress(int64_t lineCount);
  // The document is about to be counted anew with the lines it has now (a save opens it again on
  // the file written): until the count is complete the view keeps its lines, and with them its
  // top line and caret, instead of falling back to the lines counted so far. Lines not counted yet
  // show empty.
  void keepLinesWhileRecounted();
  // Present only while the buffer is editable and was fully indexed when it was made.
  const std::shared_ptr<EditController>& editController() const { return editController_; }

  // MARK: Display state

  bool isWrapEnabled() const { return isWrapEnabled_; }
  // Keeps the top line across the switch.
  void setWrapEnabled(bool enabled);
  const WrapAnchor& wrapAnchor() const { return wrapAnchor_; }
  // Rebuilds the canvas's fold map from foldState and redraws; fold commands change foldState and
  // then call it.
  void applyFolds();
  // Copies scroll state, selections and carets into the canvas, minimap and scrollers, assigning
  // only what changed, and reports a new top line.
  void refresh();
  void rebuildMinimap();
  void refreshMinimapOverlays();
  // Whether the minimap preference is on.
  bool isMinimapEnabled() const;

  // MARK: Scrolling

  // Shows the logical line at the top, unfolding it first if a collapsed fold hides it.
  void goToLine(int64_t line);
  // Scrolls the primary caret into view without margins.
  void revealCaret();
  // When the caret is not on screen, puts it at the start of the first line shown below the pinned
  // rows, so that typing edits what the user reads (a lens switch kept the reading position and the caret stayed
  // behind). Without an edit controller yet, the caret goes there when the controller comes.
  void bringCaretToFirstShownLine();
  // The rows pinned over the top may be others now (the document's structure was parsed after the
  // caret was placed): a caret placed on the first line shown and not moved since, under a view
  // not scrolled since, goes below them, in its turn after what the user did that waits.
  void pinnedRowsChanged();
  void scrollWrapToEnd();
  void applyViewerScroll(const ViewerScrollIntent& intent);
  // The logical line at the top of the unwrapped view.
  int64_t currentTopLine() const;
  // The logical lines that fit in the view from the top line.
  LineRange currentVisibleLineRange() const;
  // The lines the primary selection covers; none for an empty one or without a controller.
  std::optional<LineRange> selectionLineRange() const;

  // MARK: Edit actions (keys, menus)

  void undo();
  void redo();
  // Each takes its turn; what the user does after it waits until the copy has landed, so a paste
  // after it takes what it copied.
  void cut();
  void copy();
  void paste();
  void selectAll();
  // Copies the selections (and for a cut deletes them once copied), reading the document off the
  // interface thread; calls `settled` once that has landed or come to nothing. Set by the window;
  // without it the view copies at once.
  std::function<void(bool cut, std::function<void()> settled)> copySelections;
  // Before a menu shows: whether the item is enabled and, for Undo and Redo, its title.
  MenuItemState menuItemState(MenuAction action) const;

  // MARK: Search target (the find bar's session drives it through searchTarget())

  std::shared_ptr<SearchTarget> searchTarget() const;
  // A reader over a snapshot of the document as it is now; none without an editable buffer. The
  // same reader is handed out until the document changes.
  std::shared_ptr<DocumentByteReader> searchReader() const;
  std::optional<ByteRange> searchCurrentMatch() const { return searchCurrentMatch_; }
  void setSearchHighlights(const std::vector<Match>& matches, std::optional<ByteRange> current);
  void selectSearchMatch(ByteRange range);
  void clearSearchHighlights();
  void setVisibleMatchProvider(SearchTarget::VisibleMatchProvider provider);

  // MARK: Set by the owner (a window's editor is configured only by its text lens binding)

  std::shared_ptr<MinimapPreferences> viewPreferences;
  std::shared_ptr<const EditingPreferences> editingPreferences = std::make_shared<StaticEditingPreferences>(4, false);
  std::shared_ptr<const CommandRegistry> commandRegistry;
  std::shared_ptr<const Keymap> commandKeymap;
  // Where the clipboard's size alert is shown.
  std::weak_ptr<WindowPrompter> windowPrompter;
  bool outlineModeEnabled = false;
  int64_t outlineUnit = 4;
  const std::string& outlineGlyphs() const { return outlineGlyphs_; }
  void setOutlineGlyphs(std::string glyphs);
  // Builds the context menu of the text; the window installs the editor's. Without it a right
  // click in the text only places the caret.
  std::function<QMenu*(EditorView& target)> makeContextMenu;
  FoldStateController foldState;
  const std::shared_ptr<MinimapOverlayScheduler> overlayScheduler;
  // The header rows the canvas pins over the text while the logical line is at the top (its
  // sticky lines): the caret is kept below them. None pins nothing.
  std::function<int64_t(int64_t topLine)> pinnedRows;

  // MARK: Told to the owner

  std::function<void(int64_t line)> onTopLineChanged;
  std::function<void()> onCaretMoved;
  std::function<void()> onContentEdited;
  std::function<void(const std::shared_ptr<EditController>&)> onEditControllerReady;
  std::function<void(bool)> onWrapGiantLineVisibleChanged;
  // End or Ctrl+End was pressed before the last line was known (true), and the view has gone
  // there or given the request up (false).
  std::function<void(bool going)> onGoingToEndChanged;
  bool isGoingToEnd() const { return pendingEnd_.has_value(); }
  // A key meant as an edit arrived while the document still waits for its index and takes no
  // edits yet; told once per document.
  std::function<void()> onEditWaitsForIndex;
  // A later request for another place gives a waiting End up.
  void forgetEndRequest();

  // MARK: The document's one door

  // Whether the document takes no edits only for a moment: a save writes it, opens it again, or
  // counts anew the lines of the file written. What the user does meanwhile (keys meant for the
  // text, presses and drags in it, and every action passed through the door) then waits in the
  // input queue, and is applied in the order done once it takes edits again; a key that would
  // change a document refusing edits for good (locked, read-only) sounds the beep. Set by the
  // owner; without it nothing waits.
  std::function<bool()> editsPausedBriefly;
  // Every change of the document's text or caret from outside the view goes through here: a
  // command, a menu item, a panel's insert, a reload, a click on a header row (InputQueue). The
  // queue outlives documents; what waited for one document is given up when another comes.
  InputQueue& input() const { return *input_; }

  // MARK: State read by tests and the window

  const CaretBlinker& caretBlinker() const { return caretBlinker_; }
  SelectGranularity selectGranularity() const { return selectGranularity_; }
  int64_t lastReportedTopLine() const { return lastReportedTopLine_; }
  // The canvas's width less the gutter: what a soft-wrapped row may fill.
  WrapLayout currentWrapLayout() const;
  double gutterWidth() const;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  class Target;

  // MARK: Binding and change notices
  void engageCaretIfEditable();
  void editorDidChange(bool contentChanged);
  void updateModelViewport();
  void widestVisibleLineChanged(double width);
  void layoutParts();
  // applyFolds without the refresh.
  void rebuildFoldMap();
  // The buffer when it is editable and fully indexed and a controller exists.
  std::shared_ptr<EditableTextBuffer> editableBuffer() const;

  // MARK: Keys
  // What a key asks of the text, with the text it brings (typed, or pasted from the clipboard).
  struct HeldKey;
  bool claimsShortcut(QKeyEvent& event) const;
  void applyKey(const HeldKey& key);
  bool editsArePaused() const;
  // The system's beep, through the window's prompter when it has one.
  void beep();
  bool handleViewerKey(QKeyEvent& event);
  // Tells onEditWaitsForIndex when the key would have edited a document still being indexed.
  void noteEditWaitingForIndex(const QKeyEvent& event);
  void insertTyped(const std::string& text);
  void pasteText(const std::string& text);
  void insertNewline();
  void insertLineBreak();
  void insertTab();
  void insertBacktab();
  void cancelOperation();
  void moveByVisualRow(int64_t direction, bool extend);
  void moveByPage(int64_t direction, bool extend);
  void moveToLineEdge(bool end, bool extend);
  void moveToDocumentEdge(bool end, bool extend);
  void moveByWord(int direction, bool extend);
  // Puts the primary head at the offset: a caret (extra carets dropped) or, extending, the
  // anchor kept.
  void placeHead(int64_t offset, bool extend);
  // The offset of a byte column on another line, the column first clamped to that line's content,
  // so it never lands between a carriage return and its line feed.
  int64_t offsetOnLine(int64_t line, int64_t column) const;

  // MARK: Mouse
  // A press, drag or release of the mouse in the text, or the right click that opens its menu.
  struct Gesture;
  void mousePressed(QMouseEvent& event);
  void mouseDragged(QMouseEvent& event);
  void mouseReleased();
  // Where the pointer is, in the document as the view shows it now; told once the document is
  // counted when it is being counted anew.
  std::optional<Gesture> gestureAt(QPointF at) const;
  void applyGesture(const Gesture& gesture);
  void wheelScrolled(QWheelEvent& event);
  void contextMenuRequested(QContextMenuEvent& event);
  int clickCount(const QMouseEvent& event);
  // Built for one event from the view's state.
  EditorHitTester hitTester(const EditableTextBuffer& buffer) const;
  // The display column under x, unwrapped, before it becomes a byte.
  int64_t columnAt(double x) const;
  void applyBlockSelection(int64_t line, int64_t column);

  // MARK: Scrolling
  EditorScrollState scrollState(const WrapRowCounter* rows);
  void withScrollState(const std::function<void(EditorScrollState&)>& act);
  bool wrappedScrollerMoved(ScrollerPart part, double value, double page);
  void revealCaretWrapped();
  // The header rows pinned over the text while the visible row is at the top.
  EditorScrolling::PinnedRows pinnedRowsByRow() const;
  // The x offset that shows the caret's cell, unwrapped or on a line too long to wrap.
  void revealCaretSideways(const EditableTextBuffer& buffer, TextPosition position);
  // The display column of a position, as the canvas draws it.
  int64_t caretColumn(const EditableTextBuffer& buffer, TextPosition position) const;

  // Going to the end of a document still being indexed: the view goes as far as is known, and
  // goes on to the end once the index has finished, unless it was moved meanwhile.
  struct PendingEnd {
    bool movesCaret = false;
    double top = 0;
    WrapAnchor anchor;
  };
  void rememberEndRequest(bool movesCaret);
  void finishEndRequest();
  std::optional<PendingEnd> pendingEnd_;
  bool toldEditWaits_ = false;

  // MARK: Input that waits
  class KeyInput;
  class GestureInput;
  class ViewPlaceInput;
  // The user moved the view (the wheel, the scrollers, the minimap) while what they did before
  // waits: once that is in, with its carets revealed, the view goes back where they moved it.
  void userMovedView();
  // What a cut or copy waiting in the queue puts on the clipboard, for a paste queued behind it.
  struct ClipboardTurn;
  // Pushes the key (a paste, a cut or a copy with what they need of the clipboard's turns).
  void pushKey(HeldKey key);
  // The document takes the edits that wait now.
  bool takesPendingInput() const;
  void cutOrCopy(bool cut, const std::shared_ptr<ClipboardTurn>& turn, std::function<void()> settled);
  const std::shared_ptr<InputQueue> input_;
  // The latest cut or copy pushed while input waited.
  std::shared_ptr<ClipboardTurn> latestClipboardTurn_;
  // bringCaretToFirstShownLine before the document took edits.
  bool caretToFirstShownLine_ = false;
  // Where placeCaretOnFirstShownLine last left the caret, and the view's top then.
  struct PlacedCaret {
    int64_t head = 0;
    double top = 0;
  };
  std::optional<PlacedCaret> placedOnFirstShown_;
  // The caret placed so, unmoved, under the view unscrolled.
  bool caretStillPlacedOnFirstShown() const;
  // The lines kept while the document is counted anew.
  std::optional<int64_t> recountedLines_;
  // The lines the view scrolls over: the document's, or those kept while it is counted anew.
  int64_t shownLineCount(const TextBuffer& buffer) const;
  void placeCaretOnFirstShownLine();

  CanvasTextView* canvas_;
  MinimapView* minimap_;
  ScrollHost* scroll_;
  bool isWrapEnabled_ = false;
  WrapAnchor wrapAnchor_;
  std::string outlineGlyphs_ = kDefaultOutlineGlyphs;
  std::weak_ptr<TextBuffer> buffer_;
  std::shared_ptr<EditController> editController_;
  CaretBlinker caretBlinker_;
  std::optional<ByteRange> searchCurrentMatch_;
  int64_t lastReportedTopLine_ = -1;
  std::shared_ptr<Target> target_;

  // The snapshot handed to searches, kept while the document is unchanged.
  struct ReaderCache {
    const TextBuffer* buffer = nullptr;
    const EditController* controller = nullptr;
    int64_t revision = -1;
    int64_t byteCount = -1;
    std::shared_ptr<DocumentByteReader> reader;
  };
  mutable ReaderCache readerCache_;

  // The gesture in progress.
  struct BlockAnchor {
    int64_t line = 0;
    int64_t column = 0;
  };
  std::optional<BlockAnchor> blockAnchor_;
  SelectGranularity selectGranularity_ = SelectGranularity::character;
  std::optional<ByteRange> selectAnchorRange_;
  std::optional<int64_t> wrapDesiredColumn_;
  struct LastPress {
    quint64 timestamp = 0;
    QPointF at;
    int count = 0;
  };
  std::optional<LastPress> lastPress_;
};

}  // namespace quarn
