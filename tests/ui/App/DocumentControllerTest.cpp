#include "ui/App/DocumentController.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabBar>
#include <QTest>

#include "Commands/CommandRegistry.h"
#include "platform/Dispatch.h"
#include "ui/App/AppTestSupport.h"
#include "ui/App/DockController.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowTab.h"
#include "ui/DockTestSupport.h"
#include "ui/Dock/DockLayoutController.h"
#include "AI/AIKeyState.h"
#include "App/BuildInfo.h"
#include "App/QuarnResources.h"
#include "support/InMemorySecretStore.h"
#include "support/ScopedEnvironment.h"
#include "support/ScriptedPrompter.h"
#include "support/TestGrammars.h"
#include "ui/App/SettingsWindow.h"
#include "ui/Dock/Panels/NavigatorContentViewController.h"
#include "ui/Dock/Panels/WorkspaceContentViewController.h"
#include "ui/App/TabGroupWindow.h"
#include "ui/UITestSupport.h"

using namespace quarn;
using quarn::test::AppFixture;
using quarn::test::dropFile;
using quarn::test::InMemorySecretStores;
using quarn::test::pumpUntil;
using quarn::test::readFile;
using quarn::test::ScriptedPrompter;
using quarn::test::scriptedPrompter;
using quarn::test::typeInto;
using quarn::test::writeFile;

namespace {

struct FakeConnection final : ConnectionCoordinator {
  explicit FakeConnection(std::string name) : name(std::move(name)) {}
  std::string host() const override { return name; }
  std::shared_ptr<ContentProvider> openProvider(const std::string&, std::optional<RemoteMode>,
                                                std::string* = nullptr) override {
    return nullptr;
  }
  std::string name;
};

struct RecordingRemote final : RemoteSessionCoordinator {
  void openFile(const std::filesystem::path& url, Completion) override { opened.push_back(url); }
  void release(const std::shared_ptr<ConnectionCoordinator>& connection, bool stillInUse) override {
    released.emplace_back(connection, stillInUse);
  }
  std::vector<std::filesystem::path> opened;
  std::vector<std::pair<std::shared_ptr<ConnectionCoordinator>, bool>> released;
};

// A fresh application: one empty untitled window in a live session.
struct Application : AppFixture {
  Application() {
    DocumentController::Factories factories;
    factories.remote = [this](DocumentController&) { return remote; };
    factories.preferences = [this](DocumentController&) {
      ++settingsWindowsMade;
      return std::make_shared<SettingsWindowPresenter>(theme.settings, theme.store);
    };
    documents = std::make_shared<DocumentController>(windowServices(), defaults, factories);
    panels = quarn::test::registerCountingPanels(documents->dock());
    documents->onRequestQuit = [this] { ++quitRequests; };
    documents->liveSession = true;
    first = documents->adopt(new MainWindowController(windowServices()));
    first->opening().setUpUntitled();
  }
  std::filesystem::path file(const std::string& name, std::string_view contents = "text\n") {
    writeFile(dir / name, contents);
    return dir / name;
  }
  std::vector<std::string> titles() {
    std::vector<std::string> list;
    for (auto* window : documents->controllers()) list.push_back(window->windowTitle().toStdString());
    return list;
  }

  std::shared_ptr<RecordingRemote> remote = std::make_shared<RecordingRemote>();
  quarn::test::ThemeSources theme;
  int settingsWindowsMade = 0;
  std::shared_ptr<DocumentController> documents;
  std::vector<std::shared_ptr<quarn::test::CountingPanelDescriptor>> panels;
  MainWindowController* first;
  int quitRequests = 0;
};

// Each row's command is registered, in the rows' order among whatever other families register in
// between, with the row's title, subtitle and default chord; `alsoCheck` looks at the rest.
template <class Row, size_t N, class Check>
void expectListedInOrder(CommandRegistry& registry, const Row (&rows)[N], const Check& alsoCheck) {
  std::vector<std::string> expected;
  for (const Row& row : rows) expected.push_back(row.id);
  std::vector<std::string> registered;
  for (const Command& command : registry.allCommands())
    if (std::find(expected.begin(), expected.end(), command.id.rawValue) != expected.end())
      registered.push_back(command.id.rawValue);
  EXPECT_EQ(registered, expected);

  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    std::optional<Command> command = registry.command(row.id);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->title, row.title);
    EXPECT_EQ(command->subtitle, row.subtitle ? std::optional<std::string>(row.subtitle) : std::nullopt);
    if (row.chord) {
      ASSERT_TRUE(KeyChord::parse(row.chord));
      EXPECT_EQ(command->defaultChord, KeyChord::parse(row.chord));
    } else {
      EXPECT_FALSE(command->defaultChord);
    }
    alsoCheck(row, *command);
  }
}

}  // namespace

TEST(DocumentControllerTest, TwoFilesInAFreshApplicationFillTheEmptyWindowThenANewTabOfItsGroup) {
  Application app;
  app.documents->open(app.file("a.txt"));
  ASSERT_EQ(app.documents->controllers().size(), 1u);
  EXPECT_EQ(app.first->session.fileURL, app.dir / "a.txt");

  app.documents->open(app.file("b.txt"));
  ASSERT_EQ(app.titles(), (std::vector<std::string>{"a.txt", "b.txt"}));
  MainWindowController* second = app.documents->controllers()[1];
  EXPECT_EQ(app.documents->active(), second);
  TabGroupWindow* group = TabGroupWindow::of(app.first);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(TabGroupWindow::of(second), group);
  EXPECT_EQ(app.documents->groups().size(), 1u);
  EXPECT_EQ(group->current(), second);
  EXPECT_EQ(group->windowTitle(), "b.txt");
  EXPECT_TRUE(group->tabBar()->isVisibleTo(group));

  // A new tab goes right after the active window's tab, not at the end.
  app.first->tab().bringToFront();
  app.documents->open(app.file("c.txt"));
  ASSERT_EQ(group->count(), 3);
  EXPECT_EQ(group->controllerAt(1)->windowTitle(), "c.txt");
  EXPECT_EQ(group->controllerAt(2), second);
}

TEST(DocumentControllerTest, TheOneSettingsWindowOpensTheCustomThemeFileAsADocument) {
  Application app;
  PreferencesPresenter* presenter = app.documents->preferences();
  ASSERT_NE(presenter, nullptr);
  EXPECT_EQ(app.documents->preferences(), presenter);
  EXPECT_EQ(app.settingsWindowsMade, 1);
  presenter->show();
  presenter->show();
  auto* settings = static_cast<SettingsWindowPresenter*>(presenter)->window();
  ASSERT_NE(settings, nullptr);
  settings->editThemeButton()->click();
  // The untouched untitled window takes the theme file.
  ASSERT_EQ(app.documents->controllers().size(), 1u);
  EXPECT_EQ(app.first->session.fileURL, app.theme.store->fileURL);
}

TEST(DocumentControllerTest, AFileOpenAlreadyOnlyComesToTheFrontWhateverPathNamesIt) {
  Application app;
  std::filesystem::path a = app.file("a.txt");
  std::filesystem::create_directory(app.dir / "sub");
  std::filesystem::create_symlink(a, app.dir / "link.txt");
  app.documents->open(a);
  app.documents->open(app.file("b.txt"));
  ASSERT_EQ(app.documents->active()->windowTitle(), "b.txt");

  for (const std::filesystem::path& again : {app.dir / "link.txt", app.dir / "sub" / ".." / "a.txt", a}) {
    app.documents->controllers()[1]->tab().bringToFront();
    app.documents->open(again);
    EXPECT_EQ(app.documents->controllers().size(), 2u) << again;
    EXPECT_EQ(app.documents->active(), app.first) << again;
    EXPECT_EQ(TabGroupWindow::of(app.first)->current(), app.first) << again;
  }
  // The file keeps the URL it was first opened under.
  EXPECT_EQ(app.first->session.fileURL, a);
}

TEST(DocumentControllerTest, AFileIsLoadedUnderTheURLAsGiven) {
  Application app;
  app.file("a.txt");
  std::filesystem::create_directory(app.dir / "sub");
  app.documents->open(app.dir / "sub" / ".." / "a.txt");
  EXPECT_EQ(app.first->session.fileURL, app.dir / "sub" / ".." / "a.txt");
}

TEST(DocumentControllerTest, OnlyAnUntouchedEmptyActiveWindowIsReused) {
  Application typed;
  typeInto(*typed.first);
  typed.documents->open(typed.file("a.txt"));
  EXPECT_EQ(typed.titles(), (std::vector<std::string>{"Untitled", "a.txt"}));

  // An empty window that is not the active one is left alone too.
  Application inactive;
  inactive.documents->open(inactive.file("a.txt"));
  MainWindowController* empty = inactive.documents->newTab(std::nullopt);
  inactive.first->tab().bringToFront();
  inactive.documents->open(inactive.file("b.txt"));
  EXPECT_FALSE(empty->session.fileURL);
  EXPECT_EQ(inactive.documents->controllers().size(), 3u);
}

TEST(DocumentControllerTest, ADroppedFileOpensAsAnyOpenedFileWouldNextToTheWindowItLandedOn) {
  Application app;
  ScriptedPrompter& questions = scriptedPrompter(*app.first);
  // The untouched empty window takes it.
  dropFile(*app.first, app.file("a.txt"));
  EXPECT_EQ(app.first->session.fileURL, app.dir / "a.txt");
  ASSERT_EQ(app.documents->controllers().size(), 1u);

  // On a window with a file of its own: a new tab after it, the window keeping its file.
  dropFile(*app.first, app.file("b.txt"));
  EXPECT_EQ(app.first->session.fileURL, app.dir / "a.txt");
  ASSERT_EQ(app.titles(), (std::vector<std::string>{"a.txt", "b.txt"}));
  MainWindowController* b = app.documents->active();
  EXPECT_EQ(TabGroupWindow::of(b)->current(), b);

  // A file open in another tab only comes to the front: one window for one file, one journal.
  typeInto(*app.first);
  dropFile(*b, app.dir / "a.txt");
  EXPECT_EQ(app.titles(), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(app.documents->active(), app.first);
  EXPECT_EQ(TabGroupWindow::of(b)->current(), app.first);
  EXPECT_EQ(b->session.fileURL, app.dir / "b.txt");
  EXPECT_TRUE(app.first->saving().hasUnsavedChanges());

  // On a window of a group that is not the active one: the new tab joins the group it landed on.
  auto* loose = app.documents->adopt(new MainWindowController(app.windowServices()));
  ASSERT_TRUE(loose->opening().loadFile(app.file("c.txt")));
  app.first->tab().bringToFront();
  dropFile(*loose, app.file("d.txt"));
  MainWindowController* d = app.documents->active();
  EXPECT_EQ(d->session.fileURL, app.dir / "d.txt");
  EXPECT_EQ(TabGroupWindow::of(d), TabGroupWindow::of(loose));
  EXPECT_NE(TabGroupWindow::of(d), TabGroupWindow::of(app.first));
  EXPECT_EQ(loose->session.fileURL, app.dir / "c.txt");
  EXPECT_TRUE(questions.alerts.empty());
  EXPECT_TRUE(questions.modalAlerts.empty());
}

TEST(DocumentControllerTest, AGzipFileOpensDecompressedAndComesToTheFrontWhenOpenedAgain) {
  Application app;
  std::filesystem::path plain = app.file("server.log", "first line\nsecond line\n");
  quarn::test::gzipFile(plain, app.dir / "server.log.gz");
  app.documents->open(app.dir / "server.log.gz");
  // The archive is inflated off the interface thread.
  ASSERT_TRUE(
      MainQueue::runUntil([&] { return !app.first->opening().decompression.isRunning(); }, std::chrono::seconds(30)));
  ASSERT_TRUE(app.first->session.fileURL);
  EXPECT_NE(*app.first->session.fileURL, app.dir / "server.log.gz");
  EXPECT_EQ(app.first->windowTitle(), "server.log.gz");
  EXPECT_EQ(app.first->session.documentBuffer->byteCount(), 23);

  app.documents->open(app.file("other.txt"));
  app.documents->open(app.dir / "server.log.gz");
  EXPECT_EQ(app.documents->controllers().size(), 2u);
  EXPECT_EQ(app.documents->active(), app.first);
}

// Closing an edited document asks about it by the name its title shows, for a gzip file too (whose
// decompressed copy has a private name of its own).
TEST(DocumentControllerTest, TheCloseQuestionNamesTheDocumentAsItsTitleDoes) {
  for (const char* name : {"notes.txt", "notes.txt.gz"}) {
    SCOPED_TRACE(name);
    Application app;
    CommandRegistry registry;
    app.documents->registerCommands(registry);
    app.file("notes.txt", "first line\n");
    quarn::test::gzipFile(app.dir / "notes.txt", app.dir / "notes.txt.gz");
    app.documents->open(app.dir / name);
    MainWindowController* window = app.documents->active();
    ASSERT_TRUE(
        MainQueue::runUntil([&] { return !window->opening().decompression.isRunning(); }, std::chrono::seconds(30)));
    typeInto(*window);
    auto& prompter = scriptedPrompter(*window);
    prompter.modalAnswers = {2};
    ASSERT_TRUE(registry.run("window.close"));
    ASSERT_EQ(prompter.modalAlerts.size(), 1u);
    EXPECT_EQ(window->windowTitle().toStdString(), name);
    EXPECT_EQ(prompter.modalAlerts[0].messageText, std::string("Save changes to \u201C") + name + "\u201D before closing?");
  }
}

// A save that cannot make its private file beside the target says why in plain words: the same
// words a folder the user may not write into gets.
TEST(DocumentControllerTest, ASaveThatCannotStageItsFileSaysWhyInPlainWords) {
  Application app;
  CommandRegistry registry;
  app.documents->registerCommands(registry);
  typeInto(*app.first, "notes");
  auto& prompter = scriptedPrompter(*app.first);
  ASSERT_TRUE(registry.run("file.save"));
  ASSERT_EQ(prompter.saveCompletions.size(), 1u);
  // The folder chosen is gone by the time the save runs.
  prompter.answerSavePanel(app.dir / "gone" / "notes.txt");
  ASSERT_TRUE(pumpUntil([&] { return !prompter.alerts.empty(); }));
  EXPECT_EQ(prompter.alerts.back().informativeText,
            "Could not create a temporary file in " + (app.dir / "gone").string() + ": No such file or directory");
  EXPECT_TRUE(app.first->saving().isDirty());
}

TEST(DocumentControllerTest, AnSSHURLGoesStraightToTheRemoteCoordinator) {
  Application app;
  app.documents->open("ssh://host/var/log/syslog");
  EXPECT_EQ(app.remote->opened, std::vector<std::filesystem::path>{"ssh://host/var/log/syslog"});
  EXPECT_EQ(app.documents->controllers().size(), 1u);
  EXPECT_FALSE(app.first->session.fileURL);
}

TEST(DocumentControllerTest, ClosingFollowsTheSessionRules) {
  // The close button of the only window asks to quit and keeps the window.
  Application app;
  app.documents->open(app.file("a.txt"));
  app.first->tab().flow.closeButtonClicked();
  EXPECT_EQ(app.quitRequests, 1);
  EXPECT_EQ(app.documents->controllers().size(), 1u);

  // Closing it through the close command leaves a new empty tab; closing that one quits.
  ASSERT_TRUE(app.first->tab().flow.performClose());
  ASSERT_EQ(app.documents->controllers().size(), 1u);
  MainWindowController* replacement = app.documents->controllers()[0];
  EXPECT_TRUE(replacement->tab().flow.isReusableEmptyUntitled());
  EXPECT_EQ(app.documents->active(), replacement);
  EXPECT_EQ(app.quitRequests, 1);
  ASSERT_TRUE(replacement->tab().flow.performClose());
  EXPECT_EQ(app.quitRequests, 2);
  EXPECT_TRUE(app.documents->controllers().empty());

  // While terminating, or before the session is live, the last window just closes.
  for (bool terminating : {true, false}) {
    Application other;
    other.documents->terminating = terminating;
    other.documents->liveSession = terminating;
    other.documents->open(other.file("a.txt"));
    ASSERT_TRUE(other.first->tab().flow.performClose());
    EXPECT_TRUE(other.documents->controllers().empty());
    EXPECT_EQ(other.quitRequests, 0);
  }

  // With two windows the close button closes; a window with unsaved changes asks first and Cancel
  // keeps it.
  Application two;
  two.documents->open(two.file("a.txt"));
  MainWindowController* second = two.documents->newTab(std::nullopt);
  typeInto(*second);
  auto& prompter = scriptedPrompter(*second);
  prompter.modalAnswers = {2};
  second->tab().flow.closeButtonClicked();
  ASSERT_EQ(prompter.modalAlerts.size(), 1u);
  EXPECT_EQ(prompter.modalAlerts[0], (AlertRequest{AlertRequest::Style::warning,
                                                   "Save changes to “Untitled” before closing?",
                                                   "Your changes will be lost if you don't save them.",
                                                   {"Save", "Don't Save", "Cancel"}}));
  EXPECT_EQ(two.documents->controllers().size(), 2u);
  // Save asks where the untitled document goes; cancelling that panel keeps the window.
  prompter.modalAnswers = {0};
  std::function<void()> cancelPanel = [&] {
    if (prompter.saveCompletions.empty()) {
      MainQueue::async(cancelPanel);
    } else {
      prompter.answerSavePanel(std::nullopt);
    }
  };
  MainQueue::async(cancelPanel);
  EXPECT_FALSE(second->tab().flow.performClose());
  EXPECT_EQ(prompter.savePanels.size(), 1u);
  prompter.modalAnswers = {1};
  EXPECT_TRUE(second->tab().flow.performClose());
  EXPECT_EQ(two.titles(), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(two.quitRequests, 0);
}

TEST(DocumentControllerTest, AClosedTabGivesWayToTheTabTheUserCameFromElseToItsNeighbour) {
  Application app;
  app.documents->open(app.file("a.txt"));
  app.documents->open(app.file("b.txt"));
  app.documents->open(app.file("c.txt"));
  app.first->tab().bringToFront();
  // New tabs follow the active one: the tabs read a, b, c and so does the list.
  TabGroupWindow* group = TabGroupWindow::of(app.first);
  ASSERT_EQ(group->count(), 3);
  ASSERT_TRUE(app.first->tab().flow.performClose());
  EXPECT_EQ(app.documents->active()->windowTitle(), "c.txt");
  EXPECT_EQ(group->current(), app.documents->active());
  EXPECT_TRUE(group->tabBar()->isVisibleTo(group));
  // From one tab on, the tab bar hides; the window's title is its document's.
  ASSERT_TRUE(app.documents->controllers()[0]->tab().flow.performClose());
  QCoreApplication::processEvents();
  EXPECT_EQ(group->windowTitle(), "c.txt");
  EXPECT_FALSE(group->tabBar()->isVisibleTo(group));

  // Each case opens notes.txt, data.csv and readme.md as tabs in that order (readme.md shows), then
  // takes its steps with the user's commands and clicks: "click <title>" on the tab, "new" (Ctrl+N),
  // "close" (Ctrl+W), "next" (Ctrl+Tab), "drop <title>" by the tab's close button.
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    const char* shown;
  } cases[] = {
      {"the tab the user came from, not the file opened last", {"click data.csv", "new", "close"}, "data.csv"},
      {"came from round the end of the tabs", {"next", "new", "close"}, "notes.txt"},
      {"came from a tab closed meanwhile: its right neighbour",
       {"click data.csv", "new", "drop data.csv", "close"}, "readme.md"},
      {"the last tab, came from a tab closed meanwhile: its left neighbour",
       {"click data.csv", "click readme.md", "drop data.csv", "close"}, "notes.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Application app;
    CommandRegistry registry;
    app.documents->registerCommands(registry);
    for (const char* name : {"notes.txt", "data.csv", "readme.md"}) app.documents->open(app.file(name, "a,b\n"));
    TabGroupWindow* group = TabGroupWindow::of(app.first);
    auto tabTitled = [&](const std::string& title) {
      for (int index = 0; index < group->count(); ++index)
        if (group->controllerAt(index)->windowTitle().toStdString() == title) return index;
      ADD_FAILURE() << "no tab titled " << title;
      return 0;
    };
    for (const std::string& step : c.steps) {
      const std::string title = step.substr(step.find(' ') + 1);
      if (step.starts_with("click ")) {
        QTest::mouseClick(group->tabBar(), Qt::LeftButton, {}, group->tabBar()->tabRect(tabTitled(title)).center());
      } else if (step.starts_with("drop ")) {
        group->controllerAt(tabTitled(title))->tab().flow.closeButtonClicked();
      } else {
        const char* command = step == "new" ? "file.new" : step == "close" ? "window.close" : "window.nextTab";
        ASSERT_TRUE(registry.run(command)) << step;
      }
    }
    ASSERT_NE(app.documents->active(), nullptr);
    EXPECT_EQ(app.documents->active()->windowTitle().toStdString(), c.shown);
    EXPECT_EQ(group->current(), app.documents->active());
    EXPECT_EQ(group->windowTitle().toStdString(), c.shown);
  }
}

TEST(DocumentControllerTest, ARemoteConnectionIsReleasedAsInUseOnlyWhileSomethingStillUsesIt) {
  Application app;
  auto shared = std::make_shared<FakeConnection>("box");
  app.first->remote = RemoteDocumentContext{shared, "/a", RemoteMode::agent, "box"};
  MainWindowController* second = app.documents->newTab(std::nullopt);
  second->remote = RemoteDocumentContext{shared, "/b", RemoteMode::agent, "box"};
  MainWindowController* third = app.documents->newTab(std::nullopt);
  auto alone = std::make_shared<FakeConnection>("other");
  third->remote = RemoteDocumentContext{alone, "/c", RemoteMode::agent, "other"};

  ASSERT_TRUE(app.first->tab().flow.performClose());
  ASSERT_TRUE(third->tab().flow.performClose());
  ASSERT_EQ(app.remote->released.size(), 2u);
  EXPECT_EQ(app.remote->released[0], std::make_pair(std::shared_ptr<ConnectionCoordinator>(shared), true));
  EXPECT_EQ(app.remote->released[1], std::make_pair(std::shared_ptr<ConnectionCoordinator>(alone), false));
}

TEST(DocumentControllerTest, TheWorkspaceFolderComesBackOnlyWhileTheNavigatorIsShown) {
  struct Case {
    const char* name;
    bool navigatorVisible;
    std::string stored;  // "<dir>" for an existing folder
    bool restored;
    bool keptKey;
  };
  for (const Case& c : std::vector<Case>{
           {"hidden navigator", false, "<dir>", false, true},
           {"existing folder", true, "<dir>", true, true},
           {"missing folder", true, "<dir>/gone", false, false},
           {"a file", true, "<dir>/file.txt", false, false},
       }) {
    Application app;
    writeFile(app.dir / "file.txt", "x");
    std::string stored = c.stored;
    stored.replace(0, 5, app.dir.path().string());
    app.defaults->set(DocumentController::kWorkspaceRootKey, stored);
    app.defaults->set(DockController::visibleKey(DockPanel::navigator), c.navigatorVisible);
    app.documents->restoreWorkspaceRoot();
    EXPECT_EQ(app.documents->workspaceRoot().has_value(), c.restored) << c.name;
    EXPECT_EQ(app.defaults->string(DocumentController::kWorkspaceRootKey).has_value(), c.keptKey) << c.name;
  }
}

TEST(DocumentControllerTest, ThePanelsReadTheActiveWindowAndNothingWithoutOne) {
  Application app;
  app.documents->open(app.file("a.txt"));
  EXPECT_EQ(app.documents->workingDirectory(), app.dir.path());
  EXPECT_FALSE(app.documents->inspectorState().sections.empty());
  // The interim view has no table lens: no SQL source.
  EXPECT_EQ(app.documents->sqlSource(), nullptr);
  app.documents->terminating = true;
  ASSERT_TRUE(app.first->tab().flow.performClose());
  EXPECT_EQ(app.documents->active(), nullptr);
  EXPECT_FALSE(app.documents->workingDirectory());
  EXPECT_TRUE(app.documents->inspectorState().sections.empty());
  EXPECT_TRUE(app.documents->perfStats().sections.empty());
}

// A closed window waits for the event loop to delete it, and holds the services till then: the
// desktop's recent list among them, whose queue, left running, works on into the end of the process
// while Qt's globals go.
TEST(DocumentControllerTest, TheClosedWindowsGoWithTheApplicationAndLetGoOfItsServices) {
  std::weak_ptr<SystemRecentDocuments> recents;
  QPointer<MainWindowController> closed;
  {
    Application app;
    recents = app.system;
    app.documents->open(app.file("a.txt"));
    app.documents->terminating = true;
    closed = app.first;
    ASSERT_TRUE(app.first->tab().flow.performClose());
  }
  EXPECT_TRUE(closed.isNull());
  EXPECT_TRUE(recents.expired());
}

TEST(DocumentControllerTest, BecomingActiveMovesTheDockOrRefreshesItsNavigator) {
  Application app;
  app.defaults->set(DockController::visibleKey(DockPanel::navigator), true);
  MainWindowController* second = app.documents->newTab(std::nullopt);
  DockController& dock = app.documents->dock();
  auto& navigator = *app.panels[0];
  app.first->tab().windowDidBecomeKey();
  EXPECT_EQ(dock.host(), std::shared_ptr<SidebarHosting>(app.first->layout().dockLayoutController()));
  const int moved = navigator.refreshCount;
  app.first->tab().windowDidBecomeKey();
  EXPECT_EQ(navigator.refreshCount, moved + 1);
  second->tab().windowDidBecomeKey();
  EXPECT_EQ(dock.host(), std::shared_ptr<SidebarHosting>(second->layout().dockLayoutController()));
  EXPECT_EQ(app.documents->active(), second);
  // The navigator's content went along into the active window.
  EXPECT_TRUE(second->window()->isAncestorOf(navigator.content.existing()));
  EXPECT_FALSE(app.first->layout().dockLayout()->isAncestorOf(navigator.content.existing()));
}

TEST(DocumentControllerTest, AWindowsFloatOutsAndPicksGoToTheDock) {
  Application app;
  app.first->tab().windowDidBecomeKey();
  DockController& dock = app.documents->dock();
  dock.show(DockPanel::sql);
  DockLayoutController& layout = *app.first->layout().dockLayoutController();
  layout.onFloatOut("no such panel");
  EXPECT_EQ(app.defaults->value(DockController::placementKey(DockPanel::sql)), std::nullopt);
  layout.onFloatOut("sql");
  EXPECT_EQ(app.defaults->string(DockController::placementKey(DockPanel::sql)), "floating");
  ASSERT_NE(dock.floatingHost(DockPanel::sql), nullptr);
  EXPECT_TRUE(dock.floatingHost(DockPanel::sql)->window()->isAncestorOf(app.panels[4]->content.existing()));
  layout.onPanelSelected(DockSide::right, "perf");
  // Into the window's defaults, where its region sizes are too.
  EXPECT_EQ(layout.sizes().defaults->string(DockController::selectedKey(DockSide::right)), "perf");
}

TEST(DocumentControllerTest, AChosenFolderBecomesTheWorkspaceAndOnlyALocalOneIsRemembered) {
  Application app;
  auto& prompter = scriptedPrompter(*app.first);
  app.documents->openFolder();
  ASSERT_EQ(prompter.openPanels.size(), 1u);
  EXPECT_TRUE(prompter.openPanels[0].chooseDirectories);
  prompter.answerOpenPanel(std::nullopt);
  EXPECT_FALSE(app.documents->workspaceRoot());

  app.documents->openFolder();
  prompter.answerOpenPanel(app.dir.path());
  EXPECT_EQ(app.documents->workspaceRoot(), app.dir.path());
  EXPECT_EQ(app.defaults->string(DocumentController::kWorkspaceRootKey), app.dir.path().string());
  EXPECT_TRUE(app.documents->dock().isVisible(DockPanel::navigator));
  EXPECT_FALSE(app.documents->remoteWorkspaceHost());

  app.documents->openWorkspace("ssh://box/srv/logs");
  EXPECT_EQ(app.documents->remoteWorkspaceHost(), "box");
  EXPECT_FALSE(app.defaults->string(DocumentController::kWorkspaceRootKey));

  // The remote workspace keeps its host's connection when the last window on it closes.
  auto connection = std::make_shared<FakeConnection>("box");
  MainWindowController* remoteWindow = app.documents->newTab(std::nullopt);
  remoteWindow->remote = RemoteDocumentContext{connection, "/srv/logs/a", RemoteMode::agent, "box"};
  ASSERT_TRUE(remoteWindow->tab().flow.performClose());
  ASSERT_EQ(app.remote->released.size(), 1u);
  EXPECT_TRUE(app.remote->released[0].second);
}

namespace {

// The first window of a document controller whose windows keep their frames in the fixture's
// defaults, in the group it opened.
struct FirstWindow {
  explicit FirstWindow(AppFixture& fixture) {
    MainWindowController::Services services = fixture.windowServices();
    services.defaults = fixture.defaults;
    documents = std::make_shared<DocumentController>(services, fixture.defaults, DocumentController::Factories{});
    window = documents->adopt(new MainWindowController(services));
    group = TabGroupWindow::of(window);
  }
  std::shared_ptr<DocumentController> documents;
  MainWindowController* window = nullptr;
  TabGroupWindow* group = nullptr;
};

}  // namespace

TEST(DocumentControllerTest, ANewWindowOpensAtTheKeptFrameAndKeepsItsOwnFrameOnClose) {
  AppFixture fixture;
  fixture.defaults->set("MainWindow", {{"x", 40}, {"y", 60}, {"width", 700}, {"height", 500}});
  FirstWindow first(fixture);
  ASSERT_NE(first.group, nullptr);
  EXPECT_EQ(first.group->geometry(), QRect(40, 60, 700, 500));

  first.group->setGeometry(QRect(70, 80, 640, 480));
  first.window->tab().windowWillClose();
  EXPECT_EQ(WindowLayout::savedFrame(*fixture.defaults), QRect(70, 80, 640, 480));
}

// A frame kept smaller than the window can be, in the screen's corner: the window grows to its
// minimum once shown (the tabs, the menu bar and the document's bars are in by then), and is placed
// at that size wholly on the screen, with no window manager to move it.
TEST(DocumentControllerTest, AFrameKeptSmallerThanTheWindowsMinimumOpensWhollyOnTheScreen) {
  AppFixture fixture;
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  fixture.defaults->set("MainWindow",
                        {{"x", screen.right() - 50}, {"y", screen.bottom() - 50}, {"width", 1}, {"height", 1}});
  FirstWindow first(fixture);
  ASSERT_NE(first.group, nullptr);
  // The launch builds the menu bar after the first window is in its group.
  first.group->menuBar()->addMenu("File");
  first.window->tab().bringToFront();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(first.group));
  const QRect frame = first.group->geometry();
  EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
  EXPECT_GE(frame.width(), first.group->minimumSize().width());
  EXPECT_GE(frame.height(), first.group->minimumSize().height());
  first.window->tab().windowWillClose();
}

TEST(DocumentControllerTest, TheFileCodeFindAndNavigationCommandsAreRegisteredAsTheirTablesSayInOrder) {
  struct Row {
    const char* id;
    const char* title;
    const char* subtitle;
    const char* chord;
    const char* menu;
    int64_t section;
  };
  const Row rows[] = {
      {"file.new", "New", nullptr, "cmd+n", "File", 0},
      {"window.newTab", "New Tab", nullptr, "cmd+t", "File", 0},
      {"terminal.new", "New Terminal", "Open an interactive local shell in a new tab", "ctrl+cmd+t", "File", 0},
      {"file.open", "Open…", nullptr, "cmd+o", "File", 0},
      {"workspace.openFolder", "Open Folder…", "Open a folder in the navigator sidebar", "alt+shift+cmd+o", "File", 0},
      {"remote.connect", "Connect to Host…", "Open a file on a remote host over ssh", nullptr, "File", 0},
      {"remote.disconnect", "Disconnect Host", "Close the remote connection (current doc)", nullptr, "File", 0},
      {"file.save", "Save", nullptr, "cmd+s", "File", 0},
      {"file.saveAs", "Save As…", nullptr, "shift+cmd+s", "File", 0},
      {"file.toggleLock", "Lock Document", "Block edits, saving and reloads for this window", "ctrl+cmd+l", "File", 0},
      {"file.saveInPlace", "Save In Place (Overwrite)…",
       "Write changed bytes directly — non-atomic, for huge/binary files", nullptr, "File", 0},
      {"file.reloadFromDisk", "Reload from Disk", "Load the file's current contents, discarding what's shown", nullptr,
       "File", 0},
      {"file.revert", "Revert to Saved", nullptr, nullptr, "File", 0},
      {"file.print", "Print…", nullptr, "alt+cmd+p", "File", 0},
      {"file.exportSelection", "Export Selection to File…", "Carve the selected bytes to a new file (streamed)",
       nullptr, "File", 0},
      {"window.close", "Close", nullptr, "cmd+w", "File", 0},
      {"window.nextTab", "Show Next Tab", nullptr, "ctrl+tab", nullptr, 0},
      {"window.previousTab", "Show Previous Tab", nullptr, "ctrl+shift+tab", nullptr, 0},
      {"window.mergeAll", "Merge All Windows", nullptr, nullptr, nullptr, 0},
      {"find.show", "Find…", nullptr, "cmd+f", nullptr, 0},
      {"replace.toggle", "Find and Replace…", nullptr, "opt+cmd+f", nullptr, 0},
      {"find.next", "Find Next", nullptr, "cmd+g", nullptr, 0},
      {"find.previous", "Find Previous", nullptr, "shift+cmd+g", nullptr, 0},
      {"find.close", "Close Find", nullptr, "escape", nullptr, 0},
      {"view.goToLine", "Go to Line / Offset…", "Jump to a line, byte offset, or row (by view)", "cmd+l", "View", 4},
      {"nav.gotoByte", "Go to Byte Offset…",
       "Jump to an absolute byte offset (text caret / hex / log) — decimal or 0x…", "ctrl+cmd+g", "View", 4},
      {"nav.quickOpen", "Quick Open…", "Fuzzy-find a file in the workspace folder and open it", "cmd+p", "View", 4},
      {"nav.gotoSymbol", "Go to Symbol…", "Fuzzy-find a symbol in the current file's outline and jump to it",
       "shift+cmd+o", "View", 4},
      {"selection.addNextOccurrence", "Add Next Occurrence",
       "Select the word, or add the next match as another cursor (multi-cursor)", "cmd+d", nullptr, 0},
      {"selection.addCaretAbove", "Add Cursor Above",
       "Add a cursor on the line above (Alt+Shift+Up); Alt-drag for a block selection", nullptr, nullptr, 0},
      {"selection.addCaretBelow", "Add Cursor Below",
       "Add a cursor on the line below (Alt+Shift+Down); Alt-drag for a block selection", nullptr, nullptr, 0},
      {"workspace.revealInTree", "Reveal in Sidebar", "Select the current file in the folder tree", nullptr, "View", 4},
      {"command.palette", "Command Palette…", nullptr, "shift+cmd+p", "View", 4},
      {"fold.toggle", "Fold / Unfold", "Collapse or expand the region at the cursor", "opt+cmd+.", "Code", 1},
      {"fold.all", "Fold All", "Collapse every foldable region", nullptr, "Code", 1},
      {"fold.unfoldAll", "Unfold All", "Expand every collapsed region", nullptr, "Code", 1},
      {"decorations.addRule", "Add Highlight Rule…", "Color text matching a regex (saved, applies everywhere)", nullptr,
       "Code", 3},
      {"decorations.clearRules", "Clear Highlight Rules", "Remove all user highlight rules", nullptr, "Code", 3},
      {"encoding.reopen", "Reopen with Encoding…", "Re-decode the file as a chosen text encoding", nullptr, "Code", 4},
      {"encoding.convertToUTF8", "Convert to UTF-8", "Transcode a legacy/UTF-16 file to editable UTF-8", nullptr,
       "Code", 4},
      {"format.document", "Format Document", "Pretty-print JSON / XML / TOML", "shift+opt+f", "Code", 0},
      {"format.minify", "Minify Document", "Compact JSON / XML", nullptr, "Code", 0},
      {"transform.trimTrailing", "Trim Trailing Whitespace", "Remove spaces/tabs at the end of every line", nullptr,
       "Code", 2},
      {"transform.collapseWhitespace", "Collapse Whitespace",
       "Collapse runs of spaces/tabs to one space (confirms first)", nullptr, "Code", 2},
      {"transform.joinLines", "Join Lines", "Remove all line breaks (confirms first)", nullptr, "Code", 2},
      {"lines.sort", "Sort Selected Lines", "Sort the selected lines A→Z (case-insensitive)", nullptr, "Code", 2},
      {"lines.dedup", "Remove Duplicate Lines", "Drop repeated lines in the selection, keeping the first", nullptr,
       "Code", 2},
      {"transform.filterCommand", "Filter Through Command…",
       "Pipe the selection (or document) through a shell command, replacing it with the output", nullptr, "Code", 2},
      {"schema.validate", "Validate Against JSON Schema…", "Check the open JSON against a schema you choose", nullptr,
       "Code", 5},
  };
  Application app;
  CommandRegistry registry;
  app.documents->registerCommands(registry);

  expectListedInOrder(registry, rows, [](const Row& row, const Command& command) {
    EXPECT_EQ(command.menuPath, row.menu ? std::optional(std::vector<std::string>{row.menu}) : std::nullopt);
    EXPECT_EQ(command.menuSection, row.section);
    // Nothing here has an icon or a title of its own; only the lock shows a state.
    EXPECT_FALSE(command.symbolName);
    EXPECT_FALSE(command.dynamicTitle);
    EXPECT_EQ(bool(command.isOn), command.id == CommandID("file.toggleLock"));
  });
}

TEST(DocumentControllerTest, NewTabsAndTerminalsOpenAfterTheActiveWindowAndNeedNoWindowToStartFrom) {
  Application app;
  CommandRegistry registry;
  app.documents->registerCommands(registry);
  app.documents->open(app.file("a.txt"));
  TabGroupWindow* group = TabGroupWindow::of(app.first);

  // New and New Tab do the same: an empty untitled document in a tab after the active one.
  for (const char* id : {"file.new", "window.newTab"}) {
    SCOPED_TRACE(id);
    app.first->tab().bringToFront();
    const size_t before = app.documents->controllers().size();
    ASSERT_TRUE(registry.run(id));
    ASSERT_EQ(app.documents->controllers().size(), before + 1);
    MainWindowController* made = app.documents->active();
    EXPECT_EQ(group->indexOf(made), 1);
    EXPECT_EQ(made->windowTitle(), "Untitled");
    EXPECT_FALSE(made->session.fileURL);
    ASSERT_TRUE(made->session.documentBuffer);
    EXPECT_EQ(made->session.documentBuffer->byteCount(), 0);
    EXPECT_EQ(made->viewMode(), DocumentViewMode::text);
  }

  // A terminal tab starts its shell in the terminal lens.
  ASSERT_TRUE(registry.run("terminal.new"));
  EXPECT_EQ(app.documents->active()->viewMode(), DocumentViewMode::terminal);
  EXPECT_EQ(app.documents->controllers().size(), 4u);

  // With every window gone the application commands still work: the first window of a new group.
  auto lone = std::make_shared<DocumentController>(app.windowServices(), app.defaults);
  CommandRegistry loneRegistry;
  lone->registerCommands(loneRegistry);
  for (const char* id : {"file.new", "window.newTab", "terminal.new", "workspace.openFolder", "remote.connect"})
    EXPECT_TRUE(loneRegistry.isEnabled(id)) << id;
  for (const char* id : {"file.save", "window.close", "window.nextTab", "find.show", "view.goToLine"})
    EXPECT_FALSE(loneRegistry.isEnabled(id)) << id;
  ASSERT_TRUE(loneRegistry.run("file.new"));
  ASSERT_EQ(lone->controllers().size(), 1u);
  EXPECT_NE(TabGroupWindow::of(lone->active()), nullptr);
}

TEST(DocumentControllerTest, TheTabCommandsWalkTheActiveGroupRoundItsEndsAndMergeEveryGroupIntoIt) {
  Application app;
  CommandRegistry registry;
  app.documents->registerCommands(registry);
  app.documents->open(app.file("a.txt"));
  MainWindowController* b = app.documents->newTab(app.file("b.txt"));
  MainWindowController* c = app.documents->newTab(app.file("c.txt"));
  TabGroupWindow* group = TabGroupWindow::of(app.first);
  ASSERT_EQ(group->count(), 3);
  ASSERT_EQ(app.documents->active(), c);

  struct Step {
    const char* id;
    MainWindowController* active;
  };
  for (const Step& step : {Step{"window.nextTab", app.first}, Step{"window.nextTab", b},
                           Step{"window.previousTab", app.first}, Step{"window.previousTab", c}}) {
    ASSERT_TRUE(registry.run(step.id));
    EXPECT_EQ(app.documents->active(), step.active) << step.id;
    EXPECT_EQ(group->current(), step.active) << step.id;
  }

  // A window of its own elsewhere; merging brings its tab into the active group and closes it.
  auto* loose = new MainWindowController(app.windowServices());
  app.documents->adopt(loose);
  loose->opening().setUpUntitled();
  QPointer<TabGroupWindow> looseGroup = TabGroupWindow::of(loose);
  ASSERT_NE(looseGroup, group);
  c->tab().bringToFront();
  ASSERT_TRUE(registry.run("window.mergeAll"));
  EXPECT_EQ(TabGroupWindow::of(loose), group);
  EXPECT_EQ(group->count(), 4);
  EXPECT_EQ(group->current(), c);
  EXPECT_EQ(app.documents->groups(), std::vector<TabGroupWindow*>{group});
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(looseGroup.isNull());

  // With one window the tab commands change nothing.
  Application single;
  CommandRegistry singleRegistry;
  single.documents->registerCommands(singleRegistry);
  for (const char* id : {"window.nextTab", "window.previousTab", "window.mergeAll"}) {
    EXPECT_TRUE(singleRegistry.run(id));
    EXPECT_EQ(single.documents->active(), single.first);
  }
}

TEST(DocumentControllerTest, TheRemoteCommandsGoThroughTheRemoteSessionsOfTheActiveWindow) {
  AppFixture fixture;
  DocumentController::Factories factories;
  factories.remote = [](DocumentController& documents) { return documents.makeRemoteSessions(); };
  auto documents = std::make_shared<DocumentController>(fixture.windowServices(), fixture.defaults, factories);
  documents->liveSession = true;
  MainWindowController* first = documents->adopt(new MainWindowController(fixture.windowServices()));
  first->opening().setUpUntitled();
  ScriptedPrompter& firstPrompter = scriptedPrompter(*first);
  CommandRegistry registry;
  documents->registerCommands(registry);

  // Connecting asks the active window for a host and a path; a cancelled question does nothing.
  ASSERT_TRUE(registry.run("remote.connect"));
  ASSERT_EQ(firstPrompter.pairPrompts.size(), 1u);
  EXPECT_EQ(firstPrompter.pairPrompts[0].alert.messageText, "Connect to Host");
  firstPrompter.answerPair(std::nullopt);
  EXPECT_EQ(documents->controllers().size(), 1u);
  EXPECT_FALSE(registry.isEnabled("remote.disconnect"));

  MainWindowController* remoteWindow = documents->newTab(std::nullopt);
  auto connection = std::make_shared<FakeConnection>("box");
  remoteWindow->remote = RemoteDocumentContext{connection, "/srv/a.log", RemoteMode::agent, "box"};
  ScriptedPrompter& prompter = scriptedPrompter(*remoteWindow);
  typeInto(*remoteWindow);
  ASSERT_TRUE(registry.isEnabled("remote.disconnect"));
  // Cancel keeps it; Don't Save closes it.
  prompter.modalAnswers = {2};
  ASSERT_TRUE(registry.run("remote.disconnect"));
  EXPECT_EQ(documents->controllers().size(), 2u);
  prompter.modalAnswers = {1};
  ASSERT_TRUE(registry.run("remote.disconnect"));
  EXPECT_EQ(documents->controllers(), std::vector<MainWindowController*>{first});
}

TEST(DocumentControllerTest, TheApplicationAssistantLensPanelAndViewCommandsAreRegisteredAsTheirTablesSay) {
  struct Row {
    const char* id;
    const char* title;
    const char* subtitle;
    const char* chord;
    std::vector<std::string> menu;
    int64_t section;
    bool on;
    bool dynamicTitle;
  };
  const std::vector<std::string> view{"View"}, showAs{"View", "Show as"}, panels{"View", "Panels"}, ai{"AI"},
      help{"Help"}, none{};
  const Row rows[] = {
      {"app.preferences", "Settings…", nullptr, nullptr, none, 0, false, false},
      {"app.about", "About Quarn", "Show the About window", nullptr, none, 0, false, false},
      {"app.quit", "Quit Quarn", "Quit (prompts to save unsaved changes)", nullptr, none, 0, false, false},
      {"view.decreaseFontSize", "Decrease Font Size", "Make text smaller by one point in all windows", nullptr, none,
       0, false, false},
      {"view.increaseFontSize", "Increase Font Size", "Make text larger by one point in all windows", nullptr, none, 0,
       false, false},
      {"view.toggleWrap", "Wrap Lines", "Soft-wrap long lines (text view)", "opt+z", view, 1, true, false},
      {"view.toggleDecorations", "Value Decorations",
       "Color swatches, decoded timestamps, URL/UUID/IP underlines (text view)", nullptr, view, 2, true, false},
      {"view.outline", "Navigator", "Folder tree + document outline", "alt+cmd+o", panels, 5, true, false},
      {"ai.toggleChat", "Assistant", "Open the AI chat panel (needs an API key)", "shift+cmd+a", panels, 5, true,
       false},
      {"view.inspector", "Inspector", "Show the read-only File Inspector (size, encoding, storage, save strategy)",
       "ctrl+cmd+i", panels, 5, true, false},
      {"view.perf", "Performance", "Show the Performance dashboard (memory, indexing, timing)", nullptr, panels, 5,
       true, false},
      {"view.shell", "Shell", "Run a command; insert its output at the cursor", nullptr, panels, 5, true, false},
      {"panel.navigator.toggleSide", "Move Navigator to Other Side",
       "Dock the navigator on the left or right (persisted)", nullptr, panels, 5, false, true},
      {"panel.assistant.toggleSide", "Move Assistant to Other Side",
       "Dock the assistant on the left or right (persisted)", nullptr, panels, 5, false, true},
      {"panel.inspector.toggleSide", "Move Inspector to Other Side",
       "Dock the inspector on the left or right (persisted)", nullptr, panels, 5, false, true},
      {"panel.perf.toggleSide", "Move Performance to Other Side",
       "Dock the performance on the left or right (persisted)", nullptr, panels, 5, false, true},
      {"view.toggleOutlineMode", "Outline Mode", "Indent = hierarchy; Tab/Enter outline gestures (plain text)",
       nullptr, view, 2, true, false},
      {"view.toggleRainbow", "Rainbow Brackets", "Color brackets by nesting depth (text view)", nullptr, view, 2, true,
       false},
      {"view.toggleSticky", "Sticky Scroll", "Pin enclosing container headers while scrolling (text view)", nullptr,
       view, 2, true, false},
      {"view.toggleMinimap", "Minimap", "Sampled code-shape overview strip on the right (text view)", "alt+cmd+m",
       view, 2, true, false},
      {"view.toggleRibbon", "Ribbon", "Show the contextual action ribbon above the editor", nullptr, view, 2, true,
       false},
      {"view.toggleChangeBars", "Change Bars", "Mark lines edited since the last save in the gutter (text view)",
       nullptr, view, 3, true, false},
      {"view.showChanges", "Show Changes…", "Review unsaved edits vs the saved file (revert per hunk)", nullptr, view,
       3, false, false},
      {"view.showAsText", "Text", "Editable source view", nullptr, showAs, 0, true, false},
      {"view.markdownReading", "Markdown", "Rendered .md (toggle to/from source)", nullptr, showAs, 0, true, false},
      {"view.showAsBytes", "Hex", "Hex / decimal / octal / binary editor", nullptr, showAs, 0, true, false},
      {"view.showAsTable", "Table", "CSV / TSV / NDJSON as a table", nullptr, showAs, 0, true, false},
      {"view.showAsLog", "Log", "Log view with follow + filter", nullptr, showAs, 0, true, false},
      {"table.filter", "Filter Table…", "Show only rows containing text (table view)", nullptr, none, 0, false, false},
      {"table.query", "Query Table…", "Run SQL over the CSV/NDJSON rows (docks below)", nullptr, none, 0, true, false},
      {"log.toggleFollow", "Follow (Tail)", "Stick to the bottom as the file grows (log view)", nullptr, none, 0, true,
       false},
      {"log.setFilter", "Filter Log…", "Show only matching lines (log view)", nullptr, none, 0, false, false},
      {"log.clearFilter", "Clear Log Filter", "Back to all lines (log view)", nullptr, none, 0, false, false},
      {"view.radix.hexadecimal", "Bytes: Hexadecimal", nullptr, nullptr, none, 0, true, false},
      {"view.radix.decimal", "Bytes: Decimal", nullptr, nullptr, none, 0, true, false},
      {"view.radix.octal", "Bytes: Octal", nullptr, nullptr, none, 0, true, false},
      {"view.radix.binary", "Bytes: Binary", nullptr, nullptr, none, 0, true, false},
      {"bytes.toggleInsertMode", "Byte Insert Mode", "Insert vs overwrite (byte view)", nullptr, none, 0, true, false},
      {"view.byteUnit.1", "Group: Byte (1)", nullptr, nullptr, none, 0, true, false},
      {"view.byteUnit.2", "Group: Word (2)", nullptr, nullptr, none, 0, true, false},
      {"view.byteUnit.4", "Group: DWord (4)", nullptr, nullptr, none, 0, true, false},
      {"view.byteUnit.8", "Group: QWord (8)", nullptr, nullptr, none, 0, true, false},
      {"view.byteEndian.little", "Little-Endian (LSB first)", nullptr, nullptr, none, 0, true, false},
      {"view.byteEndian.big", "Big-Endian (MSB first)", nullptr, nullptr, none, 0, true, false},
      {"workspace.toggleHidden", "Show Hidden Files in Sidebar", "Toggle dotfiles in the sidebar", nullptr, view, 6,
       true, false},
      {"panel.navigator.toggleDocked", "Dock Navigator", "Dock the navigator panel in the window or float it",
       nullptr, panels, 5, false, true},
      {"panel.assistant.toggleDocked", "Dock Assistant", "Dock the assistant panel in the window or float it",
       nullptr, panels, 5, false, true},
      {"panel.inspector.toggleDocked", "Dock Inspector", "Dock the inspector panel in the window or float it",
       nullptr, panels, 5, false, true},
      {"panel.perf.toggleDocked", "Dock Performance", "Dock the performance panel in the window or float it", nullptr,
       panels, 5, false, true},
      {"panel.sql.toggleDocked", "Dock SQL", "Dock the sql panel in the window or float it", nullptr, panels, 5,
       false, true},
      {"panel.shell.toggleDocked", "Dock Shell", "Dock the shell panel in the window or float it", nullptr, panels, 5,
       false, true},
      {"ai.editSelection", "Edit Selection with AI…", "Rewrite the selection, review as a diff", nullptr, ai, 0, false,
       false},
      {"ai.keyStatus", "AI Key Status", "Selected provider and whether its key is set/verified", nullptr, ai, 0, false,
       true},
      {"ai.chooseProvider", "Choose AI Provider…", "Anthropic · OpenAI-compatible · Ollama (local)", nullptr, ai, 0,
       false, false},
      {"ai.setApiKey", "Set API Key…", "Store the selected provider's key in the system keyring", nullptr, ai, 0,
       false, false},
      {"help.checkForUpdates", "Check for Updates…", "Compare this version against the latest release", nullptr, help,
       0, false, false},
      {"help.acknowledgements", "Acknowledgements", "Licenses of the third-party components Quarn includes", nullptr,
       help, 1, false, false},
      {"help.privacy", "Privacy Policy", "What Quarn stores locally and what leaves your machine", nullptr, help, 1,
       false, false},
  };
  Application app;
  CommandRegistry registry;
  app.documents->registerCommands(registry);

  expectListedInOrder(registry, rows, [](const Row& row, const Command& command) {
    EXPECT_EQ(command.menuPath, row.menu.empty() ? std::nullopt : std::optional(row.menu));
    EXPECT_EQ(command.menuSection, row.section);
    EXPECT_FALSE(command.symbolName);
    EXPECT_EQ(bool(command.isOn), row.on);
    EXPECT_EQ(bool(command.dynamicTitle), row.dynamicTitle);
  });
}

TEST(DocumentControllerTest, AllCommandsComeInTheOrderOfTheTwentySevenRegistrationSteps) {
  const std::vector<std::vector<std::string>> steps{
      {"file.new", "window.newTab", "terminal.new", "file.open", "workspace.openFolder", "remote.connect",
       "remote.disconnect"},
      {"file.save", "file.saveAs", "file.toggleLock", "file.saveInPlace", "file.reloadFromDisk", "file.revert",
       "file.print", "file.exportSelection"},
      {"window.close", "window.nextTab", "window.previousTab", "window.mergeAll"},
      {"find.show", "replace.toggle", "find.next", "find.previous", "find.close"},
      {"view.goToLine", "nav.gotoByte", "nav.quickOpen", "nav.gotoSymbol"},
      {"selection.addNextOccurrence", "selection.addCaretAbove", "selection.addCaretBelow"},
      {"workspace.revealInTree", "command.palette"},
      {"app.preferences", "app.about", "app.quit"},
      {"view.decreaseFontSize", "view.increaseFontSize", "view.toggleWrap", "view.toggleDecorations"},
      {"view.outline", "ai.toggleChat"},
      {"view.inspector", "view.perf", "view.shell"},
      {"panel.navigator.toggleSide", "panel.assistant.toggleSide", "panel.inspector.toggleSide",
       "panel.perf.toggleSide"},
      {"view.toggleOutlineMode", "view.toggleRainbow", "view.toggleSticky"},
      {"view.toggleMinimap", "view.toggleRibbon"},
      {"view.toggleChangeBars", "view.showChanges"},
      {"fold.toggle", "fold.all", "fold.unfoldAll", "decorations.addRule", "decorations.clearRules"},
      {"view.showAsText", "view.markdownReading", "view.showAsBytes", "view.showAsTable", "view.showAsLog"},
      {"table.filter", "table.query"},
      {"log.toggleFollow", "log.setFilter", "log.clearFilter"},
      {"view.radix.hexadecimal", "view.radix.decimal", "view.radix.octal", "view.radix.binary",
       "bytes.toggleInsertMode", "view.byteUnit.1", "view.byteUnit.2", "view.byteUnit.4", "view.byteUnit.8",
       "view.byteEndian.little", "view.byteEndian.big"},
      {"workspace.toggleHidden", "panel.navigator.toggleDocked", "panel.assistant.toggleDocked",
       "panel.inspector.toggleDocked", "panel.perf.toggleDocked", "panel.sql.toggleDocked",
       "panel.shell.toggleDocked"},
      {"ai.editSelection", "ai.keyStatus", "ai.chooseProvider", "ai.setApiKey"},
      {"encoding.reopen", "encoding.convertToUTF8"},
      {"format.document", "format.minify"},
      {"transform.trimTrailing", "transform.collapseWhitespace", "transform.joinLines"},
      {"lines.sort", "lines.dedup", "transform.filterCommand", "schema.validate"},
      {"help.checkForUpdates", "help.acknowledgements", "help.privacy"},
  };
  ASSERT_EQ(steps.size(), 27u);
  std::vector<std::string> expected;
  for (const auto& step : steps) expected.insert(expected.end(), step.begin(), step.end());
  Application app;
  CommandRegistry registry;
  app.documents->registerCommands(registry);
  std::vector<std::string> registered;
  for (const Command& command : registry.allCommands()) registered.push_back(command.id.rawValue);
  EXPECT_EQ(registered, expected);
}

namespace {

// An assistant that stores a key, or picks a provider, the way the real one does, and says so.
struct KeyStoringAssistant final : AICoordinator {
  explicit KeyStoringAssistant(std::shared_ptr<DefaultsStore> defaults, std::shared_ptr<InMemorySecretStores> stores)
      : defaults(std::move(defaults)), stores(std::move(stores)) {}
  void editSelection(std::optional<std::string>) override { ++edits; }
  void chooseProvider() override {
    defaults->set("ai.provider", "ollama");
    if (onKeyStatusChanged) onKeyStatusChanged();
  }
  void setApiKey() override {
    ASSERT_FALSE(AIKeyState::saveKey(AIProviderSelection::current(*defaults), "sk-ant-typed", *stores, *defaults));
    if (onKeyStatusChanged) onKeyStatusChanged();
  }
  std::shared_ptr<DefaultsStore> defaults;
  std::shared_ptr<InMemorySecretStores> stores;
  int edits = 0;
};

}  // namespace

// The keyring is asked off the interface thread, once, until the assistant stores a key or changes
// the provider; meanwhile the item says it is checking.
TEST(DocumentControllerTest, TheKeyStatusIsReadOnceUntilTheAssistantStoresAKeyOrChangesTheProvider) {
  AppFixture fixture;
  auto stores = std::make_shared<InMemorySecretStores>();
  std::shared_ptr<KeyStoringAssistant> assistant;
  DocumentController::Factories factories;
  factories.keyStores = [stores] { return stores; };
  factories.ai = [&](DocumentController&) {
    return assistant = std::make_shared<KeyStoringAssistant>(fixture.defaults, stores);
  };
  auto documents = std::make_shared<DocumentController>(fixture.windowServices(), fixture.defaults, factories);
  CommandRegistry registry;
  documents->registerCommands(registry);
  auto title = [&registry] { return registry.command("ai.keyStatus")->currentTitle(); };

  auto titleBecomes = [&](const std::string& expected) {
    return MainQueue::runUntil([&] { return title() == expected; }, std::chrono::seconds(30));
  };
  EXPECT_EQ(title(), "Anthropic (Claude): Checking the keyring\u2026");
  ASSERT_TRUE(titleBecomes("Anthropic (Claude): No API key")) << title();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(title(), "Anthropic (Claude): No API key");
  EXPECT_EQ(stores->of(AIProviderKind::anthropic)->reads, 1);
  ASSERT_TRUE(registry.run("ai.setApiKey"));
  ASSERT_TRUE(titleBecomes("Anthropic (Claude): Key set · unverified")) << title();
  EXPECT_EQ(stores->of(AIProviderKind::anthropic)->reads, 2);
  EXPECT_EQ(stores->of(AIProviderKind::anthropic)->mainThreadReads, 0);
  ASSERT_TRUE(registry.run("ai.chooseProvider"));
  EXPECT_EQ(title(), "Ollama (local): Local · no key");
  // Neither the settings nor the title ever hold the key.
  EXPECT_EQ(fixture.defaults->value("ai.provider"), nlohmann::json("ollama"));
  EXPECT_EQ(std::filesystem::exists(fixture.dir / "defaults.json") &&
                readFile(fixture.dir / "defaults.json").find("sk-ant-typed") != std::string::npos,
            false);
  // Editing the selection needs one.
  EXPECT_FALSE(registry.run("ai.editSelection"));
  EXPECT_EQ(assistant->edits, 0);
}

TEST(DocumentControllerTest, TheHelpDocumentsOpenFromTheBundleElseTheWebSite) {
  Application app;
  std::vector<QUrl> opened;
  app.documents->openExternally = [&opened](const QUrl& url) { opened.push_back(url); };
  app.documents->helpBundle = app.dir.path();
  writeFile(app.dir / "PRIVACY.md", "# Privacy\n");
  CommandRegistry registry;
  app.documents->registerCommands(registry);
  ASSERT_TRUE(registry.run("help.privacy"));
  ASSERT_TRUE(registry.run("help.acknowledgements"));
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString((app.dir / "PRIVACY.md").string())));
  EXPECT_EQ(opened[1], QUrl(QString::fromStdString(BuildInfo::websiteURL())));
  EXPECT_EQ(opened[1].scheme(), "https");

  // The program's bundle ships both documents.
  const std::filesystem::path bundle = quarn::test::buildFolder() / QuarnResources::kBundleName;
  for (const char* name : {"PRIVACY", "ThirdPartyNotices"})
    EXPECT_TRUE(DocumentController::helpDocumentURL(bundle, name).isLocalFile()) << name;
}

// A help document goes to the desktop's opener; where there is none, or it opens nothing, the
// active window says so in an alert that names the file and where it is.
TEST(DocumentControllerTest, AHelpDocumentTheOpenerCannotOpenIsNamedInAnAlert) {
  Application app;
  app.documents->helpBundle = app.dir.path();
  writeFile(app.dir / "PRIVACY.md", "# Privacy\n");
  writeFile(app.dir / "ThirdPartyNotices.md", "# Notices\n");
  const std::filesystem::path bin = app.dir / "bin";
  std::filesystem::create_directories(bin);
  quarn::test::ScopedEnvironment environment;
  environment.set("PATH", bin.string());
  ScriptedPrompter& prompter = scriptedPrompter(*app.first);
  CommandRegistry registry;
  app.documents->registerCommands(registry);

  ASSERT_TRUE(registry.run("help.privacy"));
  ASSERT_TRUE(pumpUntil([&] { return prompter.alerts.size() == 1; }));
  EXPECT_EQ(prompter.alerts[0].style, AlertRequest::Style::warning);
  EXPECT_EQ(prompter.alerts[0].messageText, "Couldn\u2019t open \u201CPRIVACY.md\u201D");
  EXPECT_EQ(prompter.alerts[0].informativeText, "No program that opens files (xdg-open) is installed. The file is " +
                                                    (app.dir / "PRIVACY.md").string() + ".");

  // An opener that finds no application for the file.
  writeFile(bin / "xdg-open", "#!/bin/sh\nexit 3\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  ASSERT_TRUE(registry.run("help.acknowledgements"));
  ASSERT_TRUE(pumpUntil([&] { return prompter.alerts.size() == 2; }));
  EXPECT_EQ(prompter.alerts[1].messageText, "Couldn\u2019t open \u201CThirdPartyNotices.md\u201D");
  EXPECT_EQ(prompter.alerts[1].informativeText, "No application to open it is set up on this system. The file is " +
                                                    (app.dir / "ThirdPartyNotices.md").string() + ".");
}

TEST(DocumentControllerTest, TheApplicationCommandsReachTheSettingsTheAboutWindowAndTheQuitFlow) {
  Application app;
  int abouts = 0;
  app.documents->onShowAbout = [&abouts] { ++abouts; };
  CommandRegistry registry;
  app.documents->registerCommands(registry);
  ASSERT_TRUE(registry.run("app.about"));
  EXPECT_EQ(abouts, 1);
  ASSERT_TRUE(registry.run("app.quit"));
  EXPECT_EQ(app.quitRequests, 1);
  ASSERT_TRUE(registry.run("app.preferences"));
  ASSERT_TRUE(registry.run("app.preferences"));
  EXPECT_EQ(app.settingsWindowsMade, 1);
  auto* settings = static_cast<SettingsWindowPresenter*>(app.documents->preferences())->window();
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(settings->isVisible());
  settings->close();
}

TEST(DocumentControllerTest, ThePanelCommandsWorkTheDocksStoredState) {
  Application app;
  CommandRegistry registry;
  app.documents->registerCommands(registry);
  app.first->tab().windowDidBecomeKey();
  DockController& dock = app.documents->dock();
  auto on = [&registry](const char* id) { return registry.command(id)->isOn(); };
  auto title = [&registry](const char* id) { return registry.command(id)->currentTitle(); };

  // Show and hide by the stored flag, whichever window asks.
  ASSERT_TRUE(registry.run("view.inspector"));
  EXPECT_EQ(app.defaults->boolean(DockController::visibleKey(DockPanel::inspector)), true);
  EXPECT_TRUE(on("view.inspector"));
  ASSERT_TRUE(registry.run("view.inspector"));
  EXPECT_EQ(app.defaults->boolean(DockController::visibleKey(DockPanel::inspector)), false);
  EXPECT_FALSE(dock.isVisible(DockPanel::inspector));

  // Sides: the navigator starts on the left and moves to the right, which is kept.
  EXPECT_EQ(title("panel.navigator.toggleSide"), "Move Navigator to Right");
  ASSERT_TRUE(registry.run("panel.navigator.toggleSide"));
  EXPECT_EQ(dock.dockSide(DockPanel::navigator), DockSide::right);
  EXPECT_EQ(title("panel.navigator.toggleSide"), "Move Navigator to Left");
  app.defaults->set("dock.navigator.side", "bottom");
  EXPECT_EQ(title("panel.navigator.toggleSide"), "Move Navigator to Right");

  // Placement: only a showing panel can float or dock again.
  EXPECT_FALSE(registry.isEnabled("panel.sql.toggleDocked"));
  EXPECT_EQ(title("panel.sql.toggleDocked"), "Undock SQL");
  dock.show(DockPanel::sql);
  ASSERT_TRUE(registry.run("panel.sql.toggleDocked"));
  EXPECT_EQ(app.defaults->string(DockController::placementKey(DockPanel::sql)), "floating");
  EXPECT_EQ(title("panel.sql.toggleDocked"), "Dock SQL");
  app.defaults->set(DockController::placementKey(DockPanel::sql), "sideways");
  EXPECT_EQ(title("panel.sql.toggleDocked"), "Undock SQL");
  ASSERT_TRUE(registry.run("panel.sql.toggleDocked"));
  EXPECT_EQ(app.defaults->string(DockController::placementKey(DockPanel::sql)), "floating");
  dock.hide(DockPanel::sql);
}

namespace {

// The navigator as the dock knows it, over the real navigator content.
struct NavigatorDescriptor final : LazyContentDockPanelDescriptor<NavigatorContentViewController> {
  explicit NavigatorDescriptor(std::shared_ptr<DefaultsStore> defaults)
      : content([defaults] { return std::make_unique<NavigatorContentViewController>(defaults); }) {}
  DockPanel panel() const override { return DockPanel::navigator; }
  QSize floatingSize() const override { return {300, 620}; }
  int minimumDockedHeight() const override { return 0; }
  DockPanelRefreshPolicy refreshPolicy() const override { return DockPanelRefreshPolicy::always; }
  LazyPanelContent<NavigatorContentViewController>& lazyContent() override { return content; }
  void willShow() override {}
  void didHide() override {}
  void didBecomeKey() override {}
  void refresh() override {}
  LazyPanelContent<NavigatorContentViewController> content;
};

}  // namespace

TEST(DocumentControllerTest, HiddenFilesShowOnceTheNavigatorHasAFolder) {
  Application app;
  auto navigator = std::make_shared<NavigatorDescriptor>(app.defaults);
  app.documents->dock().registerDescriptor(navigator);
  CommandRegistry registry;
  app.documents->registerCommands(registry);
  EXPECT_FALSE(registry.isEnabled("workspace.toggleHidden"));
  // Made, but without a folder.
  NavigatorContentViewController* content = navigator->lazyContent().obtain();
  EXPECT_FALSE(registry.isEnabled("workspace.toggleHidden"));
  content->setFolderRoot(app.dir.path(), nullptr);
  ASSERT_TRUE(registry.isEnabled("workspace.toggleHidden"));
  EXPECT_FALSE(registry.command("workspace.toggleHidden")->isOn());
  ASSERT_TRUE(registry.run("workspace.toggleHidden"));
  EXPECT_TRUE(content->folderVC()->showHidden);
  EXPECT_TRUE(registry.command("workspace.toggleHidden")->isOn());
}
