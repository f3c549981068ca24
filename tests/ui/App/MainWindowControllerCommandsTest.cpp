#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Commands/CommandRegistry.h"
#include "Decorations/RuleModel.h"
#include "Editing/EditController.h"
#include "Editing/UndoCoordinator.h"
#include "Language/HighlightProvider.h"
#include "Language/StructureProvider.h"
#include "Model/LineIndexBuilders.h"
#include "Settings/AppSettings.h"
#include "Settings/ViewPreferences.h"
#include "UI/Theme.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "support/Gate.h"
#include "support/TestBuffers.h"
#include "support/TestGrammars.h"
#include "ui/App/AppTestSupport.h"
#include "ui/App/DocumentController.h"
#include "ui/App/EditMenuActions.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/TabGroupWindow.h"
#include "ui/App/WindowCommandContext.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowSaving.h"
#include "ui/App/WindowTab.h"
#include "ui/Chrome/FindBarController.h"
#include "ui/Commands/WindowCommandPresenter.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Rendering/MinimapView.h"
#include "ui/Rendering/ScrollHost.h"
#include "ui/UITestSupport.h"

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> rowTexts(const MainWindowController& window) {
  std::vector<std::string> rows;
  for (const PaletteRow& row : window.commandContext().presenter().picker.rows())
    rows.push_back(row.title + " | " + row.hint);
  return rows;
}

bool waitForEditor(MainWindowController& window) {
  return pumpUntil([&] { return window.editorView()->editController() != nullptr; });
}

// One application with a window holding an empty untitled document, its questions scripted.
struct WindowedApp : AppFixture {
  std::shared_ptr<DocumentController> documents = std::make_shared<DocumentController>(windowServices(), defaults);
  MainWindowController* window = documents->adopt(new MainWindowController(windowServices()));
  ScriptedPrompter& prompter = scriptedPrompter(*window);

  WindowedApp() {
    window->opening().setUpUntitled();
    window->tab().bringToFront();
  }
};

// The application's real commands over one shown window, its questions scripted.
struct CommandedApp : AppFixture {
  CommandedApp() {
    documents->registerCommands(registry);
    window->textBinding().highlighterServices = {bundleResources(), &MainQueue::asyncAfter};
    window->installCommandContext(&registry, Keymap::build(registry.allCommands(), {}, {}));
    window->resize(900, 600);
    window->tab().bringToFront();
    QApplication::setActiveWindow(window->window());
  }
  void load(const std::string& name, std::string_view contents) {
    writeFile(dir / name, contents);
    ASSERT_TRUE(window->opening().loadFile(dir / name));
    ASSERT_TRUE(waitForEditor(*window));
    // Edits wait for the index.
    ASSERT_TRUE(pumpUntil([&] { return window->session.documentBuffer->isEditable(); }));
  }
  bool enabled(const char* id) { return registry.isEnabled(id); }

  std::shared_ptr<DocumentController> documents = std::make_shared<DocumentController>(windowServices(), defaults);
  MainWindowController* window = documents->adopt(new MainWindowController(windowServices()));
  ScriptedPrompter& prompter = scriptedPrompter(*window);
  CommandRegistry registry;
};

// Windows whose view toggles and editor settings live in the fixture's store.
MainWindowController::Services sharedSettingsServices(AppFixture& fixture,
                                                      const std::shared_ptr<AppSettings>& settings) {
  MainWindowController::Services services = fixture.windowServices();
  services.defaults = fixture.defaults;
  services.settings = settings;
  return services;
}

// `count` lines of fifty bytes: "<prefix><n> " and dots; a count's first chunk of 4 MiB holds about
// 84,000 of them.
std::string fiftyByteLines(const std::string& prefix, int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) {
    std::string start = prefix + std::to_string(i) + " ";
    lines += start + std::string(49 - start.size(), '.') + "\n";
  }
  return lines;
}

// A line of a file, without its line feed.
std::string lineOfFile(const fs::path& file, int64_t line) {
  std::ifstream in(file);
  std::string text;
  for (int64_t i = 0; i <= line && std::getline(in, text); ++i) {
  }
  return text;
}

// The canvas point of a display column on a line the editor shows.
QPoint pointOn(const EditorView& editor, int64_t line, int64_t column) {
  const double x = editor.gutterWidth() + CanvasTextView::leftPadding + Theme::charWidth() * (double(column) + 0.2) -
                   editor.scroll().model.xOffset;
  const double y = (double(line) - editor.scroll().model.topPosition + 0.5) * Theme::lineHeight();
  return QPointF(x, y).toPoint();
}

}  // namespace

TEST(MainWindowControllerCommandsTest, TheFindCommandsSizeTheBarByItsRowsAndStepOnlyWhileItShowsAQuery) {
  CommandedApp app;
  MainWindowController& window = *app.window;
  app.load("words.txt", "alpha beta\nbeta gamma\n");
  FindBarController& bar = *window.layout().findBar();
  EXPECT_FALSE(app.enabled("find.close"));

  ASSERT_TRUE(app.registry.run("find.show"));
  EXPECT_EQ(window.layout().findBarHeight(), 36);
  EXPECT_FALSE(bar.isHidden());
  // An open bar with an empty field has nothing to step to.
  EXPECT_FALSE(app.enabled("find.next"));
  bar.searchField()->setText("beta");
  ASSERT_TRUE(app.registry.run("find.next"));
  auto selected = [&] { return window.editorView()->editController()->carets().primary; };
  ASSERT_TRUE(pumpUntil([&] { return selected().lower() == 6 && selected().upper() == 10; }));

  // The replace row makes 68; showing again keeps it, toggling it away keeps the bar at 36.
  ASSERT_TRUE(app.registry.run("replace.toggle"));
  EXPECT_EQ(window.layout().findBarHeight(), 68);
  ASSERT_TRUE(app.registry.run("find.show"));
  EXPECT_EQ(window.layout().findBarHeight(), 68);
  ASSERT_TRUE(app.registry.run("replace.toggle"));
  EXPECT_EQ(window.layout().findBarHeight(), 36);
  EXPECT_FALSE(bar.isHidden());

  // Closed, its text stays but the steps are off; a hidden bar toggled opens with the replace row.
  ASSERT_TRUE(app.registry.run("find.close"));
  EXPECT_TRUE(bar.isHidden());
  EXPECT_EQ(window.layout().findBarHeight(), 0);
  EXPECT_EQ(bar.searchField()->text(), "beta");
  EXPECT_FALSE(app.enabled("find.next"));
  EXPECT_FALSE(app.enabled("find.previous"));
  EXPECT_FALSE(app.enabled("find.close"));
  ASSERT_TRUE(app.registry.run("replace.toggle"));
  EXPECT_FALSE(bar.isHidden());
  EXPECT_EQ(window.layout().findBarHeight(), 68);

  // The bar can still be closed from another lens; it cannot be opened there.
  window.windowLenses().setViewMode(DocumentViewMode::bytes);
  EXPECT_FALSE(app.enabled("find.show"));
  EXPECT_FALSE(app.enabled("replace.toggle"));
  EXPECT_TRUE(app.enabled("find.close"));
}

TEST(MainWindowControllerCommandsTest, TheLockCommandShowsAReadOnlyFileAsLockedAndTheInPlaceSaveSparesALockedOne) {
  CommandedApp app;
  MainWindowController& window = *app.window;
  app.load("table.bin", "abcdef\n");
  std::optional<Command> lock = app.registry.command("file.toggleLock");
  ASSERT_TRUE(lock);

  // An edit that keeps the length can be written in place.
  window.editorView()->editController()->replaceBytes({0, 1}, Bytes{'x'}, "Typing");
  ASSERT_TRUE(window.saving().isDirty());
  EXPECT_TRUE(app.enabled("file.saveInPlace"));

  // A file that cannot be written shows as locked and cannot be locked by the user.
  window.saving().setWritabilityForTesting([](const auto&) { return FileWritability::noWriteAccess; });
  EXPECT_TRUE(lock->isOn());
  EXPECT_FALSE(lock->isEnabled());
  window.saving().setWritabilityForTesting([](const auto&) { return FileWritability::writable; });
  EXPECT_FALSE(lock->isOn());
  EXPECT_TRUE(lock->isEnabled());

  // Locked by the user it stays unwritten, whatever the in-place check would say; no question.
  ASSERT_TRUE(app.registry.run("file.toggleLock"));
  EXPECT_TRUE(lock->isOn());
  EXPECT_TRUE(lock->isEnabled());
  app.registry.command("file.saveInPlace")->run();
  EXPECT_TRUE(app.prompter.modalAlerts.empty());
  EXPECT_EQ(readFile(app.dir / "table.bin"), "abcdef\n");

  // Unlocked, the question comes first and "Save In Place" writes the bytes where they are.
  ASSERT_TRUE(app.registry.run("file.toggleLock"));
  app.prompter.modalAnswers = {0};
  ASSERT_TRUE(app.registry.run("file.saveInPlace"));
  ASSERT_EQ(app.prompter.modalAlerts.size(), 1u);
  EXPECT_EQ(app.prompter.modalAlerts[0].messageText, "Save in place (non-atomic)?");
  ASSERT_TRUE(pumpUntil([&] { return readFile(app.dir / "table.bin") == "xbcdef\n"; }));
  ASSERT_TRUE(pumpUntil([&] { return !window.saving().isDirty(); }));
}

TEST(MainWindowControllerCommandsTest, TheFoldCommandsWorkOnTheStructuresRegionsOnlyInTheTextLensWithoutWrap) {
  CommandedApp app;
  MainWindowController& window = *app.window;
  EditorView& view = *window.editorView();
  app.load("data.json", "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {\n    \"c\": 3\n  }\n}\n");
  ASSERT_TRUE(pumpUntil([&] { return !view.foldState.foldableByHeader().empty(); }));
  const size_t regions = view.foldState.foldableByHeader().size();

  ASSERT_TRUE(app.registry.run("fold.all"));
  EXPECT_EQ(view.foldState.collapsed().size(), regions);
  ASSERT_TRUE(app.registry.run("fold.unfoldAll"));
  EXPECT_TRUE(view.foldState.collapsed().empty());
  EXPECT_TRUE(view.foldState.collapsedHeaderLines().empty());
  EXPECT_EQ(view.foldState.foldableByHeader().size(), regions);
  // Unfolding is no edit.
  EXPECT_FALSE(window.saving().isDirty());

  window.viewActions()->toggleWrap();
  for (const char* id : {"fold.toggle", "fold.all", "fold.unfoldAll"}) EXPECT_FALSE(app.enabled(id)) << id;
  window.viewActions()->toggleWrap();
  EXPECT_TRUE(app.enabled("fold.toggle"));
  window.windowLenses().setViewMode(DocumentViewMode::bytes);
  for (const char* id : {"fold.toggle", "fold.all", "fold.unfoldAll"}) EXPECT_FALSE(app.enabled(id)) << id;
}

TEST(MainWindowControllerCommandsTest, TheCaretCommandsAddCaretsAndLeaveTheFocusInTheEditor) {
  CommandedApp app;
  MainWindowController& window = *app.window;
  app.load("lines.txt", "foo one\nfoo two\nfoo three\n");
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.window()));
  auto controller = window.editorView()->editController();

  // Typing went to the find field; a caret command from the menu brings it back to the editor.
  ASSERT_TRUE(app.registry.run("find.show"));
  ASSERT_TRUE(window.layout().findBar()->searchField()->hasFocus());
  ASSERT_TRUE(app.registry.run("selection.addCaretBelow"));
  EXPECT_EQ(controller->carets().all().size(), 2u);
  EXPECT_TRUE(window.editorView()->hasFocus());

  controller->select({0, 0});
  ASSERT_TRUE(app.registry.run("selection.addNextOccurrence"));
  EXPECT_EQ(controller->carets().primary.lower(), 0);
  EXPECT_EQ(controller->carets().primary.upper(), 3);

  window.windowLenses().setViewMode(DocumentViewMode::bytes);
  for (const char* id : {"selection.addNextOccurrence", "selection.addCaretAbove", "selection.addCaretBelow"})
    EXPECT_FALSE(app.enabled(id)) << id;
}

TEST(MainWindowControllerCommandsTest, GoToSymbolIsEnabledFromTheOutlineKeptUntilTheStructureChanges) {
  CommandedApp app;
  MainWindowController& window = *app.window;
  app.load("notes.txt", "Intro\nUsage\n");
  auto structure = std::make_shared<OutlinedText>(OutlineForest{node("Intro", 0, 0)});
  window.editorView()->canvas().highlightProvider = structure;

  // The palette asks on every keystroke; the outline is walked once.
  for (int keystroke = 0; keystroke < 50; ++keystroke) EXPECT_TRUE(app.enabled("nav.gotoSymbol"));
  EXPECT_EQ(structure->outlineCalls, 1);

  // Until the structure says it changed, the kept answer stands.
  structure->forest.clear();
  EXPECT_TRUE(app.enabled("nav.gotoSymbol"));
  window.textBinding().updateFoldableRegions();
  EXPECT_FALSE(app.enabled("nav.gotoSymbol"));
  EXPECT_EQ(structure->outlineCalls, 2);

  // Another lens has no symbols, without asking the outline.
  structure->forest = {node("Usage", 6, 1)};
  window.textBinding().updateFoldableRegions();
  window.windowLenses().setViewMode(DocumentViewMode::bytes);
  const int calls = structure->outlineCalls;
  EXPECT_FALSE(app.enabled("nav.gotoSymbol"));
  EXPECT_EQ(structure->outlineCalls, calls);
}

TEST(MainWindowControllerCommandsTest, TheLensAndTheFilesNameDecideWhatTheWindowsCommandsOffer) {
  struct Case {
    const char* file;
    DocumentViewMode mode;
    std::vector<std::string> enabled;
  };
  const std::vector<std::string> probes{"file.print",      "view.goToLine",   "nav.gotoByte",
                                        "find.show",       "format.document", "format.minify",
                                        "schema.validate", "encoding.reopen", "transform.trimTrailing"};
  const Case cases[] = {
      {"data.json",
       DocumentViewMode::text,
       {"file.print", "view.goToLine", "nav.gotoByte", "find.show", "format.document", "format.minify",
        "schema.validate", "encoding.reopen", "transform.trimTrailing"}},
      {"data.json", DocumentViewMode::bytes, {"view.goToLine", "nav.gotoByte", "schema.validate", "encoding.reopen"}},
      {"data.json", DocumentViewMode::table, {"view.goToLine", "schema.validate", "encoding.reopen"}},
      {"data.json", DocumentViewMode::log, {"view.goToLine", "nav.gotoByte", "schema.validate", "encoding.reopen"}},
      // TOML formats but has no minifier; JSON under another name is not validated.
      {"config.toml",
       DocumentViewMode::text,
       {"file.print", "view.goToLine", "nav.gotoByte", "find.show", "format.document", "encoding.reopen",
        "transform.trimTrailing"}},
      {"data.txt",
       DocumentViewMode::text,
       {"file.print", "view.goToLine", "nav.gotoByte", "find.show", "encoding.reopen", "transform.trimTrailing"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " in lens " << int(c.mode));
    CommandedApp app;
    app.load(c.file, "{\"a\": 1}\n");
    app.window->windowLenses().setViewMode(c.mode);
    std::vector<std::string> enabled;
    for (const std::string& id : probes)
      if (app.enabled(id.c_str())) enabled.push_back(id);
    EXPECT_EQ(enabled, c.enabled);
  }

  // An untitled document has no file to reopen, format by or validate.
  CommandedApp untitled;
  untitled.window->opening().setUpUntitled();
  ASSERT_TRUE(waitForEditor(*untitled.window));
  for (const char* id : {"format.document", "format.minify", "schema.validate", "encoding.reopen"})
    EXPECT_FALSE(untitled.enabled(id)) << id;
}

TEST(MainWindowControllerCommandsTest, ClearingTheHighlightRulesIsEnabledByTheSharedRulesInAnyWindowAndLens) {
  CommandedApp app;
  app.load("data.csv", "a,b\n1,2\n");
  app.window->windowLenses().setViewMode(DocumentViewMode::table);
  std::shared_ptr<RuleModel> rules = RuleModel::shared();
  ASSERT_TRUE(rules->rules().empty());
  EXPECT_FALSE(app.enabled("decorations.clearRules"));
  ASSERT_FALSE(rules->add({"ERROR", "#ff0000", false, false}));
  EXPECT_TRUE(app.enabled("decorations.clearRules"));
  EXPECT_FALSE(app.enabled("decorations.addRule"));
  ASSERT_TRUE(app.registry.run("decorations.clearRules"));
  EXPECT_TRUE(rules->rules().empty());
  EXPECT_FALSE(app.enabled("decorations.clearRules"));
}

TEST(MainWindowControllerCommandsTest, QuickOpenRanksTheWorkspacesFilesAndOpensTheChosenOneThroughTheApplication) {
  WindowedApp app;
  MainWindowController& window = *app.window;
  // No workspace folder, then a remote one that has no listing here: a beep and no picker.
  EXPECT_FALSE(window.navigationActions()->canQuickOpen());
  window.navigationActions()->presentQuickOpen();
  app.documents->openWorkspace("ssh://build-host/srv/app");
  EXPECT_TRUE(window.navigationActions()->canQuickOpen());
  window.navigationActions()->presentQuickOpen();
  EXPECT_EQ(app.prompter.beeps, 2);
  EXPECT_EQ(window.commandContext().presenter().picker.panel(), nullptr);

  const fs::path root = app.dir / "tree";
  for (const char* file : {"src/main.cpp", "src/domain.cpp", "docs/maintenance.md", "lib/mainline/util.h", "README.md",
                           ".cache/main.cpp", "build/main.cpp"}) {
    fs::create_directories((root / file).parent_path());
    writeFile(root / file, "// " + std::string(file) + "\n");
  }
  writeFile(root / ".gitignore", "build/\n");
  app.documents->openWorkspace(root);
  window.navigationActions()->presentQuickOpen();
  ASSERT_TRUE(pumpUntil([&] { return window.commandContext().presenter().picker.panel() != nullptr; }));
  PickerPanel& panel = *window.commandContext().presenter().picker.panel();
  EXPECT_EQ(panel.field().placeholderText(), "Go to file…");
  // Hidden names and what the folder's ignore file names are not walked.
  EXPECT_EQ(window.commandContext().presenter().picker.rows().size(), 5u);
  // Matched against the path below the folder: the name's start beats the same letters inside a word.
  QTest::keyClicks(&panel.field(), "main.cpp");
  EXPECT_EQ(rowTexts(window), (std::vector<std::string>{"main.cpp | src/main.cpp", "domain.cpp | src/domain.cpp"}));
  EXPECT_EQ(app.prompter.beeps, 2);

  QTest::keyClick(&panel.field(), Qt::Key_Return);
  // The untouched untitled window takes the file.
  ASSERT_TRUE(pumpUntil([&] { return window.session.fileURL.has_value(); }));
  EXPECT_EQ(*window.session.fileURL, root / "src" / "main.cpp");
  EXPECT_EQ(app.documents->controllers().size(), 1u);
}

TEST(MainWindowControllerCommandsTest, GoToSymbolListsTheFlattenedOutlineAndPutsTheCaretOnTheChosenEntry) {
  AppFixture fixture;
  writeFile(fixture.dir / "notes.txt", "Intro\n  detail\nUsage\n  flags\n  files\n");
  MainWindowController window(fixture.windowServices());
  ScriptedPrompter& prompter = scriptedPrompter(window);
  // No structure provider, then one without an outline: a beep each.
  window.navigationActions()->presentGoToSymbol();
  ASSERT_TRUE(window.opening().loadFile(fixture.dir / "notes.txt"));
  ASSERT_TRUE(waitForEditor(window));
  auto structure = std::make_shared<OutlinedText>(OutlineForest{});
  window.editorView()->canvas().highlightProvider = structure;
  window.navigationActions()->presentGoToSymbol();
  EXPECT_EQ(prompter.beeps, 2);
  EXPECT_EQ(window.commandContext().presenter().picker.panel(), nullptr);

  structure->forest = {node("Intro", 0, 0, {node("detail", 8, 1)}),
                       node("Usage", 15, 2, {node("flags", 23, 3), node("files", 31, 4)})};
  window.navigationActions()->presentGoToSymbol();
  ASSERT_NE(window.commandContext().presenter().picker.panel(), nullptr);
  PickerPanel& panel = *window.commandContext().presenter().picker.panel();
  EXPECT_EQ(panel.field().placeholderText(), "Go to symbol…");
  EXPECT_EQ(rowTexts(window), (std::vector<std::string>{"Intro | Line 1", "  detail | Line 2", "Usage | Line 3",
                                                        "  flags | Line 4", "  files | Line 5"}));
  // The outline was captured when the picker opened.
  structure->forest.clear();
  QTest::keyClicks(&panel.field(), " fl ");
  EXPECT_EQ(rowTexts(window), (std::vector<std::string>{"  flags | Line 4", "  files | Line 5"}));
  QTest::keyClick(&panel.field(), Qt::Key_Return);
  ASSERT_TRUE(pumpUntil([&] { return window.editorView()->editController()->carets().primary.head == 23; }));
  EXPECT_TRUE(window.editorView()->editController()->carets().primary.isCaret());
  EXPECT_EQ(prompter.beeps, 2);

  // Outside the text lens there are no symbols to go to, even with an outline.
  structure->forest = {node("Intro", 0, 0)};
  window.windowLenses().setViewMode(DocumentViewMode::bytes);
  window.navigationActions()->presentGoToSymbol();
  EXPECT_EQ(prompter.beeps, 3);
}

TEST(MainWindowControllerCommandsTest, FindStepsSearchWithTheBarsQueryAndOnlyAnOpenBarWithTextIsAnActiveQuery) {
  AppFixture fixture;
  writeFile(fixture.dir / "log.txt", "alpha beta\nBeta gamma\nbeta\n");
  MainWindowController window(fixture.windowServices());
  ASSERT_TRUE(window.opening().loadFile(fixture.dir / "log.txt"));
  ASSERT_TRUE(waitForEditor(window));
  FindBarController& bar = *window.layout().findBar();

  struct Case {
    bool open;
    const char* text;
    bool caseToggle;
    bool active;
  };
  for (const Case& c :
       {Case{false, "beta", false, false}, Case{true, "", false, false}, Case{true, "beta", false, true},
        Case{true, "beta", true, true}, Case{false, "", true, false}}) {
    SCOPED_TRACE(std::string(c.text) + (c.open ? " open" : " closed"));
    if (c.open) {
      bar.open(false);
    } else {
      bar.close();
    }
    bar.searchField()->setText(QString::fromUtf8(c.text));
    bar.caseToggle()->setChecked(c.caseToggle);
    EXPECT_EQ(window.findActions()->hasActiveFindQuery(), c.active);
  }

  // The steps search even while the bar is hidden, with its field and toggles: "Beta" on line 2 is
  // skipped when case matters.
  bar.searchField()->setText("beta");
  bar.caseToggle()->setChecked(true);
  bar.close();
  auto selected = [&] { return window.editorView()->editController()->carets().primary; };
  window.findActions()->findNext();
  ASSERT_TRUE(pumpUntil([&] { return selected().lower() == 6; }));
  window.findActions()->findNext();
  ASSERT_TRUE(pumpUntil([&] { return selected().lower() == 22; }));
  window.findActions()->findPrevious();
  ASSERT_TRUE(pumpUntil([&] { return selected().lower() == 6; }));
  EXPECT_EQ(selected().upper(), 10);
}

TEST(MainWindowControllerCommandsTest, TheCloseCommandIsMarkedUntilTheNextTurnAndClosesOnlyAfterTheQuestion) {
  WindowedApp app;
  MainWindowController* other = app.documents->newTab(std::nullopt);
  QPointer<MainWindowController> window(app.window);
  typeInto(*window);

  // Cancel keeps the window; the mark lasts until the event loop turns.
  window->fileActions()->performWindowClose();
  ASSERT_EQ(app.prompter.modalAlerts.size(), 1u);
  EXPECT_TRUE(window->commandContext().closingViaCommand());
  QCoreApplication::processEvents();
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->commandContext().closingViaCommand());

  app.prompter.modalAnswers.push_back(1);  // Don't Save
  window->fileActions()->performWindowClose();
  EXPECT_EQ(app.documents->controllers(), std::vector<MainWindowController*>{other});
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
}

TEST(MainWindowControllerCommandsTest, TheOpenPanelOfAWindowWithoutAnApplicationLoadsIntoItAfterTheDiscardQuestion) {
  AppFixture fixture;
  writeFile(fixture.dir / "first.txt", "first\n");
  writeFile(fixture.dir / "second.log", "second\n");
  writeFile(fixture.dir / "third.txt", "third\n");
  gzipFile(fixture.dir / "third.txt", fixture.dir / "third.txt.gz");
  MainWindowController::Services services = fixture.windowServices();
  services.temporaryDirectory = fixture.dir.path();
  MainWindowController window(services);
  ScriptedPrompter& prompter = scriptedPrompter(window);
  ASSERT_TRUE(window.opening().loadFile(fixture.dir / "first.txt"));
  typeInto(window);

  // Cancel on the question keeps the edited document.
  window.fileActions()->openDocumentPanel();
  ASSERT_EQ(prompter.openPanels.size(), 1u);
  EXPECT_FALSE(prompter.openPanels[0].chooseDirectories);
  prompter.answerOpenPanel(fixture.dir / "second.log");
  ASSERT_EQ(prompter.modalAlerts.size(), 1u);
  EXPECT_EQ(prompter.modalAlerts[0].messageText, "Save changes to “first.txt” before closing?");
  EXPECT_EQ(window.session.fileURL, fixture.dir / "first.txt");
  EXPECT_TRUE(window.saving().hasUnsavedChanges());

  // Don't Save: the chosen file replaces it in this very window.
  prompter.modalAnswers.push_back(1);
  window.fileActions()->openDocumentPanel();
  prompter.answerOpenPanel(fixture.dir / "second.log");
  EXPECT_EQ(prompter.modalAlerts.size(), 2u);
  EXPECT_EQ(window.session.fileURL, fixture.dir / "second.log");
  EXPECT_EQ(window.windowTitle(), "second.log");

  // A gzip file is decompressed; a clean document is replaced without a question.
  window.fileActions()->openDocumentPanel();
  prompter.answerOpenPanel(fixture.dir / "third.txt.gz");
  ASSERT_TRUE(pumpUntil([&] { return window.windowTitle() == "third.txt.gz"; }));
  EXPECT_EQ(prompter.modalAlerts.size(), 2u);

  // A cancelled panel changes nothing.
  window.fileActions()->openDocumentPanel();
  prompter.answerOpenPanel(std::nullopt);
  EXPECT_EQ(window.windowTitle(), "third.txt.gz");
}

TEST(MainWindowControllerCommandsTest, TheOpenPanelOfAWindowWithAnApplicationOpensThroughIt) {
  WindowedApp app;
  const fs::path file = app.dir / "report.csv";
  writeFile(file, "a,b\n");
  typeInto(*app.window);
  app.window->fileActions()->openDocumentPanel();
  app.prompter.answerOpenPanel(file);
  // The edited window is kept and the file gets a tab of its own, without a question.
  EXPECT_TRUE(app.prompter.modalAlerts.empty());
  ASSERT_EQ(app.documents->controllers().size(), 2u);
  EXPECT_EQ(app.documents->controllers()[1]->session.fileURL, file);
}

TEST(MainWindowControllerCommandsTest, ToggleWrapFlipsTheSharedPreferenceAndEveryWindowWrapsAccordingly) {
  AppFixture fixture;
  int posts = 0;
  auto token = NotificationCenter::defaultCenter().addObserver(std::string(kViewPreferencesChangedNotification),
                                                               [&](const Notification&) { ++posts; });
  MainWindowController::Services services = fixture.windowServices();
  services.defaults = fixture.defaults;
  MainWindowController window(services);
  MainWindowController other(services);
  ViewPreferences preferences(fixture.defaults, NotificationCenter::defaultCenter());
  window.viewActions()->toggleWrap();
  EXPECT_TRUE(preferences.wrapEnabled());
  EXPECT_TRUE(window.editorView()->isWrapEnabled());
  EXPECT_TRUE(other.editorView()->isWrapEnabled());
  other.viewActions()->toggleWrap();
  EXPECT_FALSE(preferences.wrapEnabled());
  EXPECT_FALSE(window.editorView()->isWrapEnabled());
  EXPECT_EQ(posts, 2);
}

TEST(MainWindowControllerCommandsTest, ToggleMinimapFlipsTheSharedSwitchAndEveryWindowSharingItShowsTheStrip) {
  AppFixture fixture;
  auto settings = std::make_shared<AppSettings>(fixture.defaults);
  MainWindowController::Services services = sharedSettingsServices(fixture, settings);
  MainWindowController window(services);
  MainWindowController other(services);
  // Without editor settings a window keeps a switch of its own.
  services.settings = nullptr;
  MainWindowController alone(services);
  auto shown = [](const MainWindowController& each) { return !each.editorView()->minimap().isHidden(); };
  ASSERT_FALSE(shown(window));

  window.viewActions()->toggleMinimap();
  EXPECT_TRUE(settings->minimapEnabled());
  EXPECT_TRUE(other.viewActions()->isMinimapEnabled());
  EXPECT_TRUE(shown(window));
  EXPECT_TRUE(shown(other));
  EXPECT_FALSE(alone.viewActions()->isMinimapEnabled());
  EXPECT_FALSE(shown(alone));

  other.viewActions()->toggleMinimap();
  EXPECT_FALSE(settings->minimapEnabled());
  EXPECT_FALSE(shown(window));
  EXPECT_FALSE(shown(other));
  alone.viewActions()->toggleMinimap();
  EXPECT_TRUE(shown(alone));
  EXPECT_FALSE(settings->minimapEnabled());
  EXPECT_FALSE(shown(window));
}

TEST(MainWindowControllerCommandsTest, TheCommandContextReachesThePaletteAndTheEditorsContextMenu) {
  AppFixture fixture;
  writeFile(fixture.dir / "list.txt", "b\na\n");
  MainWindowController window(fixture.windowServices());
  auto registry = std::make_shared<CommandRegistry>();
  registry->registerCommand({.id = "lines.sort", .title = "Sort Lines"});
  registry->registerCommand({.id = "nav.gotoByte", .title = "Go to Byte…", .isEnabled = [] { return false; }});
  window.installCommandContext(registry, std::make_shared<const Keymap>());
  EXPECT_EQ(window.commandContext().presenter().registry.lock(), registry);
  EXPECT_EQ(window.editorView()->commandRegistry, registry);

  window.navigationActions()->presentCommandPalette();
  ASSERT_NE(window.commandContext().presenter().palette.panel(), nullptr);

  ASSERT_TRUE(window.opening().loadFile(fixture.dir / "list.txt"));
  ASSERT_TRUE(waitForEditor(window));
  ASSERT_TRUE(window.editorView()->makeContextMenu);
  QGuiApplication::clipboard()->setText("pasted");
  std::unique_ptr<QMenu> menu(window.editorView()->makeContextMenu(*window.editorView()));
  std::vector<std::string> items;
  for (QAction* action : menu->actions())
    items.push_back(action->isSeparator() ? "-" : action->text().toStdString() + (action->isEnabled() ? "" : " (off)"));
  // Nothing is selected: Cut and Copy are off.
  EXPECT_EQ(items, (std::vector<std::string>{"Cut (off)", "Copy (off)", "Paste", "-", "Sort Lines"}));
}

TEST(MainWindowControllerCommandsTest, TheViewCommandsWriteTheSharedSettingsAndTheMinimapHidesWithoutARebuild) {
  AppFixture fixture;
  auto settings = std::make_shared<AppSettings>(fixture.defaults);
  MainWindowController::Services services = sharedSettingsServices(fixture, settings);
  auto documents = std::make_shared<DocumentController>(services, fixture.defaults);
  MainWindowController* window = documents->adopt(new MainWindowController(services));
  CommandRegistry registry;
  documents->registerCommands(registry);
  window->resize(900, 600);
  window->tab().bringToFront();
  writeFile(fixture.dir / "notes.md", "# Title\n\n- item\n- other\n");
  ASSERT_TRUE(window->opening().loadFile(fixture.dir / "notes.md"));
  if (window->viewMode() != DocumentViewMode::text) window->windowLenses().setViewMode(DocumentViewMode::text);
  ASSERT_TRUE(waitForEditor(*window));
  ASSERT_TRUE(pumpUntil([&] { return window->session.documentBuffer->isEditable(); }));
  int posts = 0;
  auto token = NotificationCenter::defaultCenter().addObserver(std::string(kViewPreferencesChangedNotification),
                                                               [&](const Notification&) { ++posts; });

  // Each toggle writes the opposite of what it read and tells every window.
  struct Flag {
    const char* id;
    const char* key;
    bool before;
  };
  for (const Flag& flag : {Flag{"view.toggleDecorations", "valueDecorationsEnabled", true},
                           Flag{"view.toggleRainbow", "rainbowEnabled", false},
                           Flag{"view.toggleSticky", "stickyScrollEnabled", true},
                           Flag{"view.toggleRibbon", "ribbonEnabled", true},
                           Flag{"view.toggleChangeBars", "changeBarsEnabled", false}}) {
    SCOPED_TRACE(flag.id);
    EXPECT_EQ(registry.command(flag.id)->isOn(), flag.before);
    const int before = posts;
    ASSERT_TRUE(registry.run(flag.id));
    EXPECT_EQ(fixture.defaults->boolean(flag.key), !flag.before);
    EXPECT_EQ(registry.command(flag.id)->isOn(), !flag.before);
    EXPECT_EQ(posts, before + 1);
  }

  // Outline mode is for Markdown and plain text.
  ASSERT_TRUE(registry.run("view.toggleOutlineMode"));
  EXPECT_TRUE(window->textBinding().outlineMode().isEnabled());
  ASSERT_TRUE(registry.run("view.toggleOutlineMode"));
  EXPECT_FALSE(window->textBinding().outlineMode().isEnabled());

  // The review of changes needs some.
  EXPECT_FALSE(registry.isEnabled("view.showChanges"));
  window->editorView()->editController()->insertText("x", true, "Typing");
  EXPECT_TRUE(registry.isEnabled("view.showChanges"));
  window->editorView()->editController()->undo->undoManager->undo();
  EXPECT_FALSE(registry.isEnabled("view.showChanges"));
  // Saved, the document is its file again.
  window->editorView()->editController()->insertText("y", true, "Typing");
  EXPECT_TRUE(registry.isEnabled("view.showChanges"));
  window->saving().save();
  ASSERT_TRUE(pumpUntil([&] { return !window->saving().isSaveInProgress() && !window->saving().isDirty(); }));
  ASSERT_TRUE(pumpUntil([&] { return window->editorView()->editController() != nullptr; }));
  // Commands wait behind the count of the file written, as the user's input does.
  ASSERT_TRUE(pumpUntil([&] { return window->session.documentBuffer->isEditable(); }));
  EXPECT_FALSE(registry.isEnabled("view.showChanges"));

  // The minimap: on builds the strip, off hides it and builds nothing.
  EditorView& editor = *window->editorView();
  ASSERT_FALSE(registry.command("view.toggleMinimap")->isOn());
  ASSERT_TRUE(registry.run("view.toggleMinimap"));
  EXPECT_TRUE(settings->minimapEnabled());
  EXPECT_TRUE(editor.minimap().isVisible());
  // Built once the strip has its height and the reopened document its lines.
  EXPECT_TRUE(pumpUntil([&] { return !editor.minimap().shape.empty(); }));
  editor.minimap().shape.clear();
  ASSERT_TRUE(registry.run("view.toggleMinimap"));
  EXPECT_FALSE(settings->minimapEnabled());
  EXPECT_FALSE(editor.minimap().isVisible());
  EXPECT_TRUE(editor.minimap().shape.empty());
  ASSERT_TRUE(registry.run("view.toggleMinimap"));
  EXPECT_TRUE(pumpUntil([&] { return !editor.minimap().shape.empty(); }));

  // The font size is the application's, one point a run.
  ASSERT_TRUE(registry.run("view.increaseFontSize"));
  ASSERT_TRUE(registry.run("view.increaseFontSize"));
  EXPECT_EQ(fixture.defaults->number(AppSettings::kFontSizeKey), 15);

  // A JSON document has no outline mode; the ribbon stays a choice in every lens.
  writeFile(fixture.dir / "data.json", "{\"a\": 1}\n");
  ASSERT_TRUE(window->opening().loadFile(fixture.dir / "data.json"));
  EXPECT_FALSE(registry.isEnabled("view.toggleOutlineMode"));
  window->windowLenses().setViewMode(DocumentViewMode::bytes);
  EXPECT_FALSE(registry.isEnabled("view.toggleRainbow"));
  EXPECT_TRUE(registry.isEnabled("view.toggleRibbon"));
}

// A save opens the document again on the file written and counts its lines anew (the count held
// here after its first chunk): meanwhile the document takes no edits, and "Q", typed at the start
// of line 150,001, waits. What the user does next by each road waits behind it, then "W" is typed;
// once the count lands everything happens in the order done, and the caret stays where it went. A
// lens switch takes its turn too, carrying the place gone to by what came before it; a scroll made
// meanwhile is where the view goes back once what came before it is in.
TEST(MainWindowControllerCommandsTest, WhatIsDoneWhileTheFileASaveWroteIsCountedHappensInTheOrderDone) {
  const int64_t kLine = 150'000;
  const std::string kPrefix = "2024-01-02 10:00:00 INFO event ";
  auto original = [&](int64_t line) {
    std::string start = kPrefix + std::to_string(line) + " ";
    return start + std::string(49 - start.size(), '.');
  };
  struct Case {
    const char* name;
    std::function<void(CommandedApp&, EditorView&)> act;
    // Lines of the document once all is done, and of the file on disk (none: as before the save).
    std::vector<std::pair<int64_t, std::string>> lines;
    std::optional<std::pair<int64_t, std::string>> saved = std::nullopt;
    // The caret's line once all is done; none: not checked.
    std::optional<int64_t> caretLine = std::nullopt;
  };
  // The user scrolls the text to its start with the scroller, then switches there and back.
  auto toLensAndBack = [](const char* lens) {
    return [lens](CommandedApp& app, EditorView& editor) {
      editor.scroll().verticalScroller->triggerAction(QAbstractSlider::SliderToMinimum);
      ASSERT_TRUE(app.registry.run(lens));
      ASSERT_TRUE(app.registry.run("view.showAsText"));
    };
  };
  const Case cases[] = {
      {"Ctrl+L and line 400",
       [](CommandedApp& app, EditorView& editor) {
         QTest::keyClick(&editor, Qt::Key_L, Qt::ControlModifier);
         ASSERT_EQ(app.prompter.textPrompts.size(), 2u);
         app.prompter.answerText("400");
       },
       {{kLine, "XQ" + original(kLine)}, {399, "W" + original(399)}}},
      {"Ctrl+F, a word, Return and Escape",
       [](CommandedApp& app, EditorView& editor) {
         QTest::keyClick(&editor, Qt::Key_F, Qt::ControlModifier);
         QLineEdit& field = *app.window->layout().findBar()->searchField();
         QTest::keyClicks(&field, "event 160000 ");
         QTest::keyClick(&field, Qt::Key_Return);
         QTest::keyClick(&field, Qt::Key_Escape);
       },
       {{kLine, "XQ" + original(kLine)}, {160'000, "2024-01-02 10:00:00 INFO W" + original(160'000).substr(38)}}},
      {"Edit > Paste",
       [](CommandedApp&, EditorView& editor) {
         QGuiApplication::clipboard()->setText("P");
         EditMenuActions::perform(EditMenuActions::Action::paste, &editor);
       },
       {{kLine, "XQPW" + original(kLine)}}},
      {"Edit > Undo",
       [](CommandedApp&, EditorView& editor) { EditMenuActions::perform(EditMenuActions::Action::undo, &editor); },
       {{kLine, "XW" + original(kLine)}}},
      {"Save from the palette",
       [](CommandedApp& app, EditorView&) { ASSERT_TRUE(app.registry.run("file.save")); },
       {{kLine, "XQW" + original(kLine)}},
       std::pair<int64_t, std::string>{kLine, "XQ" + original(kLine)}},
      // The lens switch puts the caret, off the screen, on the first line shown: after "Q".
      {"the text scrolled to its start, the log lens and back",
       toLensAndBack("view.showAsLog"),
       {{kLine, "XQ" + original(kLine)}, {0, "W" + original(0)}}},
      {"the text scrolled to its start, the byte lens and back",
       toLensAndBack("view.showAsBytes"),
       {{kLine, "XQ" + original(kLine)}, {0, "W" + original(0)}}},
      // The switches take their turn after the go-to and "B": they carry the place gone to.
      {"Ctrl+L and line 400, \"B\", the byte lens and back",
       [](CommandedApp& app, EditorView& editor) {
         QTest::keyClick(&editor, Qt::Key_L, Qt::ControlModifier);
         app.prompter.answerText("400");
         QTest::keyClicks(&editor, "B");
         ASSERT_TRUE(app.registry.run("view.showAsBytes"));
         ASSERT_TRUE(app.registry.run("view.showAsText"));
       },
       {{kLine, "XQ" + original(kLine)}, {399, "BW" + original(399)}},
       std::nullopt,
       399},
      {"a click on the fourth line shown",
       [kLine](CommandedApp&, EditorView& editor) {
         QTest::mouseClick(&editor.canvas(), Qt::LeftButton, Qt::NoModifier, pointOn(editor, kLine + 3, 2));
       },
       {{kLine, "XQ" + original(kLine)}, {kLine + 3, "20W" + original(kLine + 3).substr(2)}}},
      {"Paste from the context menu on the fourth line shown",
       [kLine](CommandedApp&, EditorView& editor) {
         QGuiApplication::clipboard()->setText("P");
         const QPoint at = pointOn(editor, kLine + 3, 2);
         QContextMenuEvent event(QContextMenuEvent::Mouse, at, editor.canvas().mapToGlobal(at));
         QApplication::sendEvent(&editor.canvas(), &event);
         auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
         ASSERT_NE(menu, nullptr);
         ASSERT_EQ(menu->actions().at(2)->text(), "Paste");
         menu->actions().at(2)->trigger();
         menu->close();
       },
       {{kLine, "XQ" + original(kLine)}, {kLine + 3, "20PW" + original(kLine + 3).substr(2)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Hold hold(&LocalScanLineIndexBuilder::setHoldForTesting);
    CommandedApp app;
    MainWindowController& window = *app.window;
    window.show();
    app.load("server.log", fiftyByteLines(kPrefix, 200'000));
    window.windowLenses().setViewMode(DocumentViewMode::text);
    EditorView& editor = *window.editorView();
    PieceTableBuffer& buffer = *window.session.documentBuffer;
    window.goToHost().promptLine();
    app.prompter.answerText(std::to_string(kLine + 1));
    ASSERT_TRUE(pumpUntil([&] { return editor.editController()->carets().primary.head == kLine * 50; }));
    QTest::keyClicks(&editor, "X");

    hold.close();
    ASSERT_TRUE(window.saving().saveAndWait());
    ASSERT_TRUE(pumpUntil([&] { return hold.entered(); }));
    ASSERT_FALSE(buffer.isFullyIndexed());
    const int64_t before = buffer.byteCount();
    QTest::keyClicks(&editor, "Q");
    c.act(app, editor);
    QTest::keyClicks(&editor, "W");
    EXPECT_EQ(buffer.byteCount(), before);

    hold.open();
    auto done = [&] {
      if (!buffer.isFullyIndexed() || editor.input().count() > 0) return false;
      for (const auto& [line, text] : c.lines)
        if (buffer.lineText(line) != text) return false;
      return true;
    };
    pumpUntil(done);
    for (const auto& [line, text] : c.lines) EXPECT_EQ(buffer.lineText(line), text) << "line " << line;
    // Nothing still waiting moves the caret afterwards.
    QApplication::processEvents();
    if (c.caretLine) {
      EXPECT_EQ(buffer.position(editor.editController()->carets().primary.head).line, *c.caretLine);
    }
    const std::pair<int64_t, std::string> saved = c.saved.value_or(std::pair{kLine, "X" + original(kLine)});
    EXPECT_EQ(lineOfFile(app.dir / "server.log", saved.first), saved.second);
  }
}

// The count of the file a save wrote ends on its worker thread at any moment; here each count
// (held after its first chunk) ends just as the editor asks whether what waits still waits for it.
// "Q", typed meanwhile, is then applied, never given up with the beep, whichever road asks: the
// next key, a save in the queue whose own count ends so, closing the window by Ctrl+W or its close
// button (what the user typed is then asked about, and they stay).
TEST(MainWindowControllerCommandsTest, KeysWaitingForACountThatEndsAsTheEditorAsksAreAppliedNotDropped) {
  struct Case {
    const char* name;
    std::function<void(CommandedApp&, EditorView&)> act;
    const char* documentStart;
    const char* savedStart;
    bool askedToSave;
    int counts;  // ended as the editor asked
  };
  const Case cases[] = {
      {"the next key", [](CommandedApp&, EditorView& editor) { QTest::keyClicks(&editor, "W"); }, "XQW2024", "X2024-",
       false, 1},
      {"Ctrl+S, then a key",
       [](CommandedApp&, EditorView& editor) {
         QTest::keyClick(&editor, Qt::Key_S, Qt::ControlModifier);
         QTest::keyClicks(&editor, "W");
       },
       "XQW2024", "XQ2024", false, 2},
      {"Ctrl+W, then Cancel",
       [](CommandedApp& app, EditorView& editor) {
         app.prompter.modalAnswers = {2};
         QTest::keyClick(&editor, Qt::Key_W, Qt::ControlModifier);
       },
       "XQ2024-", "X2024-", true, 1},
      {"the close button, then Cancel",
       [](CommandedApp& app, EditorView&) {
         app.prompter.modalAnswers = {2};
         TabGroupWindow::of(app.window)->close();
       },
       "XQ2024-", "X2024-", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Hold hold(&LocalScanLineIndexBuilder::setHoldForTesting);
    CommandedApp app;
    app.window->show();
    app.load("big.txt", fiftyByteLines("2024-01-02 10:00:00 INFO event ", 200'000));
    MainWindowController& window = *app.window;
    QPointer<MainWindowController> open(&window);
    EditorView& editor = *window.editorView();
    PieceTableBuffer& buffer = *window.session.documentBuffer;
    QTest::keyClicks(&editor, "X");
    hold.close();
    ASSERT_TRUE(window.saving().saveAndWait());
    ASSERT_TRUE(pumpUntil([&] { return hold.entered(); }));
    QTest::keyClicks(&editor, "Q");
    ASSERT_EQ(editor.input().count(), 1u);

    // From now on each count ends as the editor asks; the next one is held again.
    std::shared_ptr<int> countsEnded = endCountsAsTheEditorAsks(
        window, [&hold] { hold.open(); }, [&hold] { hold.close(); });
    c.act(app, editor);
    ASSERT_TRUE(open);
    ASSERT_TRUE(pumpUntil([&] {
      return open && buffer.isFullyIndexed() && !editor.input().waits() && !window.saving().isSaveInProgress();
    }));
    EXPECT_EQ(*countsEnded, c.counts);
    EXPECT_EQ(app.prompter.beeps, 0);
    EXPECT_EQ(contentOf(buffer).substr(0, 7), c.documentStart);
    EXPECT_EQ(lineOfFile(app.dir / "big.txt", 0).substr(0, 6), c.savedStart);
    ASSERT_EQ(app.prompter.modalAlerts.size(), c.askedToSave ? 1u : 0u);
    if (c.askedToSave) {
      EXPECT_EQ(app.prompter.modalAlerts.front().messageText, "Save changes to \u201Cbig.txt\u201D before closing?");
    }
  }
}
