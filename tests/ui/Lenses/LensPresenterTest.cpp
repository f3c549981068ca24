/*
 * Drives the presenter that switches one window between seven lenses, using real views, files and
 * a status bar. The fixture installs a document, sets the view mode and asks the presenter to
 * activate it. The presenter then fetches the document through a closure, builds a context with a
 * cached sample, shows the lens's view and updates focus and status bar. The view mode says which
 * lens is wanted, while the active lens is the one last activated, and several tests set the first
 * without the second to tell them apart. Work on indexes goes on in the background and is awaited
 * where a result depends on it.
 */
#include "ui/Lenses/LensPresenter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "App/TerminalLoader.h"
#include "Editing/EditController.h"
#include "platform/Dispatch.h"
#include "support/TestFiles.h"
#include "ui/Chrome/ChromeLabel.h"
#include "ui/Chrome/StatusBarView.h"
#include "ui/Lenses/ByteLensMode.h"
#include "ui/Lenses/EncodedLensMode.h"
#include "ui/Lenses/LogLensMode.h"
#include "ui/Lenses/MarkdownLensMode.h"
#include "ui/Lenses/TableLensMode.h"
#include "ui/Lenses/TableView.h"
#include "ui/Lenses/TerminalLensMode.h"
#include "ui/Lenses/TextLensMode.h"
#include "ui/Markdown/MarkdownView.h"
#include "ui/Rendering/ByteView.h"
#include "ui/Rendering/CanvasTestSupport.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Rendering/EncodedTextView.h"
#include "ui/Rendering/RowLensView.h"
#include "ui/Rendering/ScrollHost.h"

using namespace quarn;
using namespace quarn::test;

namespace {

using Mode = DocumentViewMode;

std::string numberedLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

// A window as the presenter sees it: the editor view and every lens view in one area, a status
// bar, and the open document handed out through the presenter's document closure.
class LensPresenterTest : public CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    editor = new EditorView;
    layout->addWidget(editor);
    statusBar = new StatusBarView(nullptr, "en_US");
    // The presenter works on the editor made above and does not create its own, so the editor has
    // to exist first.
    presenter = std::make_unique<LensPresenter>(*editor, sources.settings, loader);
    for (QWidget* view : presenter->registry().allViews()) {
      // The editor is the text lens's view and is already in the layout.
      if (view != editor) layout->addWidget(view);
    }
    layout->addWidget(statusBar);
    presenter->hideAllViewsExceptText();
    // The closure reads the member at the time of each call, so a test can replace or reset the
    // document without telling the presenter.
    presenter->document = [this] { return document; };
    window->resize(800, 600);
    window->show();
    QApplication::setActiveWindow(window.get());
    // Qt reports a focus widget only while one of the application's windows is active, and the
    // focus checks depend on it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  void TearDown() override {
    // The presenter refers to the editor and the lens views, which are deleted together with the
    // window, so it has to go first.
    presenter.reset();
    window.reset();
    CanvasTest::TearDown();
  }

  // Opens the file and installs it as the window does: bound to the editor, sample invalidated.
  std::shared_ptr<PieceTableBuffer> install(const std::string& name, const std::string& content,
                                            DetectedEncoding encoding = DetectedEncoding::utf8(),
                                            int64_t bomLength = 0) {
    auto buffer = open(content, name);
    editor->setBuffer(buffer);
    // The edit controller is read after setBuffer, so that the document carries the one that
    // belongs to the buffer just installed.
    document = LensDocument{buffer, files / name, editor->editController(), encoding, bomLength};
    // The sample is cached; without this the presenter would go on judging by the bytes of the
    // document before.
    presenter->invalidateSample();
    return buffer;
  }
  // Switches as the window does: every view hidden, then the kind activated.
  void switchTo(Mode mode) {
    presenter->viewMode = mode;
    // Activation makes the wanted view visible again, so exactly one is showing afterwards.
    for (QWidget* view : presenter->registry().allViews()) view->setVisible(false);
    presenter->activateCurrent(window.get(), *statusBar);
  }
  std::string position() const { return statusBar->positionLabel()->text().toStdString(); }
  std::vector<QWidget*> visibleViews() const {
    std::vector<QWidget*> shown;
    for (QWidget* view : presenter->registry().allViews()) {
      // A Qt widget counts as visible only if its ancestors are shown too, which holds here
      // because SetUp shows the window.
      if (view->isVisible()) shown.push_back(view);
    }
    return shown;
  }

  // Given an empty list of paths. It is declared before the presenter, which is handed a reference
  // to it.
  TerminalLoader loader{[] { return std::vector<std::filesystem::path>{}; }};
  std::unique_ptr<QWidget> window;
  // Owned by the window through its layout, as is the status bar; both pointers are dangling once
  // the window is reset.
  EditorView* editor = nullptr;
  StatusBarView* statusBar = nullptr;
  std::unique_ptr<LensPresenter> presenter;
  std::optional<LensDocument> document;
};

TEST_F(LensPresenterTest, TheSevenLensesAreRegisteredByKind) {
  const LensModeRegistry& registry = presenter->registry();
  EXPECT_EQ(registry.lens(Mode::text), &presenter->textLens());
  EXPECT_EQ(registry.lens(Mode::bytes), &presenter->byteLens());
  EXPECT_EQ(registry.lens(Mode::markdownReading), &presenter->markdownLens());
  EXPECT_EQ(registry.lens(Mode::table), &presenter->tableLens());
  EXPECT_EQ(registry.lens(Mode::log), &presenter->logLens());
  EXPECT_EQ(registry.lens(Mode::encoded), &presenter->encodedLens());
  EXPECT_EQ(registry.lens(Mode::terminal), &presenter->terminalLens());
  // Seven lenses and seven views, so no view is shared between two lenses here.
  EXPECT_EQ(registry.allViews().size(), 7u);
  EXPECT_EQ(presenter->textLens().view(), editor);
  EXPECT_EQ(presenter->markdownLens().policy().maxReadingBytes, 8'388'608);
  EXPECT_EQ(presenter->markdownLens().policy().maxRenderedBlocks, 3'000);
  EXPECT_EQ(presenter->markdownLens().policy().maxBlockChars, 20'000);
  EXPECT_EQ(presenter->viewMode, Mode::text);
  // The mode is text from the start, but no lens counts as active until the first activation.
  EXPECT_FALSE(presenter->activeLens());
  EXPECT_EQ(visibleViews(), std::vector<QWidget*>{editor});
}

TEST_F(LensPresenterTest, OfferedLensesFollowTheDocument) {
  // The little-endian mark comes first, then each ASCII character is followed by a zero byte: "h"
  // becomes 68 00.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("hello\nworld\n")) utf16 += std::string{c, '\0'};
  const std::string binary(
      "\x7F"
      "ELF\0\0\0\x01\x02\x03",
      10);
  struct Case {
    std::string name;
    std::string content;
    DetectedEncoding encoding;
    Mode current;
    // What the presenter proposes, in its own order: text comes first unless the terminal is
    // current, and a current lens that the document would not suggest is added at the end, as the
    // table is for notes.txt.
    std::vector<Mode> offered;
    // In the kinds' declaration order.
    std::vector<Mode> switchable;
  };
  const std::vector<Case> cases = {
      // Markdown reads any small text; the byte lens takes every document.
      {"notes.txt",
       "just some words\n",
       DetectedEncoding::utf8(),
       Mode::text,
       {Mode::text, Mode::markdownReading, Mode::bytes},
       {Mode::text, Mode::bytes, Mode::markdownReading, Mode::table, Mode::log}},
      {"notes.txt",
       "just some words\n",
       DetectedEncoding::utf8(),
       Mode::table,
       {Mode::text, Mode::markdownReading, Mode::bytes, Mode::table},
       {Mode::text, Mode::bytes, Mode::markdownReading, Mode::table, Mode::log}},
      {"people.csv",
       "name,age\nbob,42\n",
       DetectedEncoding::utf8(),
       Mode::text,
       {Mode::text, Mode::table, Mode::markdownReading, Mode::bytes},
       {Mode::text, Mode::bytes, Mode::markdownReading, Mode::table, Mode::log}},
      {"server.LOG",
       "2024-01-01 ERROR down\n",
       DetectedEncoding::utf8(),
       Mode::log,
       {Mode::text, Mode::log, Mode::markdownReading, Mode::bytes},
       {Mode::text, Mode::bytes, Mode::markdownReading, Mode::table, Mode::log}},
      {"README.md",
       "# Title\n\n- item\n",
       DetectedEncoding::utf8(),
       Mode::markdownReading,
       {Mode::text, Mode::markdownReading, Mode::bytes},
       {Mode::text, Mode::bytes, Mode::markdownReading, Mode::table, Mode::log}},
      {"wide.txt",
       utf16,
       DetectedEncoding::utf16(false),
       Mode::encoded,
       {Mode::text, Mode::encoded, Mode::bytes},
       {Mode::text, Mode::bytes, Mode::encoded}},
      {"program.bin",
       binary,
       DetectedEncoding::utf8(),
       Mode::bytes,
       {Mode::text, Mode::bytes},
       {Mode::text, Mode::bytes}},
      // The terminal lens asks nobody.
      {"people.csv",
       "name,age\nbob,42\n",
       DetectedEncoding::utf8(),
       Mode::terminal,
       {Mode::terminal, Mode::text},
       {Mode::text, Mode::bytes, Mode::markdownReading, Mode::table, Mode::log, Mode::terminal}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " in " + LensKinds::displayName(c.current));
    // The UTF-16 content starts with a mark of 2 bytes, and the UTF-8 contents have none.
    install(c.name, c.content, c.encoding, c.encoding == DetectedEncoding::utf8() ? 0 : 2);
    presenter->viewMode = c.current;
    EXPECT_EQ(presenter->availableLenses(), c.offered);
    std::vector<Mode> switchable;
    for (Mode mode : LensKinds::all()) {
      // Being able to switch is wider than being offered: plain notes can be shown as a table or
      // log although neither is proposed.
      if (presenter->canSwitch(mode)) switchable.push_back(mode);
    }
    EXPECT_EQ(switchable, c.switchable);
    std::vector<Mode> ribbon;
    for (const RibbonLens& lens : presenter->availableRibbonLenses()) {
      // The title comes from the lens itself, since the encoded lens puts the encoding into its
      // name, whereas the symbol is fixed for the kind.
      EXPECT_EQ(lens.title, presenter->registry().lens(lens.mode)->displayName());
      EXPECT_EQ(lens.symbolName, LensKinds::symbolName(lens.mode));
      ribbon.push_back(lens.mode);
    }
    EXPECT_EQ(ribbon, c.offered);
  }
}

TEST_F(LensPresenterTest, WithoutADocumentNothingIsOfferedAndNothingChanges) {
  EXPECT_TRUE(presenter->availableLenses().empty());
  // Neither a failure nor a change: without a document the call returns with no lens active.
  presenter->activateCurrent(window.get(), *statusBar);
  EXPECT_FALSE(presenter->activeLens());

  install("notes.txt", numberedLines(50));
  switchTo(Mode::log);
  ASSERT_EQ(presenter->activeLens(), &presenter->logLens());
  EXPECT_EQ(position(), "Row 1");

  // There are two ways to have no document: the closure returns nothing, or there is no closure to
  // call. Both have to leave the log lens as it was.
  for (bool closureGone : {false, true}) {
    if (closureGone)
      presenter->document = nullptr;
    else
      document.reset();
    EXPECT_TRUE(presenter->availableLenses().empty());
    EXPECT_TRUE(presenter->availableRibbonLenses().empty());
    for (Mode mode : LensKinds::all()) EXPECT_FALSE(presenter->canSwitch(mode));
    // The mode now asks for the table, but with nothing to activate it on, the active lens, the
    // visible view and the status bar stay with the log.
    presenter->viewMode = Mode::table;
    presenter->activateCurrent(window.get(), *statusBar);
    EXPECT_EQ(presenter->activeLens(), &presenter->logLens());
    EXPECT_TRUE(presenter->logLens().view()->isVisible());
    EXPECT_FALSE(presenter->tableLens().view()->isVisible());
    EXPECT_FALSE(presenter->tableLens().frozen()) << "never activated";
    EXPECT_EQ(position(), "Row 1");
  }
}

TEST_F(LensPresenterTest, ActivationDeactivatesOnlyADifferentLens) {
  std::string utf16 = "\xFF\xFE";
  for (char c : numberedLines(30)) utf16 += std::string{c, '\0'};
  install("wide.txt", utf16, DetectedEncoding::utf16(false), 2);

  switchTo(Mode::encoded);
  EXPECT_EQ(presenter->activeLens(), &presenter->encodedLens());
  EXPECT_EQ(visibleViews(), std::vector<QWidget*>{presenter->encodedLens().view()});
  EXPECT_EQ(presenter->encodedLens().displayName(), "Encoded \u00B7 UTF-16 LE");
  // Holding the first source keeps it allocated, so the second cannot land at the same address and
  // pass for it.
  auto first = presenter->encodedLens().source().rows;
  ASSERT_TRUE(first);

  // Again: a new activation over a new snapshot, no deactivation in between.
  presenter->activateCurrent(window.get(), *statusBar);
  auto second = presenter->encodedLens().source().rows;
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);

  // Another lens: the encoded lens lets its source go.
  switchTo(Mode::text);
  // Dropping the rows shows that the encoded lens was deactivated by the switch.
  EXPECT_FALSE(presenter->encodedLens().source().rows);
  EXPECT_EQ(presenter->activeLens(), &presenter->textLens());
  EXPECT_EQ(visibleViews(), std::vector<QWidget*>{editor});
  EXPECT_EQ(position(), "Ln 1 \u00B7 Col 1");
  // Activation also moves the keyboard focus into the lens's view, here the editor itself.
  EXPECT_EQ(QApplication::focusWidget(), editor);
  EXPECT_EQ(presenter->caretByteOffset(), 0);
}

TEST_F(LensPresenterTest, TheStatusBarAndFocusFollowTheCurrentLens) {
  // A header line followed by 3000 records with the values 0 to 2999.
  std::string csv = "n\n";
  for (int i = 0; i < 3000; ++i) csv += std::to_string(i) + "\n";
  auto buffer = install("numbers.csv", csv);
  switchTo(Mode::table);
  EXPECT_EQ(position(), "Row 1");
  auto index = presenter->tableLens().csvRecordIndex();
  ASSERT_TRUE(index);
  const auto& scroll = presenter->tableLens().tableView()->lens()->scroll().model;
  // Both conditions are needed: the index finishes on its own, and the view's scroll model takes
  // over the count separately. The header is not counted, so 3001 lines give 3000 rows.
  ASSERT_TRUE(
      MainQueue::runUntil([&] { return index->isComplete() && scroll.lineCount == 3000; }, std::chrono::seconds(30)));
  // Rows count from 0 in a go-to and from 1 in the status bar, so row 1233 reads as 1,234 with the
  // grouping of en_US.
  EXPECT_TRUE(presenter->goTo(LensGoTo::row(1233), *buffer));
  // The readout is fetched anew after the move, so that the bar shows the row reached.
  presenter->applyStatusReadout(*statusBar);
  EXPECT_EQ(position(), "Row 1,234");
  EXPECT_FALSE(presenter->caretByteOffset());
  // The lens may give the focus to its view or to a widget inside it, and either is accepted.
  EXPECT_TRUE(presenter->tableLens().view()->isAncestorOf(QApplication::focusWidget()) ||
              QApplication::focusWidget() == presenter->tableLens().view());

  // Filters and content changes reach the current lens.
  presenter->restoreFilter("12");
  EXPECT_EQ(presenter->activeFilter(), "12");
  EXPECT_EQ(presenter->tableLens().filterField()->text().toStdString(), "12");
  // Changing the mode alone is enough: the filter is asked of the lens for the current mode, and
  // Markdown has none, although the table is still the one activated.
  presenter->viewMode = Mode::markdownReading;
  EXPECT_FALSE(presenter->activeFilter());
}

TEST_F(LensPresenterTest, TheSampleIsTakenOncePerInstalledDocument) {
  std::string text;
  // Grows beyond 10,000 bytes, so that a sample cut at 8192 differs from the whole text.
  for (int i = 0; text.size() < 10'000; ++i) text += "word" + std::to_string(i) + " ";
  auto buffer = install("long.txt", text);
  auto context = presenter->makeContext();
  ASSERT_TRUE(context);
  EXPECT_EQ(context->sample, toBytes(text.substr(0, 8192)));
  EXPECT_EQ(context->buffer, buffer);
  EXPECT_EQ(context->editController, editor->editController());
  EXPECT_EQ(context->fileURL, files / "long.txt");

  // Edits do not change the sample, whatever buffer is asked about.
  ASSERT_TRUE(editor->editController());
  // Inserts three control bytes at the very start; a sample taken again would begin with them.
  editor->editController()->replace({0, 0}, "\x01\x02\x03", "Typing");
  EXPECT_EQ(presenter->makeContext()->sample, toBytes(text.substr(0, 8192)));
  auto other = open("short", "other.txt");
  // The cached sample is returned even for a buffer with other content, so a caller has to
  // invalidate it when the document changes.
  EXPECT_EQ(presenter->sample(*other), toBytes(text.substr(0, 8192)));

  // Sampled afresh after an invalidation: the whole of a short document, nothing of an empty one.
  presenter->invalidateSample();
  // The new sample holds the three inserted bytes and the first 8189 bytes of the old text.
  EXPECT_EQ(presenter->makeContext()->sample, toBytes(("\x01\x02\x03" + text).substr(0, 8192)));
  install("short.txt", "a,b\n1,2\n");
  EXPECT_EQ(presenter->makeContext()->sample, toBytes("a,b\n1,2\n"));
  install("empty.txt", "");
  EXPECT_TRUE(presenter->makeContext()->sample.empty());
}

TEST_F(LensPresenterTest, LinesTheCurrentLensCannotShowGoToTheEditor) {
  std::string markdown;
  for (int i = 0; i < 300; ++i) markdown += "Paragraph " + std::to_string(i) + "\n\n";
  auto buffer = install("long.md", markdown);
  switchTo(Mode::markdownReading);
  ASSERT_EQ(editor->currentTopLine(), 0);

  // Markdown does not handle lines, so the presenter scrolls the editor instead. The mode and the
  // active lens stay, and the editor stays hidden at the new line.
  EXPECT_TRUE(presenter->goTo(LensGoTo::line(240), *buffer));
  EXPECT_EQ(editor->currentTopLine(), 240);
  EXPECT_EQ(presenter->viewMode, Mode::markdownReading);
  EXPECT_EQ(presenter->activeLens(), &presenter->markdownLens());
  EXPECT_FALSE(editor->isVisible());

  // Rows and offsets the lens does not handle are dropped.
  EXPECT_FALSE(presenter->goTo(LensGoTo::row(10), *buffer));
  EXPECT_FALSE(presenter->goTo(LensGoTo::offset(10), *buffer));
  EXPECT_EQ(editor->currentTopLine(), 240);
  // Going to a line scrolled the editor but left the caret at the start of the document.
  EXPECT_EQ(editor->editController()->carets().primary.head, 0);

  // The table handles rows, not lines.
  presenter->viewMode = Mode::table;
  // The table would take a row, but a line goes to the editor as it did under Markdown.
  EXPECT_TRUE(presenter->goTo(LensGoTo::line(12), *buffer));
  EXPECT_EQ(editor->currentTopLine(), 12);

  // The text lens itself: an offset places the caret.
  presenter->viewMode = Mode::text;
  // The first two paragraphs take 13 bytes each, so byte 30 lies four bytes into the third.
  EXPECT_TRUE(presenter->goTo(LensGoTo::offset(30), *buffer));
  EXPECT_EQ(presenter->caretByteOffset(), 30);
}

}  // namespace
