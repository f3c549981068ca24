// The application's panels as the document controller wires them to real windows: one content per
// panel that moves to whichever window is active, reads that window's document, and inserts into
// the window that was active when a shell command started.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <filesystem>
#include <fstream>
#include <functional>
#include <QTest>
#include <QTreeView>

#include "App/DocumentToolsHost.h"
#include "App/FilterFlow.h"
#include "Editing/EditController.h"
#include "Editing/UndoCoordinator.h"
#include "Language/HighlightProvider.h"
#include "Language/StructureProvider.h"
#include "platform/Dispatch.h"
#include "platform/XDGDirectories.h"
#include "support/Processes.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"
#include "ui/App/AppTestSupport.h"
#include "ui/App/DockController.h"
#include "ui/App/DocumentController.h"
#include "ui/App/TabGroupWindow.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowToolsHost.h"
#include "ui/Dock/Descriptors/PanelDescriptors.h"
#include "ui/Dock/DockLayoutController.h"
#include "ui/Dock/Panels/KeyValuePanelView.h"
#include "ui/Dock/Panels/OutlineContentViewController.h"
#include "ui/Dock/Panels/PanelLabel.h"
#include "ui/Dock/Panels/WorkspaceContentViewController.h"
#include "ui/Dock/SidebarContainerView.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/TableLensMode.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Query/QueryContentViewController.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Rendering/EditorView.h"
#include "ui/UITestSupport.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// Compares the row's value alone, whole and case-sensitive, and ignores its label, so "a.txt"
// matches a row that holds exactly that name and not one that holds a path ending in it.
bool holdsValue(const KeyValueSections& sections, const std::string& value) {
  for (const auto& section : sections.sections)
    for (const auto& row : section.rows)
      if (row.value == value) return true;
  return false;
}

// An application whose dock carries the real panels, with its windows shown.
struct Panels : AppFixture {
  // Starts with one untitled window, adopted and shown before a test opens anything. That window
  // has no file, so the working directory checks begin at the home folder, and the first file
  // opened can take the window over.
  Panels() {
    documents = std::make_shared<DocumentController>(windowServices(), defaults, DocumentController::Factories{});
    documents->liveSession = true;
    documents->adopt(new MainWindowController(windowServices()))->opening().setUpUntitled();
    TabGroupWindow::of(documents->active())->show();
  }
  // Writes the file into the fixture's folder and takes whichever window is active after opening
  // as the file's window. It waits for both the edit controller and the full index, because
  // callers go on to read the buffer and use byte offsets. A timeout is recorded as a failure but
  // the window is still returned, since the fatal ASSERT macros can't be used in a function that
  // returns a value.
  MainWindowController* open(const std::string& name, std::string_view contents) {
    writeFile(dir / name, contents);
    documents->open(dir / name);
    MainWindowController* window = documents->active();
    EXPECT_TRUE(pumpUntil(
        [&] { return window->editorView()->editController() && window->session.documentBuffer->isFullyIndexed(); }));
    return window;
  }
  DockController& dock() { return documents->dock(); }
  template <class Descriptor>
  auto* content(DockPanel panel) {
    // The reference cast throws std::bad_cast if the descriptor type doesn't belong to the panel.
    // Callers show the panel first, then check the result for null before using it.
    return dynamic_cast<Descriptor&>(*dock().descriptor(panel)).lazyContent().existing();
  }
  static bool sidebarsHidden(MainWindowController* window) {
    // Reads isHidden() and not isVisible(): a widget in a background tab is also not visible, so
    // the weaker check would pass without the sidebar itself having been hidden.
    for (DockSide side : kAllDockSides)
      if (!window->layout().dockLayoutController()->sidebar(side)->isHidden()) return false;
    return true;
  }

  std::shared_ptr<DocumentController> documents;
};

}  // namespace

TEST(DocumentControllerPanelsTest, ThePanelsMoveToTheActiveWindowAndFollowItsDocument) {
  Panels app;
  MainWindowController* a = app.open("a.txt", "alpha\n");
  MainWindowController* b = app.open("b.txt", "beta\n");
  MainWindowController* c = app.open("c.txt", "gamma\n");
  // c was opened last and is active, so b has to be activated before the panels are shown for them
  // to land in it.
  b->tab().windowDidBecomeKey();
  for (DockPanel panel : {DockPanel::navigator, DockPanel::inspector, DockPanel::sql, DockPanel::shell})
    app.dock().show(panel);
  // These pointers are kept for the whole test. Comparing them later proves that the panels were
  // moved and not built again for the next window.
  QWidget* navigator = app.content<NavigatorPanelDescriptor>(DockPanel::navigator);
  auto* inspector = app.content<InspectorPanelDescriptor>(DockPanel::inspector);
  QWidget* shell = app.content<ShellPanelDescriptor>(DockPanel::shell);
  ASSERT_TRUE(navigator && inspector && shell);
  EXPECT_TRUE(b->isAncestorOf(navigator));
  EXPECT_TRUE(b->isAncestorOf(shell));
  EXPECT_TRUE(holdsValue(inspector->panel()->current(), "b.txt"));

  // Switching moves the same widgets and empties the old window's sidebars.
  a->tab().windowDidBecomeKey();
  EXPECT_EQ(app.content<NavigatorPanelDescriptor>(DockPanel::navigator), navigator);
  EXPECT_TRUE(a->isAncestorOf(navigator));
  EXPECT_TRUE(a->isAncestorOf(inspector));
  EXPECT_TRUE(a->isAncestorOf(shell));
  EXPECT_TRUE(Panels::sidebarsHidden(b));
  EXPECT_TRUE(holdsValue(inspector->panel()->current(), "a.txt"));

  // Closing the active window hands them to the tab its group shows in its place (c, shown all along).
  b->tab().windowDidBecomeKey();
  ASSERT_TRUE(b->tab().flow.performClose());
  // a was active just before b, yet the panels are expected in c: the tab that takes b's place in
  // the group decides, not the order of activation.
  EXPECT_EQ(app.documents->active(), c);
  EXPECT_TRUE(c->isAncestorOf(navigator));
  EXPECT_TRUE(c->isAncestorOf(inspector));
  EXPECT_TRUE(holdsValue(inspector->panel()->current(), "c.txt"));
  EXPECT_EQ(app.content<InspectorPanelDescriptor>(DockPanel::inspector), inspector);
}

// Tells two ways of inserting apart: a destination captured at the start of a command stays with
// its window, while insertOutput goes to the window active at the time of the call.
TEST(DocumentControllerPanelsTest, ShellOutputGoesToTheWindowItStartedFromAndRunsInTheDocumentsFolder) {
  Panels app;
  EXPECT_EQ(app.documents->workingDirectory(), XDG::home());
  MainWindowController* a = app.open("a.txt", "alpha\n");
  EXPECT_EQ(app.documents->workingDirectory(), app.dir.path());
  MainWindowController* b = app.open("b.txt", "beta\n");
  auto& shell = dynamic_cast<ShellPanelDescriptor&>(*app.dock().descriptor(DockPanel::shell));
  // The panel is not shown in this test, so its content is asked for with obtain() and not read
  // through existing().
  ShellRunContentViewController& content = *shell.lazyContent().obtain();

  a->tab().windowDidBecomeKey();
  // Must be captured while a is active. Activating b on the next line is what shows that the
  // destination remembers a.
  ShellPanelDescriptor::InsertOutput toA = content.captureOutputDestination();
  b->tab().windowDidBecomeKey();
  // What the destination told, once the text went in or not.
  auto insert = [](const ShellPanelDescriptor::InsertOutput& destination, const std::string& text) {
    // Stays empty unless the callback runs before the destination returns. An empty optional
    // equals neither true nor false, so each check below also demands an immediate answer.
    std::optional<bool> told;
    destination(text, [&](bool inserted) { told = inserted; });
    return told;
  };
  // The text goes in at the caret, which is still at the start of the freshly opened file: "alpha"
  // becomes "out alpha".
  EXPECT_EQ(insert(toA, "out "), true);
  EXPECT_EQ(contentOf(*a->session.documentBuffer), "out alpha\n");
  EXPECT_EQ(contentOf(*b->session.documentBuffer), "beta\n");
  EXPECT_EQ(insert(content.insertOutput, "now "), true);
  EXPECT_EQ(contentOf(*b->session.documentBuffer), "now beta\n");
  // One undo step each.
  a->editorView()->undo();
  EXPECT_EQ(contentOf(*a->session.documentBuffer), "alpha\n");

  // A destination whose window closed inserts nowhere.
  scriptedPrompter(*a).modalAnswers = {1};  // Don't Save
  ASSERT_TRUE(a->tab().flow.performClose());
  // The destination outlives its window and can still be called. It has to report false through
  // the callback, not stay silent.
  EXPECT_EQ(insert(toA, "lost"), false);

  // Without a window there is no folder and no destination.
  DocumentController none(app.windowServices(), app.defaults, DocumentController::Factories{});
  auto& empty = dynamic_cast<ShellPanelDescriptor&>(*none.dock().descriptor(DockPanel::shell));
  ShellRunContentViewController& emptyContent = *empty.lazyContent().obtain();
  // The two differ without a window: capturing gives an empty function, which must not be called,
  // while insertOutput remains callable and reports that nothing was inserted.
  EXPECT_EQ(emptyContent.captureOutputDestination(), nullptr);
  EXPECT_EQ(emptyContent.workingDirectory(), std::nullopt);
  EXPECT_EQ(insert(emptyContent.insertOutput, "nowhere"), false);
}

TEST(DocumentControllerPanelsTest, ClosingAWindowHangsUpTheCommandsRunForIt) {
  // Commands that ignore SIGHUP: only the kill after the grace ends them. Each writes the id of its
  // shell, which leads the command's process group.
  struct Case {
    const char* name;
    // Starts the command on behalf of the given window. The shell panel case doesn't use that
    // argument and relies on the window being the active one, so the loop activates it first.
    std::function<void(Panels&, MainWindowController&, const std::string& command)> start;
  };
  const std::vector<Case> cases = {
      {"the shell panel",
       [](Panels& app, MainWindowController&, const std::string& command) {
         auto& shell = dynamic_cast<ShellPanelDescriptor&>(*app.dock().descriptor(DockPanel::shell));
         ShellRunContentViewController& content = *shell.lazyContent().obtain();
         content.inputView()->setPlainText(QString::fromStdString(command));
         content.run();
       }},
      {"a filter through a command",
       [](Panels&, MainWindowController& window, const std::string& command) {
         // Bytes 0 to 5 are "alpha", without its line break.
         window.toolsHost().filter.runFilterCommand(command, ByteRange{0, 5},
                                              DocumentEditStamp::of(window.editorView()->editController()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Panels app;
    MainWindowController* window = app.open("a.txt", "alpha\n");
    // A second window keeps the application supplied with one after the first closes, so the
    // commands must end because their own window went.
    app.open("b.txt", "beta\n");
    window->tab().windowDidBecomeKey();
    const std::filesystem::path pidFile = app.dir / "group";
    // An ignored signal stays ignored in child processes, so both sleeps ignore SIGHUP as their
    // shell does. The group has three members, the shell, the background sleep and the foreground
    // one, and all must go.
    c.start(app, *window, "echo $$ > '" + pidFile.string() + "'; trap '' HUP; sleep 60 & sleep 61; wait");
    int group = 0;
    // The shell creates the file before echo writes to it. Reading a number fails while the file
    // is absent or empty, and the wait goes on until the id is there.
    ASSERT_TRUE(pumpUntil([&] {
      std::ifstream file(pidFile);
      return bool(file >> group);
    }));
    ASSERT_TRUE(window->tab().flow.performClose());
    // The window goes, as the program's event loop deletes it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Polled, because the group survives the hangup and lasts until the grace has run out.
    EXPECT_TRUE(pumpUntil([&] { return livingMembers(group) == 0; }));
  }
}

TEST(DocumentControllerPanelsTest, TheNavigatorFollowsTheActiveWindowsStructureInTheTextLensOnly) {
  Panels app;
  MainWindowController* a = app.open("a.json", "{\"alpha\": 1, \"beta\": 2}\n");
  // Highlighting reads its grammar queries from the build's bundle.
  a->textBinding().highlighterServices = {bundleResources(), &MainQueue::asyncAfter};
  // open() already loaded this file, but before the highlighter services were set. Loading it
  // again lets the parse run with them.
  ASSERT_TRUE(a->opening().loadFile(app.dir / "a.json"));
  app.open("b.txt", "gamma\n");
  // The tab switch below looks a up in its own group's tab bar, so it can only take over from
  // b.txt if both share a group.
  ASSERT_EQ(TabGroupWindow::of(a), TabGroupWindow::of(app.documents->active()));
  app.dock().show(DockPanel::navigator);
  auto* navigator = app.content<NavigatorPanelDescriptor>(DockPanel::navigator);
  ASSERT_NE(navigator, nullptr);
  const auto roots = [&] { return navigator->outlineVC()->roots().size(); };
  EXPECT_EQ(roots(), 0u) << "the active text has no outline";

  // The user picks a's tab; its outline shows once parsed.
  TabGroupWindow& group = *TabGroupWindow::of(a);
  group.tabBar()->setCurrentIndex(group.indexOf(a));
  ASSERT_EQ(app.documents->active(), a);
  // One root for each top-level pair: "alpha" and "beta".
  EXPECT_TRUE(pumpUntil([&] { return roots() == 2; }));
  // The active window's edit is parsed off the interface thread; the outline follows the new pair.
  EditController& editor = *a->editorView()->editController();
  // Offset 22 is the closing brace of the 23-byte object, so the text goes in just before it and
  // the result is valid JSON with a third pair.
  editor.select({22, 22});
  editor.insertText(", \"gamma\": 3", true, "Typing");
  EXPECT_TRUE(pumpUntil([&] { return roots() == 3; }));

  // A symbol's jump moves the active window's caret.
  navigator->onJump(13);
  // Offset 13 is the opening quote of "beta", and the edit at 22 came after it, so it has not
  // shifted.
  EXPECT_EQ(a->editorView()->editController()->carets().primary.head, 13);

  // Another lens has no outline.
  a->windowLenses().setViewMode(DocumentViewMode::bytes);
  // Checked without waiting: the outline has to be emptied by the lens change itself, not by a
  // later parse.
  EXPECT_EQ(roots(), 0u);
}

TEST(DocumentControllerPanelsTest, TheInspectorsSelectionFollowsTheCaretWithoutAnEdit) {
  Panels app;
  MainWindowController* window = app.open("a.txt", "alpha\nbeta\ngamma\n");
  app.dock().show(DockPanel::inspector);
  auto* inspector = app.content<InspectorPanelDescriptor>(DockPanel::inspector);
  ASSERT_NE(inspector, nullptr);
  // Gives the text of the "Range" row in the "Selection" section, or nothing when either is
  // absent, which is how a bare caret is expected to look.
  const auto selection = [&]() -> std::optional<std::string> {
    for (const auto& section : inspector->panel()->current().sections)
      if (section.title == "Selection")
        for (const auto& row : section.rows)
          if (row.label == "Range") return row.value;
    return std::nullopt;
  };
  EXPECT_EQ(selection(), std::nullopt);

  // Keys the user presses in the editor: the caret moves, then a selection grows and goes.
  EditorView& editor = *window->editorView();
  editor.setFocus();
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::optional<std::string> range;
  };
  // Offsets count from the start of the file. "alpha" and its line break take bytes 0 to 5, so
  // Down puts the caret at 6. Two Shift+Right presses extend to 7 and 8, and Shift+End stops at
  // 10, before the line break that ends "beta". Left without Shift drops the selection.
  const Step steps[] = {
      {Qt::Key_Down, Qt::NoModifier, std::nullopt},
      {Qt::Key_Right, Qt::ShiftModifier, "6\u20137"},
      {Qt::Key_Right, Qt::ShiftModifier, "6\u20138"},
      {Qt::Key_End, Qt::ShiftModifier, "6\u201310"},
      {Qt::Key_Left, Qt::NoModifier, std::nullopt},
  };
  // Compared after the last key, so that a refresh caused by an edit can't pass for one caused by
  // the caret.
  const int64_t revision = editor.editController()->undo->revision();
  for (const Step& step : steps) {
    QTest::keyClick(&editor, step.key, step.modifiers);
    // No events are pumped after the key, so the inspector must be up to date by the time the key
    // press has been handled.
    EXPECT_EQ(selection(), step.range) << "after key " << step.key;
  }
  EXPECT_EQ(editor.editController()->undo->revision(), revision) << "nothing was edited";
}

TEST(DocumentControllerPanelsTest, TheActiveFileIsRevealedInTheWorkspaceFolder) {
  Panels app;
  std::filesystem::create_directories(app.dir / "folder" / "sub");
  writeFile(app.dir / "folder" / "sub" / "c.txt", "c\n");
  EXPECT_FALSE(app.documents->canRevealInTree());
  app.documents->openWorkspace(app.dir / "folder");
  EXPECT_TRUE(app.dock().isVisible(DockPanel::navigator));
  EXPECT_TRUE(app.documents->canRevealInTree());
  // Hidden again so that revealing the file has to bring the navigator back by itself.
  app.dock().hide(DockPanel::navigator);

  app.documents->open(app.dir / "folder" / "sub" / "c.txt");
  app.documents->revealActiveInTree();
  EXPECT_TRUE(app.dock().isVisible(DockPanel::navigator));
  WorkspaceContentViewController* folder = app.content<NavigatorPanelDescriptor>(DockPanel::navigator)->folderVC();
  ASSERT_NE(folder, nullptr);
  // The file sits one level down, in "sub", and the tree may still be loading, so the current row
  // is polled until it is the file's.
  ASSERT_TRUE(pumpUntil([&] { return folder->outlineView()->currentIndex().data().toString() == "c.txt"; }));
}

TEST(DocumentControllerPanelsTest, TheSQLPanelQueriesTheActiveTableAndEmptiesElsewhere) {
  Panels app;
  MainWindowController* text = app.open("notes.txt", "plain\n");
  MainWindowController* table = app.open("data.csv", "name,qty\napple,3\npear,5\n");
  ASSERT_EQ(table->viewMode(), DocumentViewMode::table);
  // The table lens's Query button shows the panel over its table.
  table->windowLenses().presenter->tableLens().onQueryRequested();
  EXPECT_TRUE(app.dock().isVisible(DockPanel::sql));
  QueryContentViewController* query = app.content<SQLPanelDescriptor>(DockPanel::sql);
  ASSERT_NE(query, nullptr);
  EXPECT_TRUE(query->hasSource());
  // The names come from the header line; "apple" and "pear" are data.
  EXPECT_EQ(query->loadedColumns(), (std::vector<std::string>{"name", "qty"}));

  // Leaving the table takes away the query's source but not the panel, which moves to the text
  // window.
  text->tab().windowDidBecomeKey();
  EXPECT_FALSE(query->hasSource());
  EXPECT_TRUE(text->isAncestorOf(query));
  table->windowLenses().presenter->tableLens().onQueryRequested();
  // The same request acts as a toggle: the first showed the panel, this one finds it open and
  // hides it.
  EXPECT_FALSE(app.dock().isVisible(DockPanel::sql));
}

// Why a document has no syntax tree is a sentence: the inspector docked beside the editor shows it
// whole, on as many lines as the panel's width takes, never shortened.
TEST(DocumentControllerPanelsTest, TheDockedInspectorShowsWhyThereIsNoTreeInFull) {
  Panels app;
  std::string json = "[";
  for (int i = 0; i < 5'000; ++i) json += "{\"a\": [1, 2, 3]},\n";
  // Each element is 18 bytes, so the file is about 90 KB. The closing "{}" follows the last comma
  // and keeps the JSON valid, so that a syntax error can't be the reason for the missing tree.
  writeFile(app.dir / "export.json", json + "{}]\n");
  MainWindowController* window = app.documents->active();
  // Set before the file is opened, so its first parse is already limited. The hour rules out a
  // timeout, and 1 << 20 bytes is the 1 MiB named in the expected sentence.
  window->textBinding().highlighterServices = {bundleResources(), &MainQueue::asyncAfter,
                                               [](int64_t) { return ParseLimits{std::chrono::hours(1), int64_t(1) << 20}; }};
  TabGroupWindow::of(window)->resize(1200, 700);
  app.documents->open(app.dir / "export.json");
  ASSERT_EQ(app.documents->active(), window) << "the empty untitled window is reused";
  app.dock().show(DockPanel::inspector);
  auto* inspector = app.content<InspectorPanelDescriptor>(DockPanel::inspector);
  ASSERT_NE(inspector, nullptr);
  ASSERT_TRUE(window->isAncestorOf(inspector)) << "docked in the window";

  const QString sentence = "JSON \u00b7 Parsing needs more than 1 MiB: no syntax tree";
  PanelLabel* value = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    app.dock().refresh(DockPanel::inspector);
    // Cleared on each pass, so after a refresh it can't keep pointing at a label found earlier. If
    // the wait fails, the message then shows what the last pass saw.
    value = nullptr;
    for (QWidget* row : inspector->panel()->arrangedViews()) {
      const auto labels = row->findChildren<PanelLabel*>(Qt::FindDirectChildrenOnly);
      // A row counts when it has exactly two labels as direct children, the name first and the
      // value second.
      if (labels.size() == 2 && labels[0]->fullText() == "Grammar") value = labels[1];
    }
    return value && value->fullText() == sentence && value->isVisible();
  })) << (value ? value->fullText().toStdString() : "no Grammar row");
  // Lets pending layout events run, so the sizes measured below are final.
  QCoreApplication::processEvents();

  const QFontMetrics metrics = value->fontMetrics();
  const QRect room = value->contentsRect();
  // Guards the checks that follow: if the sentence fitted on one line, they would pass without any
  // wrapping.
  ASSERT_GT(metrics.horizontalAdvance(sentence), room.width()) << "the sentence is wider than the column";
  // fullText() was compared above; text() is what the label displays, so equality here means that
  // nothing was cut off.
  EXPECT_EQ(value->text(), sentence);
  // The 10'000 is just ample height for the measurement. The result is the height the sentence
  // needs when wrapped at the label's own width.
  EXPECT_GE(room.height(), metrics.boundingRect(QRect(0, 0, room.width(), 10'000), Qt::TextWordWrap, sentence).height());
  // The label's right edge, in the inspector's coordinates, must lie inside the inspector, or the
  // ends of the lines would be clipped.
  EXPECT_LE(value->mapTo(inspector, QPoint(value->width(), 0)).x(), inspector->width());
}
