#include "ui/Rendering/EditorView.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Commands/CommandRegistry.h"
#include "Commands/Keymap.h"
#include "Model/ReadOnlyTextBuffer.h"
#include "Search/LocalDocumentSearch.h"
#include "Search/SearchSession.h"
#include "platform/Dispatch.h"
#include "support/CommandSupport.h"
#include "support/Gate.h"
#include "support/ScriptedPrompter.h"
#include "support/TestProviders.h"
#include "ui/Rendering/CanvasTestSupport.h"
#include "ui/Rendering/MinimapView.h"
#include "ui/Rendering/ScrollHost.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// A key press, or typed text when `typed` is set.
struct Press {
  Qt::Key key = Qt::Key_unknown;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  const char* typed = nullptr;
};
Press typed(const char* text) { return {Qt::Key_unknown, Qt::NoModifier, text}; }
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kAltShift = Qt::AltModifier | Qt::ShiftModifier;

std::string numberedLines(int count, const char* ending = "\n") {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + ending;
  return text;
}

class EditorViewTest : public CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    view = std::make_unique<EditorView>();
    view->resize(800, 400);
    view->show();
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->setFocus();
    setRows(20.625);
  }
  void TearDown() override {
    view.reset();
    CanvasTest::TearDown();
  }

  // Resizes the view so that its canvas shows that many rows.
  void setRows(double rows) {
    const int extra = view->height() - view->canvas().height();
    view->resize(800, int(rows * kLineHeight) + extra);
    ASSERT_EQ(view->canvas().height(), int(rows * kLineHeight));
  }

  std::shared_ptr<PieceTableBuffer> bind(const std::string& content) {
    auto buffer = open(content, "document" + std::to_string(++opened) + ".txt");
    view->setBuffer(buffer);
    return buffer;
  }

  void press(const Press& p) {
    if (p.typed) {
      QTest::keyClicks(view.get(), p.typed);
    } else {
      QTest::keyClick(view.get(), p.key, p.modifiers);
    }
  }
  void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { press(Press{key, modifiers}); }

  EditController& controller() { return *view->editController(); }
  Selection primary() { return controller().carets().primary; }
  std::string undoTitle() { return view->menuItemState(EditorView::MenuAction::undo).title; }

  // Canvas points of a display column and a line, unscrolled, in a document of `lines` lines.
  QPointF cell(int64_t line, double column, int64_t lines) {
    return {columnX(0, lines) + kCharWidth * column, (double(line) + 0.5) * kLineHeight};
  }
  void mouse(QEvent::Type type, QPointF at, quint64 time, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, view->canvas().mapToGlobal(at), button, buttons, modifiers);
    event.setTimestamp(time);
    QApplication::sendEvent(&view->canvas(), &event);
  }
  // A press and release at the time; presses close together in time and place count up.
  void click(QPointF at, quint64 time, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    mouse(QEvent::MouseButtonPress, at, time, modifiers);
    mouse(QEvent::MouseButtonRelease, at, time + 1, modifiers);
  }
  // A time far enough from the last press that the next one counts as a single click.
  quint64 later() { return clock += 10'000; }

  std::unique_ptr<EditorView> view;
  int opened = 0;
  quint64 clock = 1'000'000;
};

}  // namespace

// MARK: Binding

TEST_F(EditorViewTest, ANewViewIsUnboundAndItsFirstRefreshReportsTheTop) {
  EditorView fresh;
  EXPECT_FALSE(fresh.buffer());
  EXPECT_FALSE(fresh.isWrapEnabled());
  EXPECT_FALSE(fresh.isMinimapEnabled());
  EXPECT_EQ(fresh.outlineUnit, 4);
  EXPECT_EQ(fresh.outlineGlyphs(), "▸•◦‣·");
  std::vector<int64_t> reported;
  fresh.onTopLineChanged = [&](int64_t line) { reported.push_back(line); };
  fresh.refresh();
  fresh.refresh();
  EXPECT_EQ(reported, std::vector<int64_t>{0});

  // Unbound, keys and clicks change nothing and every menu item is off.
  QTest::keyClick(&fresh, Qt::Key_Down);
  EXPECT_EQ(fresh.scroll().model.topPosition, 0);
  EXPECT_EQ(fresh.menuItemState(EditorView::MenuAction::undo), (EditorView::MenuItemState{false, "Undo"}));
  EXPECT_FALSE(fresh.menuItemState(EditorView::MenuAction::selectAll).enabled);
}

TEST_F(EditorViewTest, ABufferStillIndexingScrollsAndGetsItsControllerAtTheReportThatFindsItIndexed) {
  std::string content = numberedLines(3000);
  Gate gate;
  // The index stops at byte 8,192 until the test lets it go; the rows at the top read below it.
  auto provider = std::make_shared<ScriptedProvider>(Bytes(content.begin(), content.end()), [&](UByteRange r, Bytes b) {
    if (r.lower >= 8192) gate.pass();
    return b;
  });
  auto scheduler = std::make_shared<ManualScheduler>();
  auto buffer = std::make_shared<PieceTableBuffer>(provider, 1024, scheduler);
  buffer->setOnIndexProgress([&](const LineIndex::Progress& progress) { view->indexDidProgress(progress.lineCount); });
  int ready = 0;
  view->onEditControllerReady = [&](const std::shared_ptr<EditController>&) { ++ready; };
  view->setBuffer(buffer);
  gate.waitUntilEntered();

  // A viewer while indexing: rows show and keys scroll, but nothing edits or selects. The chunks
  // below the gate are scanned on other threads and their report may still be on its way when the
  // gate is reached; the view learns the lines from that report alone.
  for (int i = 0; i < 60'000 && view->scroll().model.lineCount <= 100; ++i) {
    scheduler->runAll();
    if (view->scroll().model.lineCount <= 100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(view->editController());
  EXPECT_GT(view->scroll().model.lineCount, 100);
  press(Qt::Key_Down);
  press(Qt::Key_Down);
  EXPECT_EQ(view->scroll().model.topPosition, 2);
  press(typed("x"));
  click(cell(3, 2, 3000), later());
  EXPECT_FALSE(view->editController());
  EXPECT_EQ(buffer->lineText(0), "line 0");

  gate.open();
  for (int i = 0; i < 60'000 && !buffer->isFullyIndexed(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(buffer->isFullyIndexed());
  // Indexed, but no report has said so yet: events still do not make a controller.
  press(Qt::Key_Down);
  EXPECT_FALSE(view->editController());
  EXPECT_FALSE(view->caretBlinker().isVisible());

  scheduler->runAll();
  ASSERT_TRUE(view->editController());
  EXPECT_EQ(ready, 1);
  EXPECT_TRUE(view->caretBlinker().isVisible());
  EXPECT_EQ(view->scroll().model.lineCount, 3001);
  EXPECT_EQ(view->scroll().model.topPosition, 3);

  // Later reports keep the controller.
  std::shared_ptr<EditController> made = view->editController();
  buffer->setOnIndexProgress([&](const LineIndex::Progress& progress) { view->indexDidProgress(progress.lineCount); });
  scheduler->runAll();
  EXPECT_EQ(view->editController(), made);
  EXPECT_EQ(ready, 1);
}

TEST_F(EditorViewTest, GoingToTheEndWhileIndexingFinishesWhenTheLastLineIsKnown) {
  struct Case {
    const char* what;
    std::vector<Press> keys;  // pressed while the index is held back
    bool wrap;
    bool going;          // what the view says while the index is held back
    int64_t caretAtEnd;  // 1: the caret ends at the document's end; 0: at its start
    double top;          // once indexed; -1 for the last line at the bottom
  };
  const std::string content = numberedLines(3000);
  const int64_t lines = 3001;
  const Case cases[] = {
      {"Ctrl+End puts the caret at the end", {{Qt::Key_End, kCtrl}}, false, true, 1, -1},
      {"End scrolls to the end", {{Qt::Key_End}}, false, true, 0, double(lines - 1)},
      {"End with soft wrap", {{Qt::Key_End}}, true, true, 0, double(lines - 1)},
      {"moving after End gives the request up", {{Qt::Key_End}, {Qt::Key_PageUp}}, false, false, 0, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Gate gate;
    // The index stops at byte 8,192 until the gate opens.
    auto provider = std::make_shared<ScriptedProvider>(Bytes(content.begin(), content.end()), [&](UByteRange r, Bytes b) {
      if (r.lower >= 8192) gate.pass();
      return b;
    });
    auto scheduler = std::make_shared<ManualScheduler>();
    auto buffer = std::make_shared<PieceTableBuffer>(provider, 1024, scheduler);
    buffer->setOnIndexProgress([&](const LineIndex::Progress& progress) { view->indexDidProgress(progress.lineCount); });
    std::vector<bool> said;
    view->onGoingToEndChanged = [&](bool going) { said.push_back(going); };
    view->setBuffer(buffer);
    view->setWrapEnabled(c.wrap);
    gate.waitUntilEntered();
    scheduler->runAll();
    const int64_t frontier = view->scroll().model.lineCount;
    ASSERT_LT(frontier, lines);
    for (const Press& key : c.keys) press(key);
    EXPECT_EQ(view->isGoingToEnd(), c.going);
    const double heldTop = view->scroll().model.topPosition;

    gate.open();
    for (int i = 0; i < 60'000 && !buffer->isFullyIndexed(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    scheduler->runAll();
    ASSERT_TRUE(view->editController());
    EXPECT_FALSE(view->isGoingToEnd());
    EXPECT_EQ(said, (std::vector<bool>{true, false})) << "said once each way";
    EXPECT_EQ(primary().head, c.caretAtEnd ? buffer->byteCount() : 0);
    const double top = view->scroll().model.topPosition;
    if (c.top == -1) {
      EXPECT_DOUBLE_EQ(top, double(lines - 1) - (view->scroll().model.visibleLineCount - 1)) << "the last line at the bottom";
    } else if (c.top == -2) {
      EXPECT_DOUBLE_EQ(top, heldTop) << "where the user moved it";
    } else {
      EXPECT_DOUBLE_EQ(top, c.top);
    }
    if (c.wrap) {
      EXPECT_EQ(view->wrapAnchor().line, lines - 1);
      view->setWrapEnabled(false);
    }
    view->setBuffer(nullptr);
  }
}

TEST_F(EditorViewTest, BindingStartsTheNewDocumentAtTheTopWithoutFoldsOrTheOldController) {
  auto first = bind(numberedLines(2000));
  view->goToLine(500);
  view->foldState.setFoldableRegions(std::vector<Fold>{{600, 700}});
  view->foldState.toggle(600);
  view->applyFolds();
  ASSERT_TRUE(view->canvas().foldMap);
  std::shared_ptr<EditController> old = view->editController();
  int moved = 0;
  view->onCaretMoved = [&] { ++moved; };

  auto second = bind(numberedLines(30));
  EXPECT_EQ(view->scroll().model.topPosition, 0);
  EXPECT_EQ(view->scroll().model.lineCount, 31);
  EXPECT_FALSE(view->canvas().foldMap);
  EXPECT_TRUE(view->foldState.collapsed().empty());
  ASSERT_TRUE(view->editController());
  EXPECT_NE(view->editController(), old);
  // The dropped controller's changes no longer reach the view.
  old->insertText("x", true, EditActionName::kTyping);
  EXPECT_EQ(moved, 0);

  // A viewer's buffer released while bound leaves the view acting unbound.
  auto readOnly = std::make_shared<ReadOnlyTextBuffer>(std::make_shared<LocalFileProvider>(files / "document2.txt"),
                                                       1 << 20, std::make_shared<MainQueueScheduler>());
  view->setBuffer(readOnly);
  EXPECT_FALSE(view->editController());
  readOnly.reset();
  press(Qt::Key_Down);
  view->refresh();
  EXPECT_FALSE(view->buffer());
  EXPECT_EQ(view->scroll().model.topPosition, 0);
}

// MARK: Change notices

TEST_F(EditorViewTest, ANewLineClearsTheFoldsAndTypingWithinALineKeepsThem) {
  bind(numberedLines(100));
  std::vector<std::string> order;
  auto highlights = std::make_shared<ListedHighlights>();
  view->canvas().highlightProvider = highlights;
  view->onContentEdited = [&] { order.push_back("content"); };
  view->onCaretMoved = [&] { order.push_back("caret"); };
  view->foldState.setFoldableRegions(std::vector<Fold>{{9, 19}});
  view->foldState.toggle(9);
  view->applyFolds();
  EXPECT_EQ(view->scroll().model.lineCount, 91);

  controller().select({2, 2});
  order.clear();
  press(typed("ab"));
  EXPECT_EQ(order, (std::vector<std::string>{"content", "caret", "content", "caret"}));
  ASSERT_TRUE(view->canvas().foldMap);
  EXPECT_EQ(view->foldState.collapsed().size(), 1u);
  EXPECT_EQ(view->scroll().model.lineCount, 91);

  press(Qt::Key_Return);
  EXPECT_FALSE(view->canvas().foldMap);
  EXPECT_TRUE(view->foldState.collapsed().empty());
  EXPECT_TRUE(view->foldState.foldableByHeader().empty());
  EXPECT_EQ(view->scroll().model.lineCount, 102);
}

TEST_F(EditorViewTest, TheTopLineIsReportedOnceAndKeptAcrossSoftWrap) {
  bind(numberedLines(200));
  std::vector<int64_t> reported;
  view->onTopLineChanged = [&](int64_t line) { reported.push_back(line); };
  view->scroll().model.setTopPosition(3.75);
  view->refresh();
  view->refresh();
  EXPECT_EQ(reported, std::vector<int64_t>{3});

  // With lines 10 to 19 folded and line 30 at the top, soft wrap on and off keeps line 30.
  view->foldState.setFoldableRegions(std::vector<Fold>{{9, 19}});
  view->foldState.toggle(9);
  view->applyFolds();
  view->goToLine(30);
  EXPECT_EQ(view->scroll().model.topPosition, 20);
  EXPECT_EQ(view->currentTopLine(), 30);
  reported.clear();
  view->setWrapEnabled(true);
  EXPECT_EQ(view->wrapAnchor(), (WrapAnchor{30, 0, 0}));
  EXPECT_FALSE(view->canvas().foldMap);
  EXPECT_EQ(view->currentTopLine(), 30);
  view->setWrapEnabled(false);
  ASSERT_TRUE(view->canvas().foldMap);
  EXPECT_EQ(view->currentTopLine(), 30);
  EXPECT_EQ(view->scroll().model.topPosition, 20);
  // The top row number moved with the folds, the line never did.
  EXPECT_EQ(reported, (std::vector<int64_t>{30, 20}));
}

TEST_F(EditorViewTest, QueriesOfLinesAndTheMinimapStrip) {
  bind(numberedLines(100));
  view->goToLine(95);
  EXPECT_EQ(view->currentVisibleLineRange(), (LineRange{95, 101}));
  controller().select({7 * 2, 7 * 5});  // the start of line 2 to the start of line 5
  EXPECT_EQ(view->selectionLineRange(), (LineRange{2, 5}));
  controller().select({14, 14});
  EXPECT_EQ(view->selectionLineRange(), std::nullopt);

  // The minimap takes its 64 points only while it is on.
  const int wide = view->canvas().width();
  view->viewPreferences->setMinimapEnabled(true);
  view->resize(view->width(), view->height() + 1);
  EXPECT_EQ(view->canvas().width(), wide - EditorView::kMinimapWidth);
  view->viewPreferences->setMinimapEnabled(false);
  view->resize(view->width(), view->height() - 1);
  EXPECT_EQ(view->canvas().width(), wide);
}

// MARK: Keys

TEST_F(EditorViewTest, KeysEditMoveAndNameTheirUndoSteps) {
  struct Case {
    const char* name;
    std::string text;
    int64_t caret;
    std::vector<Press> keys;
    std::string expected;
    Selection selection;
    const char* undo;
    size_t carets = 1;
    bool outline = false;
  };
  const std::string doc = "alpha beta\ngamma\n";
  const Case cases[] = {
      {"typing", doc, 2, {typed("xy")}, "alxypha beta\ngamma\n", Selection::caret(4), "Undo Typing"},
      {"Return", doc, 5, {{Qt::Key_Return}}, "alpha\n beta\ngamma\n", Selection::caret(6), "Undo Typing"},
      {"Shift+Return", doc, 5, {{Qt::Key_Return, kShift}}, "alpha\n beta\ngamma\n", Selection::caret(6), "Undo Typing"},
      {"Tab", doc, 0, {{Qt::Key_Tab}}, "\talpha beta\ngamma\n", Selection::caret(1), "Undo Typing"},
      {"Shift+Tab does nothing of its own", doc, 3, {{Qt::Key_Backtab, kShift}}, doc, Selection::caret(3), "Undo"},
      {"Backspace", doc, 5, {{Qt::Key_Backspace}}, "alph beta\ngamma\n", Selection::caret(4), "Undo Delete"},
      {"Delete", doc, 0, {{Qt::Key_Delete}}, "lpha beta\ngamma\n", Selection::caret(0), "Undo Delete"},
      {"End, Shift+Home", doc, 2, {{Qt::Key_End}, {Qt::Key_Home, kShift}}, doc, {10, 0}, "Undo"},
      {"Ctrl+End, Ctrl+Shift+Home", doc, 2, {{Qt::Key_End, kCtrl}, {Qt::Key_Home, kCtrlShift}}, doc, {17, 0}, "Undo"},
      {"Ctrl+Right twice, Ctrl+Left",
       doc,
       0,
       {{Qt::Key_Right, kCtrl}, {Qt::Key_Right, kCtrl}, {Qt::Key_Left, kCtrl}},
       doc,
       Selection::caret(6),
       "Undo"},
      {"Ctrl+Shift+Right", doc, 0, {{Qt::Key_Right, kCtrlShift}}, doc, {0, 5}, "Undo"},
      {"Shift+Right, Shift+Down", doc, 1, {{Qt::Key_Right, kShift}, {Qt::Key_Down, kShift}}, doc, {1, 13}, "Undo"},
      {"Ctrl+A, typing", doc, 3, {{Qt::Key_A, kCtrl}, typed("z")}, "z", Selection::caret(1), "Undo Typing"},
      {"undo and both redos",
       doc,
       0,
       {typed("q"), {Qt::Key_Z, kCtrl}, {Qt::Key_Z, kCtrlShift}, {Qt::Key_Z, kCtrl}, {Qt::Key_Y, kCtrl}},
       "q" + doc,
       Selection::caret(1),
       "Undo Typing"},
      {"cut and paste",
       doc,
       0,
       {{Qt::Key_Right, kCtrlShift}, {Qt::Key_X, kCtrl}, {Qt::Key_End}, {Qt::Key_V, kCtrl}},
       " betaalpha\ngamma\n",
       Selection::caret(10),
       "Undo Paste"},
      {"Alt+Shift+Down adds a caret below",
       doc,
       1,
       {{Qt::Key_Down, kAltShift}, typed("x")},
       "axlpha beta\ngxamma\n",
       Selection::caret(2),
       "Undo Typing",
       2},
      {"Escape leaves one caret of three",
       doc,
       1,
       {{Qt::Key_Down, kAltShift}, {Qt::Key_Down, kAltShift}, {Qt::Key_Escape}},
       doc,
       Selection::caret(17),
       "Undo"},
      {"Down keeps CR LF whole",
       "abcdef\r\nab\r\nabcdef\r\n",
       5,
       {{Qt::Key_Down}},
       "abcdef\r\nab\r\nabcdef\r\n",
       Selection::caret(10),
       "Undo"},
      {"outline: Shift+Return under a header at 8 spaces",
       "        head\n",
       12,
       {{Qt::Key_Return, kShift}},
       "        head\n          \n",
       Selection::caret(23),
       "Undo New Body Line",
       1,
       true},
      {"outline: Return keeps the indent",
       "      item\n",
       10,
       {{Qt::Key_Return}},
       "      item\n      \n",
       Selection::caret(17),
       "Undo New Line",
       1,
       true},
      {"outline: Tab indents",
       "top\nitem\n",
       4,
       {{Qt::Key_Tab}},
       "top\n    item\n",
       Selection::caret(8),
       "Undo Indent",
       1,
       true},
      {"outline: Shift+Tab outdents",
       "top\n    item\n",
       8,
       {{Qt::Key_Backtab, kShift}},
       "top\nitem\n",
       Selection::caret(4),
       "Undo Outdent",
       1,
       true},
  };
  QGuiApplication::clipboard()->clear();
  for (bool wrap : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (wrap ? ", wrapped" : ""));
      auto buffer = bind(c.text);
      view->setWrapEnabled(wrap);
      view->outlineModeEnabled = c.outline;
      controller().select({c.caret, c.caret});
      for (const Press& p : c.keys) press(p);
      EXPECT_EQ(contentOf(*buffer), c.expected);
      EXPECT_EQ(primary(), c.selection);
      EXPECT_EQ(controller().carets().all().size(), c.carets);
      EXPECT_EQ(undoTitle(), c.undo);
    }
  }
}

TEST_F(EditorViewTest, AViewerScrollsWithItsNavigationKeys) {
  writeFile(files / "log.txt", numberedLines(100) + std::string(300, 'w'));
  auto buffer = std::make_shared<ReadOnlyTextBuffer>(std::make_shared<LocalFileProvider>(files / "log.txt"), 1 << 20,
                                                     std::make_shared<MainQueueScheduler>());
  ASSERT_TRUE(MainQueue::runUntil([&] { return buffer->isFullyIndexed(); }, std::chrono::seconds(60)));
  view->setBuffer(buffer);
  ASSERT_FALSE(view->editController());
  view->scroll().model.setContentWidth(4000);
  const VirtualScrollModel& model = view->scroll().model;

  struct Step {
    Press key;
    double top;
    double x;
  };
  const Step steps[] = {
      {{Qt::Key_Down}, 1, 0},  {{Qt::Key_PageDown}, 20, 0},    {{Qt::Key_Right}, 20, 8}, {{Qt::Key_Right}, 20, 16},
      {{Qt::Key_Left}, 20, 8}, {{Qt::Key_PageUp}, 1, 8},       {{Qt::Key_End}, 100, 8},  {{Qt::Key_Up}, 99, 8},
      {{Qt::Key_Home}, 0, 8},  {{Qt::Key_End, kCtrl}, 100, 8},
  };
  for (const Step& step : steps) {
    press(step.key);
    EXPECT_EQ(model.topPosition, step.top) << step.key.key;
    EXPECT_EQ(model.xOffset, step.x) << step.key.key;
  }
  // Text keys, clicks and menu items do nothing.
  press(typed("x"));
  click(cell(2, 2, 101), later());
  EXPECT_FALSE(view->menuItemState(EditorView::MenuAction::copy).enabled);
  EXPECT_EQ(buffer->lineText(0), "line 0");

  // With soft wrap on the same keys move by visual rows: the last line wraps.
  view->setWrapEnabled(true);
  press(Qt::Key_End);
  const int64_t rows = WrapRowCounter(*buffer, view->currentWrapLayout()).rowCount(100);
  ASSERT_GT(rows, 1);
  EXPECT_EQ(view->wrapAnchor(), (WrapAnchor{100, rows - 1, 0}));
  press(Qt::Key_Up);
  EXPECT_EQ(view->wrapAnchor(), (WrapAnchor{100, rows - 2, 0}));
  press(Qt::Key_PageUp);
  EXPECT_EQ(view->wrapAnchor().line, 100 - (19 - (rows - 2)));
}

TEST_F(EditorViewTest, KeymapChordsComeFirstAndEscapeClosesTheFindBar) {
  auto registry = std::make_shared<CommandRegistry>();
  CommandCalls duplicate;
  CommandCalls closeFind;
  bool enabled = true;
  registry->registerCommand(countingCommand("edit.duplicate", duplicate, enabled, "cmd+d"));
  registry->registerCommand(countingCommand("find.close", closeFind, enabled));
  registry->registerCommand(countingCommand("edit.tab", duplicate, enabled, "tab"));
  view->commandRegistry = registry;
  view->commandKeymap = std::make_shared<Keymap>(Keymap::build(registry->allCommands(), {}, {}));

  auto buffer = bind("one\ntwo\n");
  press(Qt::Key_D, kCtrl);
  press(Qt::Key_Tab);
  EXPECT_EQ(duplicate.ran, 2);
  EXPECT_EQ(contentOf(*buffer), "one\ntwo\n");
  press(Qt::Key_Escape);
  EXPECT_EQ(closeFind.ran, 1);

  // In a viewer too.
  writeFile(files / "read.txt", "one\n");
  view->setBuffer(std::make_shared<ReadOnlyTextBuffer>(std::make_shared<LocalFileProvider>(files / "read.txt"), 1 << 20,
                                                       std::make_shared<MainQueueScheduler>()));
  press(Qt::Key_D, kCtrl);
  press(Qt::Key_Escape);
  EXPECT_EQ(duplicate.ran, 3);
  EXPECT_EQ(closeFind.ran, 2);

  // A disabled command leaves its key to the text.
  enabled = false;
  bind("one\n");
  press(Qt::Key_Tab);
  EXPECT_EQ(contentOf(*std::dynamic_pointer_cast<PieceTableBuffer>(view->buffer())), "\tone\n");
}

TEST_F(EditorViewTest, DownAcrossFoldsInACRLFFileNeverLandsBetweenCRAndLF) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += std::string(size_t(i == 9 ? 30 : (7 * i) % 6), 'x') + "\r\n";
  auto buffer = bind(text);
  view->foldState.setFoldableRegions(std::vector<Fold>{{9, 19}});
  view->foldState.toggle(9);
  view->applyFolds();
  // From column 25 of line 9, down lands on line 20 at the same byte column clamped to its content,
  // and every further step keeps the column the head has, clamped again.
  int64_t column = 25;
  controller().select({buffer->byteOffset(9) + column, buffer->byteOffset(9) + column});
  for (int64_t line = 20; line < 30; ++line) {
    press(Qt::Key_Down);
    const int64_t head = primary().head;
    const int64_t length = buffer->textByteRange(line)->count();
    EXPECT_EQ(head, buffer->byteOffset(line) + std::min(column, length)) << line;
    EXPECT_NE(buffer->byte(head - 1), uint8_t('\r')) << line;
    column = head - buffer->byteOffset(line);
  }
  // Up comes back over the fold, to its header.
  controller().select({buffer->byteOffset(20), buffer->byteOffset(20)});
  press(Qt::Key_Up);
  EXPECT_EQ(primary().head, buffer->byteOffset(9));
  // Down with Shift keeps the anchor.
  press(Qt::Key_Down, kShift);
  EXPECT_EQ(primary(), (Selection{buffer->byteOffset(9), buffer->byteOffset(20)}));
}

TEST_F(EditorViewTest, PageKeysMoveTheCaretAPageAndScrollWithIt) {
  auto buffer = bind(numberedLines(200));
  controller().select({buffer->byteOffset(5) + 2, buffer->byteOffset(5) + 2});
  press(Qt::Key_PageDown);
  EXPECT_EQ(primary().head, buffer->byteOffset(24) + 2);
  EXPECT_EQ(view->scroll().model.topPosition, 19);
  press(Qt::Key_PageDown, kShift);
  EXPECT_EQ(primary(), (Selection{buffer->byteOffset(24) + 2, buffer->byteOffset(43) + 2}));
  EXPECT_EQ(view->scroll().model.topPosition, 38);
  press(Qt::Key_PageUp);
  EXPECT_EQ(primary().head, buffer->byteOffset(24) + 2);
  EXPECT_EQ(view->scroll().model.topPosition, 19);
}

// While the document takes no edits for a moment (its owner says so: a save writes it or counts
// its lines anew), keys meant for the text wait, and once it takes edits again they are applied in
// the order typed, in the turns of the event loop that follow: Page Down moves the caret between
// the letters. When the pause ends and the document still refuses them, or another document comes,
// they are given up with the beep; a document locked for good refuses a change with the beep at
// once, and moves as before.
TEST_F(EditorViewTest, KeysTypedWhileTheDocumentPausesItsEditsWaitAndGoOnInOrder) {
  auto prompter = std::make_shared<ScriptedPrompter>();
  view->windowPrompter = prompter;
  bool paused = true;
  view->editsPausedBriefly = [&] { return paused; };
  const std::vector<Press> keys = {typed("ab"), {Qt::Key_PageDown}, typed("c")};
  auto applied = [&] { return pumpUntil([&] { return view->input().count() == 0; }); };

  auto buffer = bind(numberedLines(200));
  const int64_t start = buffer->byteOffset(5) + 2;
  controller().select({start, start});
  buffer->explicitLock = true;
  for (const Press& key : keys) press(key);
  EXPECT_EQ(view->input().count(), 4u);
  EXPECT_EQ(buffer->lineText(5), "line 5");
  EXPECT_EQ(primary(), Selection::caret(start));
  EXPECT_EQ(prompter->beeps, 0);
  // Still paused: nothing goes on.
  view->input().resume();
  QApplication::processEvents();
  EXPECT_EQ(view->input().count(), 4u);

  buffer->explicitLock = false;
  view->input().resume();
  ASSERT_TRUE(applied());
  EXPECT_EQ(buffer->lineText(5), "liabne 5");
  EXPECT_EQ(buffer->lineText(24), "linec 24");
  EXPECT_EQ(primary(), Selection::caret(buffer->byteOffset(24) + 5));
  EXPECT_EQ(prompter->beeps, 0);

  // A key typed once the document takes edits again, before anyone said so, goes after the held ones.
  buffer->explicitLock = true;
  press(typed("d"));
  buffer->explicitLock = false;
  press(typed("e"));
  ASSERT_TRUE(applied());
  EXPECT_EQ(buffer->lineText(24), "linecde 24");

  // The pause ends but the document still refuses the keys (the file written was not opened again).
  buffer->explicitLock = true;
  press(typed("f"));
  paused = false;
  view->input().resume();
  ASSERT_TRUE(applied());
  EXPECT_EQ(prompter->beeps, 1);
  // Locked for good: a change beeps and is not made, a move is made.
  press(typed("g"));
  EXPECT_EQ(prompter->beeps, 2);
  press(Qt::Key_Home);
  EXPECT_EQ(prompter->beeps, 2);
  EXPECT_EQ(primary(), Selection::caret(buffer->byteOffset(24)));
  buffer->explicitLock = false;
  EXPECT_EQ(buffer->lineText(24), "linecde 24");

  // Keys held behind another document (a reload in its turn) are not typed into it.
  paused = true;
  buffer->explicitLock = true;
  std::shared_ptr<PieceTableBuffer> next;
  view->input().inOrder([&] { next = bind("next\n"); });
  press(typed("h"));
  EXPECT_EQ(view->input().count(), 2u);
  paused = false;
  buffer->explicitLock = false;
  view->input().resume();
  ASSERT_TRUE(applied());
  ASSERT_TRUE(next);
  EXPECT_EQ(prompter->beeps, 3);
  press(typed("i"));
  EXPECT_EQ(next->lineText(0), "inext");
}

// While the document pauses its edits, what the user does besides typing waits behind the keys
// typed before it and is done in its turn, once the keys are in: a click, a drag, the Edit menu's
// items, the context menu's caret and an action passed in order (a command, a find step). Each
// case types "ab" at line 5 column 2, does its thing, types "Z"; the view shows 20 rows.
TEST_F(EditorViewTest, WhatTheUserDoesWhileEditsPauseHappensAfterTheKeysBeforeIt) {
  auto prompter = std::make_shared<ScriptedPrompter>();
  view->windowPrompter = prompter;
  // The context menu needs commands to offer.
  view->commandRegistry = std::make_shared<CommandRegistry>();
  bool paused = false;
  view->editsPausedBriefly = [&] { return paused; };
  const int64_t lines = 200;
  using Lines = std::vector<std::pair<int64_t, std::string>>;
  struct Case {
    const char* name;
    std::function<void(PieceTableBuffer&)> act;
    // Lines once everything is applied, and the caret's line and column.
    Lines expected;
    int64_t caretLine;
    int64_t caretColumn;
  };
  const Case cases[] = {
      {"a click on line 8 column 4",
       [&](PieceTableBuffer&) { click(cell(8, 4, lines), later()); },
       {{5, "liabne 5"}, {8, "lineZ 8"}}, 8, 5},
      // The click was before "8": that text moved a line down under the Return typed before it.
      {"a Return, then a click on line 8 column 5",
       [&](PieceTableBuffer&) {
         press(Qt::Key_Return);
         click(cell(8, 5, lines), later());
       },
       {{5, "liab"}, {6, "ne 5"}, {9, "line Z8"}}, 9, 6},
      {"a drag over line 8's word",
       [&](PieceTableBuffer&) {
         const quint64 time = later();
         mouse(QEvent::MouseButtonPress, cell(8, 0, lines), time);
         mouse(QEvent::MouseMove, cell(8, 2, lines), time + 10);
         mouse(QEvent::MouseMove, cell(8, 4, lines), time + 20);
         mouse(QEvent::MouseButtonRelease, cell(8, 4, lines), time + 30);
       },
       {{5, "liabne 5"}, {8, "Z 8"}}, 8, 1},
      {"Edit > Undo", [&](PieceTableBuffer&) { view->undo(); }, {{5, "liZne 5"}}, 5, 3},
      {"Edit > Paste",
       [&](PieceTableBuffer&) {
         QGuiApplication::clipboard()->setText("P");
         view->paste();
         QGuiApplication::clipboard()->setText("not this");
       },
       {{5, "liabPZne 5"}}, 5, 6},
      {"Edit > Select All, then Cut",
       [&](PieceTableBuffer&) {
         view->selectAll();
         view->cut();
       },
       {{0, "Z"}, {1, ""}}, 0, 1},
      {"the context menu's caret on line 8",
       [&](PieceTableBuffer&) {
         const QPoint at = cell(8, 2, lines).toPoint();
         QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->canvas().mapToGlobal(at));
         QApplication::sendEvent(&view->canvas(), &event);
       },
       {{5, "liabne 5"}, {8, "liZne 8"}}, 8, 3},
      {"an action that selects line 8's word",
       [&](PieceTableBuffer& buffer) {
         view->input().inOrder([this, &buffer] {
           const int64_t start = buffer.byteOffset(8);
           controller().select({start, start + 4});
         });
       },
       {{5, "liabne 5"}, {8, "Z 8"}}, 8, 1},
  };
  for (const Case& c : cases) {
    auto buffer = bind(numberedLines(lines));
    controller().select({buffer->byteOffset(5) + 2, buffer->byteOffset(5) + 2});
    paused = true;
    buffer->explicitLock = true;
    press(typed("ab"));
    c.act(*buffer);
    press(typed("Z"));
    // Nothing has happened yet.
    EXPECT_EQ(buffer->lineText(5), "line 5") << c.name;
    EXPECT_EQ(primary(), Selection::caret(buffer->byteOffset(5) + 2)) << c.name;

    paused = false;
    buffer->explicitLock = false;
    view->input().resume();
    ASSERT_TRUE(pumpUntil([&] { return view->input().count() == 0; })) << c.name;
    for (const auto& [line, text] : c.expected) EXPECT_EQ(buffer->lineText(line), text) << c.name << ", line " << line;
    const TextPosition caret = buffer->position(primary().head);
    EXPECT_EQ(caret.line, c.caretLine) << c.name;
    EXPECT_EQ(caret.column, c.caretColumn) << c.name;
    EXPECT_EQ(prompter->beeps, 0) << c.name;
  }
}

// Queued actions end as they would have had each run when the user chose it: a paste that waits
// takes what the latest cut or copy chosen before it took, whatever the clipboard holds when the
// paste is chosen or applied; with none (or one that took nothing) it takes what the clipboard held
// when it was chosen. By keys, by the Edit menu, and from several selections at once. Each case
// starts at line 5 column 0 with the clipboard holding "old".
TEST_F(EditorViewTest, APasteThatWaitsTakesWhatTheCutOrCopyChosenBeforeItTook) {
  auto prompter = std::make_shared<ScriptedPrompter>();
  view->windowPrompter = prompter;
  bool paused = false;
  view->editsPausedBriefly = [&] { return paused; };
  using Lines = std::vector<std::pair<int64_t, std::string>>;
  struct Case {
    const char* name;
    std::function<void()> act;
    Lines expected;
    const char* clipboardAfter;
  };
  const Case cases[] = {
      {"Ctrl+X, then Ctrl+V a line below",
       [&] {
         press(Qt::Key_End, kShift);
         press(Qt::Key_X, kCtrl);
         press(Qt::Key_Down);
         press(Qt::Key_Home);
         press(Qt::Key_V, kCtrl);
       },
       {{5, ""}, {6, "line 5line 6"}}, "line 5"},
      {"Ctrl+C, then Ctrl+V",
       [&] {
         press(Qt::Key_End, kShift);
         press(Qt::Key_C, kCtrl);
         press(Qt::Key_Down);
         press(Qt::Key_Home);
         press(Qt::Key_V, kCtrl);
       },
       {{5, "line 5"}, {6, "line 5line 6"}}, "line 5"},
      {"Edit > Cut, then Edit > Paste, the clipboard changed in between",
       [&] {
         press(Qt::Key_End, kShift);
         view->cut();
         QGuiApplication::clipboard()->setText("later");
         press(Qt::Key_Down);
         view->paste();
       },
       {{5, ""}, {6, "line 5line 6"}}, "line 5"},
      {"two cuts, the second of a caret alone: the first's text",
       [&] {
         press(Qt::Key_End, kShift);
         press(Qt::Key_X, kCtrl);
         press(Qt::Key_Down);
         view->cut();
         press(Qt::Key_V, kCtrl);
       },
       {{5, ""}, {6, "line 5line 6"}}, "line 5"},
      // Escape keeps the first selection's caret.
      {"two selections copied, one caret pasting them",
       [&] {
         press(Qt::Key_Down, kAltShift);
         for (int i = 0; i < 6; ++i) press(Qt::Key_Right, kShift);
         press(Qt::Key_C, kCtrl);
         press(Qt::Key_Escape);
         for (int i = 0; i < 2; ++i) press(Qt::Key_Down);
         press(Qt::Key_Home);
         view->paste();
       },
       {{5, "line 5"}, {6, "line 6"}, {7, "line 5"}, {8, "line 6line 7"}},
       "line 5\nline 6"},
      {"a paste with nothing cut before it: the clipboard when chosen",
       [&] {
         press(Qt::Key_V, kCtrl);
         QGuiApplication::clipboard()->setText("not this");
       },
       {{5, "oldline 5"}}, "not this"},
  };
  for (const Case& c : cases) {
    auto buffer = bind(numberedLines(200));
    controller().select({buffer->byteOffset(5), buffer->byteOffset(5)});
    QGuiApplication::clipboard()->setText("old");
    paused = true;
    buffer->explicitLock = true;
    c.act();
    EXPECT_EQ(buffer->lineText(5), "line 5") << c.name;

    paused = false;
    buffer->explicitLock = false;
    view->input().resume();
    ASSERT_TRUE(pumpUntil([&] { return view->input().count() == 0; })) << c.name;
    for (const auto& [line, text] : c.expected) EXPECT_EQ(buffer->lineText(line), text) << c.name << ", line " << line;
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), c.clipboardAfter) << c.name;
    EXPECT_EQ(prompter->beeps, 0) << c.name;
  }
}

// An action that waited its turn sees nothing waiting for it (what still waits came after it): a
// question it asks does not wait for the keys behind it.
TEST_F(EditorViewTest, AnActionInItsTurnFindsNothingWaitingBeforeIt) {
  bool paused = true;
  view->editsPausedBriefly = [&] { return paused; };
  auto buffer = bind("text\n");
  buffer->explicitLock = true;
  press(typed("a"));
  std::optional<std::pair<bool, size_t>> seen;
  view->input().inOrder([&] { seen = {view->input().waits() || view->input().hasToApply(), view->input().count()}; });
  press(typed("b"));
  EXPECT_TRUE(view->input().waits());
  EXPECT_TRUE(view->input().hasToApply());

  paused = false;
  buffer->explicitLock = false;
  view->input().resume();
  ASSERT_TRUE(pumpUntil([&] { return view->input().count() == 0; }));
  ASSERT_TRUE(seen.has_value());
  EXPECT_FALSE(seen->first);
  EXPECT_EQ(seen->second, 1u);
  EXPECT_EQ(contentOf(*buffer), "abtext\n");
}

// Keys held by the thousand (a typed clipboard) are applied a slice at a time once the document
// takes edits again: the event loop turns between slices, so a timer due meanwhile runs while many
// keys still wait, and the window repaints and answers. All of them land, in order; letters typed
// one after another go in together.
TEST_F(EditorViewTest, ManyHeldKeysAreAppliedASliceAtATimeAndTheEventLoopTurnsBetween) {
  bool paused = true;
  view->editsPausedBriefly = [&] { return paused; };
  auto buffer = bind("end\n");
  buffer->explicitLock = true;
  // Letters and Returns by turns: each goes in on its own.
  const int keys = 30'000;
  std::string typed;
  for (int i = 0; i < keys; ++i) {
    const bool letter = i % 2 == 0;
    typed += letter ? char('a' + i / 2 % 26) : '\n';
    QKeyEvent press(QEvent::KeyPress, letter ? Qt::Key_A : Qt::Key_Return, Qt::NoModifier,
                    letter ? QString(QChar(typed.back())) : QString("\r"));
    QApplication::sendEvent(view.get(), &press);
  }
  ASSERT_EQ(view->input().count(), size_t(keys));

  paused = false;
  buffer->explicitLock = false;
  view->input().resume();
  std::optional<size_t> waitingWhenTheTimerRan;
  QTimer::singleShot(0, [&] { waitingWhenTheTimerRan = view->input().count(); });
  ASSERT_TRUE(pumpUntil([&] { return view->input().count() == 0; }));
  ASSERT_TRUE(waitingWhenTheTimerRan.has_value());
  EXPECT_GT(*waitingWhenTheTimerRan, 0u);
  EXPECT_LT(*waitingWhenTheTimerRan, size_t(keys));
  EXPECT_EQ(contentOf(*buffer), typed + "end\n");
}

// MARK: Mouse

TEST_F(EditorViewTest, ClicksRoundToTheNearestCellBoundary) {
  auto buffer = bind("abcdefghij\nab\tc\nlast");
  struct Case {
    const char* name;
    int64_t line;
    double column;
    int64_t expected;
  };
  const Case cases[] = {
      {"right half of the 5th cell: after it", 0, 4.6, 5},
      {"left half of the 5th cell: before it", 0, 4.4, 4},
      {"in the padding left of the text", 0, -0.75, 0},
      {"right of the line's end", 0, 40, 10},
      {"first half-cell of a tab", 1, 2.4, 13},
      {"third cell of a tab", 1, 3.5, 14},
      {"below the last line", 7, 2, 18},
  };
  for (const Case& c : cases) {
    click(cell(c.line, c.column, 3), later());
    EXPECT_EQ(primary(), Selection::caret(c.expected)) << c.name;
  }
}

TEST_F(EditorViewTest, DoubleAndTripleClicksDragByWordsAndLines) {
  auto buffer = bind("alpha beta gamma\nsecond line\nthird line\nfourth\n");
  const quint64 t = later();
  // Double-click on "beta", drag right into "gamma": whole words.
  click(cell(0, 7, 5), t);
  mouse(QEvent::MouseButtonDblClick, cell(0, 7, 5), t + 100);
  EXPECT_EQ(view->selectGranularity(), EditorView::SelectGranularity::word);
  EXPECT_EQ(primary(), (Selection{6, 10}));
  mouse(QEvent::MouseMove, cell(0, 12.2, 5), t + 150);
  EXPECT_EQ(primary(), (Selection{6, 16}));
  mouse(QEvent::MouseButtonRelease, cell(0, 12.2, 5), t + 160);

  // Triple-click on line 2, drag up to line 0: whole lines, line 2 kept.
  const quint64 u = later();
  click(cell(2, 3, 5), u);
  click(cell(2, 3, 5), u + 100);
  mouse(QEvent::MouseButtonPress, cell(2, 3, 5), u + 200);
  EXPECT_EQ(view->selectGranularity(), EditorView::SelectGranularity::line);
  EXPECT_EQ(primary(), (Selection{29, 40}));
  mouse(QEvent::MouseMove, cell(0, 3, 5), u + 250);
  EXPECT_EQ(primary(), (Selection{40, 0}));
  mouse(QEvent::MouseButtonRelease, cell(0, 3, 5), u + 260);

  // A fourth click in quick succession acts as one.
  mouse(QEvent::MouseButtonPress, cell(2, 3, 5), u + 300);
  EXPECT_EQ(view->selectGranularity(), EditorView::SelectGranularity::character);
  EXPECT_EQ(primary(), Selection::caret(32));
  // A click far from the last one starts again at one.
  click(cell(0, 7, 5), u + 400);
  mouse(QEvent::MouseButtonPress, cell(1, 7, 5), u + 500);
  EXPECT_EQ(view->selectGranularity(), EditorView::SelectGranularity::character);
}

TEST_F(EditorViewTest, AnAltDragSelectsABlockOneSelectionPerLine) {
  auto buffer = bind(
      "0123456789ab\n0123456789ab\n0123456789ab\n0123456789ab\n012\n0123456789ab\n0123456789ab\n"
      "0123456789ab\n0123456789ab\n");
  const quint64 t = later();
  mouse(QEvent::MouseButtonPress, cell(3, 4, 10), t, Qt::AltModifier);
  EXPECT_EQ(controller().carets().all(), std::vector<Selection>{Selection::caret(buffer->byteOffset(3) + 4)});
  mouse(QEvent::MouseMove, cell(7, 10, 10), t + 50, Qt::AltModifier);
  mouse(QEvent::MouseButtonRelease, cell(7, 10, 10), t + 60, Qt::AltModifier);
  std::vector<Selection> all = controller().carets().all();
  ASSERT_EQ(all.size(), 5u);
  for (int64_t line = 3; line <= 7; ++line) {
    const int64_t start = buffer->byteOffset(line);
    const Selection expected = line == 4 ? Selection::caret(start + 3) : Selection{start + 4, start + 10};
    EXPECT_EQ(all[size_t(line - 3)], expected) << line;
  }

  // With soft wrap on it is a plain click.
  view->setWrapEnabled(true);
  mouse(QEvent::MouseButtonPress, cell(1, 4, 10), later(), Qt::AltModifier);
  EXPECT_EQ(controller().carets().all().size(), 1u);
}

TEST_F(EditorViewTest, ATrackpadSwipeScrollsByItsPointsAndAWheelNotchByLines) {
  bind(numberedLines(200) + std::string(500, 'w'));
  view->scroll().model.setContentWidth(4000);
  auto wheel = [&](QPoint pixels, QPoint angle) {
    QWheelEvent event(QPointF(100, 100), view->canvas().mapToGlobal(QPointF(100, 100)), pixels, angle, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view->canvas(), &event);
  };
  const VirtualScrollModel& model = view->scroll().model;
  wheel(QPoint(0, -40), QPoint(0, -120));
  EXPECT_EQ(model.topPosition, 2.5);
  wheel(QPoint(), QPoint(0, -120));
  EXPECT_EQ(model.topPosition, 2.5 + QApplication::wheelScrollLines());
  wheel(QPoint(), QPoint(0, 240));
  EXPECT_EQ(model.topPosition, 0);
  wheel(QPoint(), QPoint(-120, 0));
  EXPECT_EQ(model.xOffset, kCharWidth * QApplication::wheelScrollLines());
  wheel(QPoint(10, 0), QPoint(120, 0));
  EXPECT_EQ(model.xOffset, kCharWidth * QApplication::wheelScrollLines() - 10);
}

TEST_F(EditorViewTest, TheContextMenuKeepsASelectionClickedInside) {
  auto buffer = bind("alpha beta gamma\n");
  auto registry = std::make_shared<CommandRegistry>();
  view->commandRegistry = registry;
  int menus = 0;
  view->makeContextMenu = [&](EditorView&) {
    ++menus;
    return new QMenu;
  };
  auto rightClick = [&](QPointF at) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, at.toPoint(), view->canvas().mapToGlobal(at.toPoint()));
    QApplication::sendEvent(&view->canvas(), &event);
  };
  controller().select({6, 10});
  rightClick(cell(0, 8, 1));
  EXPECT_EQ(primary(), (Selection{6, 10}));
  rightClick(cell(0, 13, 1));
  EXPECT_EQ(primary(), Selection::caret(13));
  EXPECT_EQ(menus, 2);
  for (QWidget* popup : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMenu*>(popup)) popup->close();
  }
}

// MARK: Scrolling

TEST_F(EditorViewTest, GoingToALineUnfoldsItAndPutsItAtTheTop) {
  bind(numberedLines(5));
  view->goToLine(10);
  EXPECT_EQ(view->scroll().model.topPosition, 5);  // the empty sixth line after the final line feed

  bind(numberedLines(100));
  view->foldState.setFoldableRegions(std::vector<Fold>{{9, 19}, {40, 50}});
  view->foldState.toggle(9);
  view->foldState.toggle(40);
  view->applyFolds();
  view->goToLine(60);
  EXPECT_EQ(view->scroll().model.topPosition, 40);
  view->goToLine(15);
  EXPECT_EQ(view->foldState.collapsed(), (std::vector<Fold>{Fold{40, 50}}));
  EXPECT_EQ(view->scroll().model.topPosition, 15);
  EXPECT_EQ(view->currentTopLine(), 15);
  view->setWrapEnabled(true);
  view->goToLine(70);
  EXPECT_EQ(view->wrapAnchor(), (WrapAnchor{70, 0, 0}));
}

TEST_F(EditorViewTest, TheCaretIsRevealedAfterEveryChange) {
  auto buffer = bind(numberedLines(300) + std::string(400, 'w') + "\n");
  // 20.625 rows: a caret moved below the last full row puts it at the bottom.
  controller().select({buffer->byteOffset(25), buffer->byteOffset(25)});
  EXPECT_EQ(view->scroll().model.topPosition, 25 - 19.625);
  controller().select({buffer->byteOffset(3), buffer->byteOffset(3)});
  EXPECT_EQ(view->scroll().model.topPosition, 3);
  // Judged by its visible row through the folds.
  view->foldState.setFoldableRegions(std::vector<Fold>{{9, 19}});
  view->foldState.toggle(9);
  view->applyFolds();
  controller().select({buffer->byteOffset(45), buffer->byteOffset(45)});
  EXPECT_EQ(view->scroll().model.topPosition, 35 - 19.625);
  // Sideways: the caret's cell is the last in view, and back at column 0 the offset is 0.
  view->scroll().model.setContentWidth(4000);
  const double viewport = view->scroll().model.viewportWidth;
  controller().select({buffer->byteOffset(300) + 200, buffer->byteOffset(300) + 200});
  EXPECT_EQ(view->scroll().model.xOffset, kCharWidth * 200 - viewport + kCharWidth);
  press(Qt::Key_Home);
  EXPECT_EQ(view->scroll().model.xOffset, 0);

  // Wrapped: a caret far below goes to the top, one just below scrolls.
  view->setWrapEnabled(true);
  controller().select({buffer->byteOffset(150), buffer->byteOffset(150)});
  EXPECT_EQ(view->wrapAnchor(), (WrapAnchor{150, 0, 0}));
  controller().select({buffer->byteOffset(171), buffer->byteOffset(171)});
  EXPECT_EQ(view->wrapAnchor(), (WrapAnchor{152, 0, 0}));
  // End of the document: the last line wraps into several rows.
  view->scrollWrapToEnd();
  const int64_t rows = WrapRowCounter(*buffer, view->currentWrapLayout()).rowCount(301);
  EXPECT_EQ(view->wrapAnchor(), (WrapAnchor{301, 0, 0}));
  EXPECT_EQ(rows, 1);
}

TEST_F(EditorViewTest, ACaretOnALineTooLongToWrapIsRevealedSideways) {
  // A line over the wrapping limit, and a short one above it.
  const int64_t giant = 100'000;
  auto buffer = bind("short\n" + std::string(size_t(giant), 'g'));
  const double viewport = view->scroll().model.viewportWidth;
  // The x offset that makes the cell of a column the last one in view.
  auto lastInView = [&](int64_t column) { return kCharWidth * double(column) - viewport + kCharWidth; };
  struct Step {
    const char* what;
    std::function<void()> act;
    double xOffset;
  };
  for (bool wrap : {false, true}) {
    view->setWrapEnabled(wrap);
    press(Qt::Key_Home, kCtrl);
    const Step steps[] = {
        {"Ctrl+End", [&] { press(Qt::Key_End, kCtrl); }, lastInView(giant)},
        {"typing at the end", [&] { press(typed("xy")); }, lastInView(giant + 2)},
        {"Home", [&] { press(Qt::Key_Home); }, 0},
        {"a caret in the middle",
         [&] { controller().select({6 + giant / 2, 6 + giant / 2}); }, lastInView(giant / 2)},
        {"back to the short line", [&] { press(Qt::Key_Home, kCtrl); }, wrap ? lastInView(giant / 2) : 0},
    };
    for (const Step& step : steps) {
      step.act();
      EXPECT_DOUBLE_EQ(view->scroll().model.xOffset, step.xOffset) << step.what << (wrap ? ", wrapped" : "");
    }
    controller().undo->undoManager->undo();
  }
}

// MARK: Search target

TEST_F(EditorViewTest, ARealSearchSelectsAndRevealsTheFirstMatchAfterTheCaret) {
  std::string text = numberedLines(500);
  text += "needle here\n";
  text += numberedLines(100) + "needle again\n";
  auto buffer = bind(text);
  auto session = SearchSession::create();
  session->target = view->searchTarget();
  std::weak_ptr<SearchTarget> target = view->searchTarget();
  session->documentSearch = std::make_shared<LocalDocumentSearch>(BoyerMooreSearcher(), [target] {
    auto held = target.lock();
    return held ? held->searchReader() : nullptr;
  });
  controller().select({buffer->byteOffset(10), buffer->byteOffset(10)});
  session->run({"needle", true, false});
  ASSERT_TRUE(MainQueue::runUntil([&] { return session->scanComplete() && view->searchCurrentMatch(); },
                                  std::chrono::seconds(60)));
  const int64_t first = buffer->byteOffset(500);
  EXPECT_EQ(view->searchCurrentMatch(), (ByteRange{first, first + 6}));
  EXPECT_EQ(primary(), (Selection{first, first + 6}));
  EXPECT_EQ(view->canvas().searchMatches.size(), 2u);
  EXPECT_LE(view->scroll().model.topPosition, 500);
  EXPECT_GE(view->scroll().model.topPosition + 19.625, 500);
  // The canvas asks for the matches of its rows; one snapshot serves every ask until an edit.
  EXPECT_EQ(view->searchReader(), view->searchReader());
  ASSERT_TRUE(view->canvas().visibleMatchProvider);
  EXPECT_EQ(view->canvas().visibleMatchProvider({first, first + 20})->size(), 1u);

  // Typing while Replace All scans leaves the text as typed.
  std::shared_ptr<DocumentByteReader> before = view->searchReader();
  std::optional<ReplaceAllOutcome> outcome;
  session->replaceAll({"needle", true, false}, "pin", [&](const ReplaceAllOutcome& done) { outcome = done; });
  controller().select({0, 0});
  press(typed("x"));
  EXPECT_NE(view->searchReader(), before);
  ASSERT_TRUE(MainQueue::runUntil([&] { return outcome.has_value(); }, std::chrono::seconds(60)));
  EXPECT_EQ(outcome, ReplaceAllOutcome{});
  EXPECT_EQ(contentOf(*buffer), "x" + text);

  view->clearSearchHighlights();
  EXPECT_TRUE(view->canvas().searchMatches.empty());
  EXPECT_FALSE(view->searchCurrentMatch());
}

TEST_F(EditorViewTest, AViewerOnlyHighlightsTheCurrentMatch) {
  writeFile(files / "read.txt", numberedLines(400));
  auto buffer = std::make_shared<ReadOnlyTextBuffer>(std::make_shared<LocalFileProvider>(files / "read.txt"), 1 << 20,
                                                     std::make_shared<MainQueueScheduler>());
  view->setBuffer(buffer);
  view->selectSearchMatch({3000, 3004});
  EXPECT_EQ(view->canvas().currentMatchRange, (ByteRange{3000, 3004}));
  EXPECT_EQ(view->scroll().model.topPosition, 0);
  EXPECT_FALSE(view->searchReader());
  // Matches arriving in batches are kept whole.
  std::vector<Match> matches{{{1, 2}}, {{5, 6}}};
  view->setSearchHighlights(matches, std::nullopt);
  matches.push_back({{9, 10}});
  view->setSearchHighlights(matches, ByteRange{5, 6});
  EXPECT_EQ(view->canvas().searchMatches, matches);
  EXPECT_EQ(view->canvas().currentMatchRange, (ByteRange{5, 6}));
  view->setSearchHighlights({{{7, 8}}}, std::nullopt);
  EXPECT_EQ(view->canvas().searchMatches, (std::vector<Match>{{{7, 8}}}));
}

// MARK: Clipboard and menus

TEST_F(EditorViewTest, MenuItemsFollowTheUndoStackAndTheClipboard) {
  bind("one two\n");
  QGuiApplication::clipboard()->clear();
  EXPECT_EQ(view->menuItemState(EditorView::MenuAction::undo), (EditorView::MenuItemState{false, "Undo"}));
  EXPECT_FALSE(view->menuItemState(EditorView::MenuAction::paste).enabled);
  EXPECT_FALSE(view->menuItemState(EditorView::MenuAction::copy).enabled);
  press(Qt::Key_V, kCtrl);
  EXPECT_EQ(undoTitle(), "Undo");

  press(typed("ab"));
  EXPECT_EQ(view->menuItemState(EditorView::MenuAction::undo), (EditorView::MenuItemState{true, "Undo Typing"}));
  press(Qt::Key_Z, kCtrl);
  EXPECT_EQ(view->menuItemState(EditorView::MenuAction::redo), (EditorView::MenuItemState{true, "Redo Typing"}));
  // Cut with nothing selected deletes nothing.
  press(Qt::Key_X, kCtrl);
  EXPECT_EQ(contentOf(*std::dynamic_pointer_cast<PieceTableBuffer>(view->buffer())), "one two\n");
  press(Qt::Key_Right, kShift);
  EXPECT_TRUE(view->menuItemState(EditorView::MenuAction::cut).enabled);
  press(Qt::Key_C, kCtrl);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "o");
  EXPECT_TRUE(view->menuItemState(EditorView::MenuAction::paste).enabled);
}

TEST_F(EditorViewTest, ACopyOverTheClipboardLimitAlertsAndCutDeletesNothing) {
  const std::filesystem::path big = files / "big.txt";
  {
    // Sparse: 300,000,000 zero bytes without writing them.
    std::ofstream out(big, std::ios::binary);
  }
  std::filesystem::resize_file(big, 300'000'000);
  auto buffer = openIndexed(std::make_shared<LocalFileProvider>(big));
  view->setBuffer(buffer);
  auto prompter = std::make_shared<ScriptedPrompter>();
  view->windowPrompter = prompter;
  QGuiApplication::clipboard()->setText("before");
  press(Qt::Key_A, kCtrl);
  press(Qt::Key_C, kCtrl);
  press(Qt::Key_X, kCtrl);
  EXPECT_EQ(prompter->alerts.size(), 2u);
  EXPECT_EQ(buffer->byteCount(), 300'000'000);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

// MARK: Soft wrap and the minimap

TEST_F(EditorViewTest, WrappedUpAndDownMoveByVisualRowsKeepingTheColumn) {
  const int64_t columns = view->currentWrapLayout().columnsPerScreen;
  ASSERT_GT(columns, 20);
  // Line 0 wraps into rows of columns, columns and half as many; line 1 into two full rows.
  auto buffer = bind(std::string(size_t(columns * 5 / 2), 'a') + "\n" + std::string(size_t(columns * 2), 'b') + "\n");
  view->setWrapEnabled(true);
  const int64_t goal = columns - 2;
  controller().select({goal, goal});
  press(Qt::Key_Down);
  EXPECT_EQ(primary(), Selection::caret(columns + goal));
  press(Qt::Key_Down);
  EXPECT_EQ(primary(), Selection::caret(columns * 5 / 2));  // the short row's end
  press(Qt::Key_Down);
  EXPECT_EQ(primary(), Selection::caret(buffer->byteOffset(1) + goal));
  press(Qt::Key_Up, kShift);
  EXPECT_EQ(primary(), (Selection{buffer->byteOffset(1) + goal, columns * 5 / 2}));
  // A move sideways starts a new run of vertical moves.
  const int64_t secondRow = buffer->byteOffset(1) + columns;
  controller().select({secondRow + 5, secondRow + 5});
  press(Qt::Key_Left);
  press(Qt::Key_Up);
  EXPECT_EQ(primary(), Selection::caret(buffer->byteOffset(1) + 4));

  // A click on a wrapped row lands in that row; Alt does not make a block.
  click({columnX(3, 3), 1.5 * kLineHeight}, later(), Qt::AltModifier);
  EXPECT_EQ(primary(), Selection::caret(columns + 3));
  EXPECT_EQ(controller().carets().all().size(), 1u);
}

TEST_F(EditorViewTest, TheMinimapShowsTheProfileTheBandTheMarksAndScrollsTheView) {
  view->viewPreferences->setMinimapEnabled(true);
  auto buffer = bind(numberedLines(1000));
  MinimapView& minimap = view->minimap();
  ASSERT_FALSE(minimap.isHidden());
  EXPECT_EQ(minimap.width(), EditorView::kMinimapWidth);
  EXPECT_EQ(minimap.shape.size(), size_t(MinimapModel::sampleCount(minimap.height())));
  EXPECT_EQ(minimap.lineCount, 1001);
  view->scroll().model.setTopPosition(3.75);
  view->refresh();
  EXPECT_EQ(minimap.firstVisibleLine, 3);
  EXPECT_EQ(minimap.visibleLineCount, 21);

  // Of 50,000 matches spread over the document only the first 10,000 are marked.
  std::vector<Match> matches;
  const int64_t step = buffer->byteCount() / 50'000;
  for (int64_t i = 0; i < 50'000; ++i) matches.push_back({{i * step, i * step + 1}});
  view->setSearchHighlights(matches, std::nullopt);
  ASSERT_FALSE(minimap.matchLines.empty());
  EXPECT_LE(minimap.matchLines.back(), 1001 / 5 + 1);
  view->clearSearchHighlights();
  EXPECT_TRUE(minimap.matchLines.empty());

  // Changed regions arrive from the overlay computation after a content change.
  view->overlayScheduler->debounce = std::chrono::nanoseconds(0);
  view->overlayScheduler->snapshotProvider = [] { return [] { return MinimapOverlayScheduler::LineRanges{{0, 0}}; }; };
  press(typed("x"));
  ASSERT_TRUE(MainQueue::runUntil([&] { return !minimap.changeRanges.empty(); }, std::chrono::seconds(60)));
  EXPECT_EQ(minimap.changeRanges, (MinimapOverlayScheduler::LineRanges{{0, 0}}));

  // A press on the strip scrolls the view there.
  const QPointF middle(20, minimap.height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, middle, minimap.mapToGlobal(middle), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&minimap, &press);
  EXPECT_EQ(view->currentTopLine(), *MinimapModel::scrollTarget(middle.y(), minimap.height(), 1001, 21));

  // Off: the strip gives its room back and shows nothing new.
  view->viewPreferences->setMinimapEnabled(false);
  view->refresh();
  EXPECT_TRUE(minimap.isHidden());
  EXPECT_TRUE(minimap.changeRanges.empty());
  view->setSearchHighlights(matches, std::nullopt);
  EXPECT_TRUE(minimap.matchLines.empty());

  // An empty document marks nothing.
  view->viewPreferences->setMinimapEnabled(true);
  bind("");
  view->setSearchHighlights({{{0, 0}}}, std::nullopt);
  EXPECT_TRUE(minimap.matchLines.empty());
}
