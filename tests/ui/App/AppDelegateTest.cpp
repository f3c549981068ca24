#include "ui/App/AppDelegate.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTabBar>
#include <QDate>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProxyStyle>
#include <QTest>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <map>
#include <set>
#include <thread>

#include "App/QuarnResources.h"
#include "App/SingleInstance.h"
#include "Editing/EditController.h"
#include "Model/LineIndexBuilders.h"
#include "Persistence/DeltaJournal.h"
#include "UI/Theme.h"
#include "platform/Dispatch.h"
#include "platform/QuarnError.h"
#include "support/Gate.h"
#include "support/TestBuffers.h"
#include "support/TestGrammars.h"
#include "support/TestSavePlanSource.h"
#include "ui/App/AppTestSupport.h"
#include "ui/App/DockController.h"
#include "ui/App/HandOverServer.h"
#include "ui/App/RecentMenuController.h"
#include "ui/App/TabGroupWindow.h"
#include "ui/App/WindowCommandContext.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowSaving.h"
#include "ui/App/WindowTab.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Chrome/ChromeLabel.h"
#include "ui/Chrome/FindBarController.h"
#include "ui/Chrome/StatusBarView.h"
#include "ui/Commands/CommandKeyResponder.h"
#include "ui/Commands/CommandMenus.h"
#include "ui/Commands/PickerPanel.h"
#include "ui/Commands/QtKeyChord.h"
#include "ui/Commands/WindowCommandPresenter.h"
#include "ui/Dock/Descriptors/PanelDescriptors.h"
#include "ui/Dock/Panels/ShellRunContentViewController.h"
#include "ui/Lenses/ByteLensMode.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Rendering/ByteView.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Toolkit/ThemeColors.h"
#include "ui/UITestSupport.h"

using namespace quarn;
using quarn::test::AppFixture;
using quarn::test::readFile;
using quarn::test::ScriptedPrompter;
using quarn::test::scriptedPrompter;
using quarn::test::typeInto;
using quarn::test::writeFile;

namespace {

// Starts the helper as a real detached program; prepare hands out the helper the test chose.
struct ProgramInstaller final : UpdateInstaller {
  PreparedInstall prepare(const std::filesystem::path&, const std::filesystem::path&) override {
    if (!prepared) throw QuarnError("The application cannot be replaced.");
    return *prepared;
  }
  void launch(const PreparedInstall& install) override {
    ++launches;
    QStringList arguments;
    for (const auto& argument : install.arguments) arguments << QString::fromStdString(argument);
    if (!QProcess::startDetached(QString::fromStdString(install.helper.string()), arguments))
      throw QuarnError("The update helper could not be started.");
  }
  std::optional<PreparedInstall> prepared;
  int launches = 0;
};

// Every save's write takes a while, long enough for the test to act while it runs.
void slowWrite(const std::function<void()>& write) {
  QThread::msleep(300);
  write();
}

// Typed through the editor, as the user does: the document is edited, and its journal scheduled.
void typeThroughEditor(MainWindowController& window, const std::string& text) {
  ASSERT_TRUE(
      MainQueue::runUntil([&] { return window.editorView()->editController() != nullptr; }, std::chrono::seconds(30)));
  window.editorView()->editController()->insertText(text, true, "Typing");
  ASSERT_TRUE(window.saving().isDirty());
}

struct Launch : AppFixture {
  // With the shipped keymap, the build's resource bundle is the program's.
  // Settings of the test's own replace the fixture's.
  explicit Launch(std::function<void(const std::function<void()>&)> aroundSaveWrite = {}, bool shippedKeymap = false,
                  std::shared_ptr<DefaultsStore> settings = nullptr) {
    AppDelegate::Services services;
    services.window = windowServices();
    services.window.aroundSaveWrite = std::move(aroundSaveWrite);
    services.defaults = settings ? std::move(settings) : defaults;
    if (shippedKeymap) services.bundle = quarn::test::buildFolder() / QuarnResources::kBundleName;
    services.userKeymap = dir / "keymap.json";
    services.installer = installer;
    services.alerts = alerts;
    services.terminate = [this] { ++terminations; };
    delegate = std::make_unique<AppDelegate>(std::move(services));
  }
  void launch(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "quarn");
    delegate->applicationDidFinishLaunching(arguments);
  }
  DocumentController& documents() { return delegate->documentController(); }
  MainWindowController& window(size_t index) { return *documents().controllers().at(index); }

  std::shared_ptr<ProgramInstaller> installer = std::make_shared<ProgramInstaller>();
  std::shared_ptr<ScriptedPrompter> alerts = std::make_shared<ScriptedPrompter>();
  std::unique_ptr<AppDelegate> delegate;
  int terminations = 0;
};

std::vector<std::string> menuTexts(const QMenu& menu) {
  std::vector<std::string> texts;
  for (QAction* action : menu.actions()) texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
  return texts;
}

QMenu* topMenu(TabGroupWindow& group, const QString& title) {
  for (QAction* action : group.menuBar()->actions())
    if (action->text() == title) return action->menu();
  return nullptr;
}

}  // namespace

// A settings file nesting a million levels deep (2 MB) is set aside when it is read, and the
// launch says so once, over the first window; the recent list written as the file opens then costs
// what it holds, and the next start, over the file written afresh, says nothing.
TEST(AppDelegateTest, ASettingsFileSetAsideIsReportedOnceOverTheFirstWindow) {
  quarn::test::TempDir config;
  const std::filesystem::path file = config / "defaults.json";
  writeFile(file, "{\"recentFiles\": " + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}");
  auto settings = std::make_shared<JSONFileDefaultsStore>(file);
  {
    Launch app({}, false, settings);
    writeFile(app.dir / "a.txt", "hello\n");
    app.launch({(app.dir / "a.txt").string()});
    ASSERT_EQ(app.documents().controllers().size(), 1u);
    ASSERT_EQ(app.alerts->alerts.size(), 1u);
    const AlertRequest& alert = app.alerts->alerts[0];
    EXPECT_EQ(alert.messageText, AppDelegate::kSettingsProblemTitle);
    EXPECT_EQ(alert.informativeText, "The settings file \"defaults.json\" was set aside because it nests values deeper "
                                     "than 64 levels. It was kept as \"" +
                                         settings->keptAsidePath()->filename().string() +
                                         "\", and the default settings apply.");
    settings->set("recentFiles", nlohmann::json::array({(app.dir / "a.txt").string()}));
    EXPECT_LT(std::filesystem::file_size(file), 4096u);
  }
  Launch again({}, false, std::make_shared<JSONFileDefaultsStore>(file));
  again.launch({});
  EXPECT_TRUE(again.alerts->alerts.empty());
}

TEST(AppDelegateTest, LaunchOpensTheFirstExistingFileArgumentElseAnEmptyUntitledDocument) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;  // "<dir>" stands for the test's folder
    std::string title;
  };
  for (const Case& c : std::vector<Case>{
           {"a file", {"--verbose", "<dir>/a.txt"}, "a.txt"},
           {"dash arguments only", {"-style", "--wait"}, "Untitled"},
           {"a missing path", {"<dir>/gone.txt"}, "Untitled"},
           {"no argument", {}, "Untitled"},
       }) {
    Launch app;
    writeFile(app.dir / "a.txt", "hello\n");
    std::vector<std::string> arguments = c.arguments;
    for (auto& argument : arguments)
      if (argument.starts_with("<dir>")) argument.replace(0, 5, app.dir.path().string());
    app.launch(arguments);
    ASSERT_EQ(app.documents().controllers().size(), 1u) << c.name;
    EXPECT_EQ(app.window(0).windowTitle().toStdString(), c.title) << c.name;
    EXPECT_EQ(TabGroupWindow::of(&app.window(0))->windowTitle().toStdString(), c.title) << c.name;
    EXPECT_TRUE(TabGroupWindow::of(&app.window(0))->isVisible()) << c.name;
    EXPECT_TRUE(app.documents().liveSession) << c.name;
  }
}

// A start that runs on its own, though another may run, says so over its first document, a gzip
// file's too: the warning shows once the file's decompression, which has the banner meanwhile, ends.
TEST(AppDelegateTest, AStartOnItsOwnSaysSoOverAFileAndOverAGzipFile) {
  const std::string message = *SingleInstance::separateProcessMessage(
      {SingleInstance::Outcome::Kind::unreachable, std::nullopt, "cannot use the runtime folder /x (not a folder)"});
  for (const char* name : {"notes.txt", "notes.txt.gz"}) {
    SCOPED_TRACE(name);
    Launch app;
    writeFile(app.dir / "notes.txt", "first line\nsecond line\n");
    quarn::test::gzipFile(app.dir / "notes.txt", app.dir / "notes.txt.gz");
    app.launch({(app.dir / name).string()});
    MainWindowController& window = app.window(0);
    // As the program does once it has launched.
    showSeparateProcess(window, message);
    ASSERT_TRUE(quarn::test::pumpUntil(
        [&] { return !window.opening().decompression.isRunning() && window.editorView()->editController(); }));
    EXPECT_EQ(window.windowTitle().toStdString(), name);
    EXPECT_TRUE(quarn::test::pumpUntil([&] {
      return window.layout().bannerHeight() > 0 &&
             window.layout().banner()->messageLabel()->shownText().toStdString() == message;
    }));
  }
}

TEST(AppDelegateTest, LaunchSetsUpTheApplication) {
  Launch app;
  app.defaults->set(DockController::visibleKey(DockPanel::inspector), true);
  app.defaults->set(DockController::visibleKey(DockPanel::navigator), true);
  app.defaults->set(DocumentController::kWorkspaceRootKey, app.dir.path().string());
  // The user's keymap file moves a registered command's chord.
  app.delegate->commandRegistry().registerCommand(
      {.id = "file.save", .title = "Save", .defaultChord = KeyChord::parse("cmd+s")});
  writeFile(app.dir / "keymap.json", R"({"shift+cmd+k": "file.save"})");
  app.launch({});

  EXPECT_EQ(app.delegate->keymap().chord("file.save"), KeyChord::parse("shift+cmd+k"));
  EXPECT_EQ(app.documents().keymap(), app.delegate->keymap());
  EXPECT_EQ(app.window(0).commandContext().keymap(), app.delegate->keymap());
  EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 1000);
  // A style icon loaded when first drawn draws as the base style's own.
  auto* style = qobject_cast<QProxyStyle*>(QApplication::style());
  ASSERT_NE(style, nullptr);
  const QIcon deferred = style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
  EXPECT_FALSE(deferred.isNull());
  EXPECT_EQ(deferred.pixmap(16).toImage(),
            style->baseStyle()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton).pixmap(16).toImage());
  // The inspector never comes back by itself; the navigator's workspace folder does.
  EXPECT_FALSE(app.documents().dock().isVisible(DockPanel::inspector));
  EXPECT_TRUE(app.documents().dock().didRestorePanels());
  EXPECT_EQ(app.documents().workspaceRoot(), app.dir.path());
  // The registry and keymap reach the controller and the first window.
  EXPECT_EQ(app.documents().registry(), &app.delegate->commandRegistry());
  EXPECT_EQ(app.window(0).commandContext().registry(), &app.delegate->commandRegistry());
  // Open Recent opens through the controller.
  writeFile(app.dir / "recent.txt", "r\n");
  app.delegate->recentMenu().onOpen(app.dir / "recent.txt");
  EXPECT_EQ(app.window(0).windowTitle(), "recent.txt");
  // A tab made later gets the same command context.
  EXPECT_EQ(app.documents().newTab(std::nullopt)->commandContext().registry(), &app.delegate->commandRegistry());
}

TEST(AppDelegateTest, TheMenuBarFollowsTheLinuxLayout) {
  Launch app({}, /*shippedKeymap=*/true);
  app.launch({});
  TabGroupWindow& group = *TabGroupWindow::of(&app.window(0));
  std::vector<std::string> titles;
  for (QAction* action : group.menuBar()->actions()) titles.push_back(action->text().toStdString());
  EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "View", "Code", "AI", "Window", "Help"}));

  // Open Recent right below Open…; the settings and quitting end File, there being no application menu.
  QMenu* file = topMenu(group, "File");
  EXPECT_EQ(menuTexts(*file), (std::vector<std::string>{"New",
                                                        "New Tab",
                                                        "New Terminal",
                                                        "Open…",
                                                        "Open Recent",
                                                        "Open Folder…",
                                                        "Connect to Host…",
                                                        "Disconnect Host",
                                                        "Save",
                                                        "Save As…",
                                                        "Lock Document",
                                                        "Save In Place (Overwrite)…",
                                                        "Reload from Disk",
                                                        "Revert to Saved",
                                                        "Print…",
                                                        "Export Selection to File…",
                                                        "Close",
                                                        "-",
                                                        "Settings…",
                                                        "-",
                                                        "Quit Quarn"}));
  EXPECT_EQ(file->actions()[4]->menu(), app.delegate->recentMenu().menu());
  EXPECT_EQ(file->actions()[18]->shortcut(), QKeySequence("Ctrl+,"));
  EXPECT_EQ(file->actions()[20]->shortcut(), QKeySequence("Ctrl+Q"));
  // The shortcuts are the keymap's: Super chords were moved to Linux ones.
  struct Shortcut {
    size_t item;
    const char* keys;
  };
  for (const Shortcut& shortcut :
       {Shortcut{0, "Ctrl+N"}, Shortcut{1, "Ctrl+T"}, Shortcut{2, "Ctrl+Shift+T"}, Shortcut{5, "Ctrl+Alt+Shift+O"},
        Shortcut{8, "Ctrl+S"}, Shortcut{10, "Ctrl+Shift+L"}, Shortcut{14, "Ctrl+Alt+P"}, Shortcut{16, "Ctrl+W"}})
    EXPECT_EQ(file->actions()[int(shortcut.item)]->shortcut(), QKeySequence(shortcut.keys)) << shortcut.keys;

  QMenu* edit = topMenu(group, "Edit");
  EXPECT_EQ(menuTexts(*edit),
            (std::vector<std::string>{"Undo", "Redo", "-", "Cut", "Copy", "Paste", "-", "Select All", "-",
                                      "Add Next Occurrence", "Add Cursor Above", "Add Cursor Below", "-", "Find"}));
  EXPECT_EQ(edit->actions()[1]->shortcut(), QKeySequence("Ctrl+Shift+Z"));
  EXPECT_EQ(edit->actions()[9]->shortcut(), QKeySequence("Ctrl+D"));
  QMenu* find = edit->actions()[13]->menu();
  ASSERT_NE(find, nullptr);
  EXPECT_EQ(menuTexts(*find), (std::vector<std::string>{"Find…", "Find and Replace…", "Find Next", "Find Previous"}));
  EXPECT_EQ(find->actions()[1]->shortcut(), QKeySequence("Ctrl+Alt+F"));

  // The go-to section of View, in registration order, among whatever else View holds.
  const std::vector<std::string> goTo{"Go to Line / Offset…", "Go to Byte Offset…", "Quick Open…",
                                      "Go to Symbol…",        "Reveal in Sidebar",  "Command Palette…"};
  std::vector<std::string> view = menuTexts(*topMenu(group, "View"));
  auto first = std::find(view.begin(), view.end(), goTo.front());
  ASSERT_NE(first, view.end());
  EXPECT_EQ(std::vector<std::string>(first, first + std::min<ptrdiff_t>(goTo.size(), view.end() - first)), goTo);
  EXPECT_EQ(topMenu(group, "View")->actions()[int(first - view.begin()) + 1]->shortcut(), QKeySequence("Ctrl+Alt+G"));

  // Code: formatting | folding | transforms and lines | highlight rules | encodings | schema.
  EXPECT_EQ(menuTexts(*topMenu(group, "Code")), (std::vector<std::string>{"Format Document",
                                                                          "Minify Document",
                                                                          "-",
                                                                          "Fold / Unfold",
                                                                          "Fold All",
                                                                          "Unfold All",
                                                                          "-",
                                                                          "Trim Trailing Whitespace",
                                                                          "Collapse Whitespace",
                                                                          "Join Lines",
                                                                          "Sort Selected Lines",
                                                                          "Remove Duplicate Lines",
                                                                          "Filter Through Command…",
                                                                          "-",
                                                                          "Add Highlight Rule…",
                                                                          "Clear Highlight Rules",
                                                                          "-",
                                                                          "Reopen with Encoding…",
                                                                          "Convert to UTF-8",
                                                                          "-",
                                                                          "Validate Against JSON Schema…"}));
  QMenu* window = topMenu(group, "Window");
  EXPECT_EQ(menuTexts(*window), (std::vector<std::string>{"Minimize", "Zoom", "-", "Show Next Tab", "Show Previous Tab",
                                                          "Merge All Windows"}));
  EXPECT_EQ(window->actions()[3]->shortcut(), QKeySequence("Ctrl+Tab"));
  EXPECT_EQ(window->actions()[4]->shortcut(), QKeySequence("Ctrl+Shift+Tab"));
  EXPECT_EQ(menuTexts(*topMenu(group, "AI")),
            (std::vector<std::string>{"Edit Selection with AI…", "AI Key Status", "Choose AI Provider…", "Set API Key…"}));
  // The update check, the two documents, then the application's own About item.
  EXPECT_EQ(menuTexts(*topMenu(group, "Help")), (std::vector<std::string>{"Check for Updates…", "-", "Acknowledgements",
                                                                          "Privacy Policy", "-", "About Quarn"}));
}

TEST(AppDelegateTest, TheLaunchKeymapGivesEveryDefaultChordAndNoCommandASuperChord) {
  Launch app({}, /*shippedKeymap=*/true);
  app.launch({});
  const Keymap& keymap = app.delegate->keymap();
  const std::filesystem::path shipped =
      Keymap::defaultKeymapURL(quarn::test::buildFolder() / QuarnResources::kBundleName);
  const Keymap::FileEntries entries = Keymap::readFile(shipped);
  ASSERT_FALSE(entries.empty());

  // Every chord of the shipped file parses and names a registered command, which it now runs.
  for (const auto& [text, identifier] : entries) {
    SCOPED_TRACE(text);
    std::optional<KeyChord> chord = KeyChord::parse(text);
    ASSERT_TRUE(chord);
    if (!app.delegate->commandRegistry().command(CommandID(identifier))) continue;
    EXPECT_EQ(keymap.command(*chord), CommandID(identifier));
  }
  // Ctrl is the Linux "cmd"; the Super key ("ctrl") is the desktop's, so no command keeps one.
  for (const auto& [chord, id] : keymap.chordToID)
    EXPECT_FALSE(contains(chord.modifiers, KeyModifiers::control)) << id.rawValue << " keeps " << chord.key;
  // A command whose default chord needs no Super key keeps it.
  for (const Command& command : app.delegate->commandRegistry().allCommands()) {
    if (!command.defaultChord || contains(command.defaultChord->modifiers, KeyModifiers::control)) continue;
    EXPECT_EQ(keymap.chord(command.id), command.defaultChord) << command.id.rawValue;
  }
  // Each command that lost a Super chord got a Linux one from the shipped file.
  for (const char* id : {"terminal.new", "file.toggleLock", "nav.gotoByte", "window.nextTab", "window.previousTab"})
    EXPECT_TRUE(keymap.chord(id)) << id;
  EXPECT_EQ(keymap.command(*KeyChord::parse("cmd+s")), CommandID("file.save"));
}

TEST(AppDelegateTest, RegisteredCommandsJoinTheMenusInTheirPlaces) {
  Launch app;
  CommandRegistry& registry = app.delegate->commandRegistry();
  auto command = [&registry](const char* id, const char* title, std::vector<std::string> path) {
    registry.registerCommand({.id = id, .title = title, .menuPath = path});
  };
  // Registered before launch, they keep their places when the launch registers the same identifiers.
  command("file.new", "New", {"File"});
  command("file.open", "Open…", {"File"});
  command("file.close", "Close", {"File"});
  command("selection.addCaretAbove", "Add Caret Above", {});
  command("find.next", "Find Next", {});
  command("view.wrap", "Wrap Lines", {"View"});
  command("window.nextTab", "Next Tab", {});
  command("help.docs", "Documentation", {"Help"});
  app.launch({});

  TabGroupWindow& group = *TabGroupWindow::of(&app.window(0));
  std::vector<std::string> titles;
  for (QAction* action : group.menuBar()->actions()) titles.push_back(action->text().toStdString());
  EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "View", "Code", "AI", "Window", "Help"}));
  std::vector<std::string> file = menuTexts(*topMenu(group, "File"));
  EXPECT_EQ(std::vector<std::string>(file.begin(), file.begin() + 5),
            (std::vector<std::string>{"New", "Open…", "Open Recent", "Close", "New Tab"}));
  std::vector<std::string> view = menuTexts(*topMenu(group, "View"));
  ASSERT_GE(view.size(), 2u);
  EXPECT_EQ(view[0], "Wrap Lines");
  std::vector<std::string> help = menuTexts(*topMenu(group, "Help"));
  ASSERT_GE(help.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(help.begin(), help.begin() + 2),
            (std::vector<std::string>{"Documentation", "Check for Updates…"}));
  EXPECT_EQ(help.back(), "About Quarn");

  // Every group window has a menu bar of its own.
  std::filesystem::path other = app.dir / "other.txt";
  writeFile(other, "o\n");
  app.documents().open(other);
  app.documents().active()->tab().bringToFront();
  auto* second = new MainWindowController(app.windowServices());
  app.documents().adopt(second);
  TabGroupWindow* secondGroup = TabGroupWindow::of(second);
  ASSERT_NE(secondGroup, &group);
  EXPECT_EQ(secondGroup->menuBar()->actions().size(), group.menuBar()->actions().size());
}

TEST(AppDelegateTest, QuittingAsksAboutDirtyWindowsInOrderAndTheFirstRefusalCancels) {
  Launch app;
  writeFile(app.dir / "a.txt", "a\n");
  app.launch({(app.dir / "a.txt").string()});
  MainWindowController* second = app.documents().newTab(std::nullopt);
  MainWindowController* third = app.documents().newTab(std::nullopt);
  typeInto(*second);
  typeInto(*third);
  auto& secondPrompter = scriptedPrompter(*second);
  auto& thirdPrompter = scriptedPrompter(*third);
  app.installer->prepared = UpdateInstaller::PreparedInstall{"/bin/true", {}};
  app.delegate->updateInstallLifecycle.pending = app.installer->prepared;

  secondPrompter.modalAnswers = {2};
  app.delegate->requestQuit();
  EXPECT_EQ(secondPrompter.modalAlerts.size(), 1u);
  EXPECT_TRUE(thirdPrompter.modalAlerts.empty());
  EXPECT_EQ(app.documents().active(), second);
  EXPECT_EQ(app.terminations, 0);
  EXPECT_FALSE(app.documents().terminating);
  // The refusal dropped the install: the next quit starts no helper.
  EXPECT_FALSE(app.delegate->updateInstallLifecycle.pending);

  secondPrompter.modalAnswers = {1};
  thirdPrompter.modalAnswers = {1};
  app.delegate->requestQuit();
  EXPECT_EQ(thirdPrompter.modalAlerts.size(), 1u);
  EXPECT_EQ(app.terminations, 1);
  EXPECT_TRUE(app.documents().terminating);
  EXPECT_EQ(app.installer->launches, 0);
}

// a.txt being saved (slowly) in the first window, b.txt edited and unsaved in a second tab.
struct SaveRunning : Launch {
  SaveRunning() : Launch(slowWrite) {
    writeFile(dir / "a.txt", "a\n");
    writeFile(dir / "b.txt", "b\n");
    launch({(dir / "a.txt").string()});
    other = documents().newTab(dir / "b.txt");
    typeThroughEditor(window(0), "x");
    typeThroughEditor(*other, "y");
    savingPrompter = &scriptedPrompter(window(0));
    otherPrompter = &scriptedPrompter(*other);
    window(0).saving().save();
    EXPECT_TRUE(window(0).saving().isSaveInProgress());
  }
  // The save was written whole and left nothing beside the file.
  void expectSaved() {
    EXPECT_EQ(readFile(dir / "a.txt"), "xa\n");
    EXPECT_TRUE(quarn::test::stagingFolders(dir.path()).empty());
  }

  MainWindowController* other = nullptr;
  ScriptedPrompter* savingPrompter = nullptr;
  ScriptedPrompter* otherPrompter = nullptr;
};

TEST(AppDelegateTest, QuittingWaitsForRunningSavesThenAsksOnlyAboutWhatIsStillUnsaved) {
  SaveRunning app;
  app.otherPrompter->modalAnswers = {1};
  // While the quit waits for the write: a second Ctrl+Q and the close buttons change nothing.
  int interruptions = 0;
  QTimer::singleShot(50, [&] {
    ++interruptions;
    app.delegate->requestQuit();
    TabGroupWindow::of(&app.window(0))->close();
    app.window(0).tab().flow.performClose();
  });
  app.delegate->requestQuit();
  EXPECT_EQ(interruptions, 1);
  EXPECT_EQ(app.terminations, 1);
  // The saved document was not asked about; the other one was, once.
  EXPECT_TRUE(app.savingPrompter->modalAlerts.empty());
  EXPECT_EQ(app.otherPrompter->modalAlerts.size(), 1u);
  app.expectSaved();
  EXPECT_EQ(app.documents().controllers().size(), 2u);
  EXPECT_FALSE(app.documents().quitting);
}

TEST(AppDelegateTest, ASignalEndsWithoutAQuestionOnceTheSaveIsWrittenAndKeepsTheEditsInTheJournal) {
  SaveRunning app;
  // The edit's journal waits for a pause in the typing.
  ASSERT_TRUE(app.other->saving().journal().journal()->hasPendingWrite());
  app.delegate->terminateOnSignal();
  EXPECT_EQ(app.terminations, 1);
  EXPECT_TRUE(app.savingPrompter->modalAlerts.empty());
  EXPECT_TRUE(app.otherPrompter->modalAlerts.empty());
  app.expectSaved();
  EXPECT_TRUE(std::filesystem::exists(DeltaJournalStore::journalURL(app.dir / "b.txt")));
  // A second signal does not run it again, and no quit begins afterwards.
  app.delegate->terminateOnSignal();
  app.delegate->requestQuit();
  EXPECT_EQ(app.terminations, 1);
}

// Ctrl+Q right after "Q" is typed while the file a save wrote is counted again (the count held
// here after its first chunk): the quit waits for the key as closing the window does, then asks
// about it. A count that does not end offers a way out after a while: quit without the key (it is
// said so), or stay, the key applied once the count lands. What waits and goes in slowly once the
// count has landed (here turns of half a second each, three seconds in all) is waited for as long
// as it goes on: nothing is stalled, so no way out is offered.
TEST(AppDelegateTest, QuittingWaitsForKeysTypedWhileTheFileWrittenIsCountedThenAsks) {
  struct Case {
    const char* name;
    bool countEnds;  // while the quit waits
    std::deque<size_t> answers;
    bool keysQuestion;  // "What you typed … is not applied yet" comes first
    bool savedQuestion;  // "Save changes to … before closing?"
    bool quits;
    const char* documentStart;
    int slowTurns = 0;
  };
  const Case cases[] = {
      {"the count ends, the key is not saved", true, {1}, false, true, true, "XQ2024"},
      {"the count ends, what waits goes in slowly", true, {1}, false, true, true, "XQ2024", 6},
      {"the count ends, Cancel stays", true, {2}, false, true, false, "XQ2024"},
      {"the count stalls, quit without the key", false, {1}, true, false, true, "X2024-"},
      {"the count stalls, Cancel stays", false, {2}, true, false, false, "XQ2024"},
  };
  std::string log;
  for (int i = 0; i < 200'000; ++i) {
    std::string start = "2024-01-02 10:00:00 INFO event " + std::to_string(i) + " ";
    log += start + std::string(49 - start.size(), '.') + "\n";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Hold hold(&LocalScanLineIndexBuilder::setHoldForTesting);
    Launch app;
    writeFile(app.dir / "big.txt", log);
    app.launch({(app.dir / "big.txt").string()});
    MainWindowController& window = app.window(0);
    ScriptedPrompter& prompter = scriptedPrompter(window);
    EditorView& editor = *window.editorView();
    ASSERT_TRUE(quarn::test::pumpUntil([&] { return editor.editController() != nullptr; }));
    QTest::keyClicks(&editor, "X");
    hold.close();
    ASSERT_TRUE(window.saving().saveAndWait());
    ASSERT_TRUE(quarn::test::pumpUntil([&] { return hold.entered(); }));
    QTest::keyClicks(&editor, "Q");
    ASSERT_EQ(editor.input().count(), 1u);
    for (int turn = 0; turn < c.slowTurns; ++turn)
      editor.input().inOrder([] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); });

    if (c.countEnds) QTimer::singleShot(0, [&hold] { hold.open(); });
    prompter.modalAnswers = c.answers;
    app.delegate->requestQuit();
    EXPECT_EQ(app.terminations, c.quits ? 1 : 0);
    ASSERT_EQ(prompter.modalAlerts.size(), 1u);
    EXPECT_EQ(prompter.modalAlerts.front().messageText,
              c.keysQuestion ? "What you typed in \u201Cbig.txt\u201D is not applied yet"
                             : "Save changes to \u201Cbig.txt\u201D before closing?");
    if (!c.quits) {
      hold.open();
      ASSERT_TRUE(quarn::test::pumpUntil([&] { return window.session.documentBuffer->isFullyIndexed() && !editor.input().waits(); }));
    }
    EXPECT_EQ(quarn::test::contentOf(*window.session.documentBuffer).substr(0, 6), c.documentStart);
    EXPECT_EQ(readFile(app.dir / "big.txt").substr(0, 6), "X2024-");
  }
}

// a.txt and b.txt edited; a shell command started from a.txt's window writes its output while the
// quit asks about b.txt, after the user chose Don't Save for a.txt.
TEST(AppDelegateTest, WhatLandsInADocumentAfterItsDontSaveForAQuitBringsNoJournalBack) {
  struct Case {
    const char* what;
    size_t answerForB;
    bool signalWhileAsking;
    bool journaledAfterwards;
  } cases[] = {
      // The session ends while b.txt is asked about: the journals still waiting are written.
      {"the quit goes on", 1, true, false},
      // The quit is called off at b.txt: a.txt stays open with its edits, and journals them again.
      {"the quit is called off", 2, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Launch app;
    writeFile(app.dir / "a.txt", "a\n");
    writeFile(app.dir / "b.txt", "b\n");
    app.launch({(app.dir / "a.txt").string()});
    MainWindowController& a = app.window(0);
    MainWindowController* b = app.documents().newTab(app.dir / "b.txt");
    typeThroughEditor(a, "x");
    typeThroughEditor(*b, "y");
    a.tab().windowDidBecomeKey();
    auto& shell = dynamic_cast<ShellPanelDescriptor&>(*app.documents().dock().descriptor(DockPanel::shell));
    ShellPanelDescriptor::InsertOutput toA = shell.lazyContent().obtain()->captureOutputDestination();
    scriptedPrompter(a).modalAnswers = {1};  // Don't Save
    auto& askingB = scriptedPrompter(*b);
    askingB.modalAnswers = {c.answerForB};
    askingB.whileAsking = [&] {
      bool inserted = false;
      toA("output ", [&](bool went) { inserted = went; });
      EXPECT_TRUE(inserted);
      EXPECT_FALSE(a.saving().journal().journal()->hasPendingWrite());
      if (c.signalWhileAsking) app.delegate->terminateOnSignal();
    };
    app.delegate->requestQuit();
    EXPECT_EQ(a.saving().journal().journal()->hasPendingWrite(), c.journaledAfterwards);
    a.saving().journal().writePendingNow();
    EXPECT_EQ(std::filesystem::exists(DeltaJournalStore::journalURL(app.dir / "a.txt")), c.journaledAfterwards);
    EXPECT_EQ(readFile(app.dir / "a.txt"), "a\n");
  }
}

TEST(AppDelegateTest, HandedOverFilesOpenAsTheFileMenuOpensThemButNotWhileQuitting) {
  Launch app;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) writeFile(app.dir / name, name);
  app.launch({(app.dir / "a.txt").string()});
  struct Step {
    std::vector<std::filesystem::path> files;
    bool quitting;
    bool taken;
    size_t windows;
    std::string active;
  };
  const std::vector<Step> steps = {
      {{app.dir / "a.txt"}, false, true, 1, "a.txt"},  // already open: only comes forward
      {{app.dir / "b.txt"}, false, true, 2, "b.txt"},
      {{}, false, true, 2, "b.txt"},  // no file: the application comes forward
      {{app.dir / "c.txt"}, true, false, 2, "b.txt"},
      {{app.dir / "a.txt", app.dir / "c.txt"}, false, true, 3, "c.txt"},
  };
  for (const Step& step : steps) {
    app.documents().quitting = step.quitting;
    EXPECT_EQ(app.delegate->openHandedOverFiles(step.files), step.taken);
    EXPECT_EQ(app.documents().controllers().size(), step.windows);
    EXPECT_EQ(app.documents().active()->session.fileURL->filename(), step.active);
  }
  app.documents().quitting = false;
}

TEST(AppDelegateTest, APendingInstallStartsItsHelperAtQuitOrCancelsTheQuitWhenItCannot) {
  Launch app;
  app.launch({});
  std::filesystem::path marker = app.dir / "helper-ran";
  app.installer->prepared = UpdateInstaller::PreparedInstall{"/bin/sh", {"-c", "echo ran > '" + marker.string() + "'"}};
  app.delegate->requestInstallAndRelaunch(app.dir / "update.tar", "/opt/quarn");
  EXPECT_EQ(app.terminations, 1);
  EXPECT_EQ(app.installer->launches, 1);
  EXPECT_FALSE(app.delegate->updateInstallLifecycle.pending);
  // The helper is a real process of its own; it leaves its mark.
  for (int i = 0; i < 3000 && !std::filesystem::exists(marker); ++i) QThread::msleep(10);
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_TRUE(app.alerts->modalAlerts.empty());

  Launch failing;
  failing.launch({});
  failing.installer->prepared = UpdateInstaller::PreparedInstall{failing.dir / "no-such-helper", {}};
  failing.delegate->requestInstallAndRelaunch(failing.dir / "update.tar", "/opt/quarn");
  EXPECT_EQ(failing.terminations, 0);
  EXPECT_FALSE(failing.documents().terminating);
  ASSERT_EQ(failing.alerts->modalAlerts.size(), 1u);
  EXPECT_EQ(failing.alerts->modalAlerts[0].messageText, "Could Not Install Update");
  EXPECT_EQ(failing.alerts->modalAlerts[0].informativeText, "The update helper could not be started.");
  // The install is pending no more: quitting again just quits.
  failing.delegate->requestQuit();
  EXPECT_EQ(failing.terminations, 1);
  EXPECT_EQ(failing.installer->launches, 1);

  // A failure to prepare goes to the caller and changes nothing.
  Launch refused;
  refused.launch({});
  EXPECT_THROW(refused.delegate->requestInstallAndRelaunch(refused.dir / "update.tar", "/opt/quarn"), QuarnError);
  EXPECT_FALSE(refused.delegate->updateInstallLifecycle.pending);
  EXPECT_EQ(refused.terminations, 0);
}

TEST(AppDelegateTest, TheCloseButtonOfTheOnlyWindowRunsTheQuitFlow) {
  Launch app;
  app.launch({});
  TabGroupWindow* group = TabGroupWindow::of(&app.window(0));
  typeInto(app.window(0));
  auto& prompter = scriptedPrompter(app.window(0));
  prompter.modalAnswers = {2};
  group->close();
  EXPECT_EQ(prompter.modalAlerts.size(), 1u);
  EXPECT_EQ(app.terminations, 0);
  EXPECT_TRUE(group->isVisible());
  prompter.modalAnswers = {1};
  group->close();
  EXPECT_EQ(app.terminations, 1);
}

TEST(AppDelegateTest, TheAboutPanelIsMadeOnceAndReused) {
  Launch app;
  app.launch({});
  app.delegate->showAboutPanel();
  QWidget* about = app.delegate->aboutWindow();
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->windowTitle(), "About Quarn");
  EXPECT_EQ(about->width(), 420);
  std::vector<std::string> texts;
  for (auto* label : about->findChildren<QLabel*>())
    if (!label->text().isEmpty()) texts.push_back(label->text().toStdString());
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(texts[0], "Quarn");
  EXPECT_TRUE(texts[1].starts_with("Version ")) << texts[1];
  EXPECT_NE(texts[2].find("A fast, native Linux editor built to open multi-gigabyte files"), std::string::npos);
  EXPECT_EQ(texts[3], "© " + std::to_string(QDate::currentDate().year()) + " The Quarn authors");
  about->close();
  app.delegate->showAboutPanel();
  EXPECT_EQ(app.delegate->aboutWindow(), about);
  EXPECT_TRUE(about->isVisible());
}

// Escape closes the About window as it closes every other small window; Return asks for no update
// check.
TEST(AppDelegateTest, EscapeClosesTheAboutWindow) {
  Launch app;
  app.launch({});
  int checks = 0;
  app.delegate->commandRegistry().registerCommand({.id = "help.checkForUpdates", .run = [&checks] { ++checks; }});
  app.delegate->showAboutPanel();
  QWidget* about = app.delegate->aboutWindow();
  ASSERT_NE(about, nullptr);
  ASSERT_TRUE(about->isVisible());
  QTest::keyClick(about, Qt::Key_Return);
  EXPECT_TRUE(about->isVisible());
  EXPECT_EQ(checks, 0);
  QTest::keyClick(about, Qt::Key_Escape);
  EXPECT_FALSE(about->isVisible());
  app.delegate->showAboutPanel();
  EXPECT_TRUE(about->isVisible()) << "and it comes back";
}

TEST(AppDelegateTest, TheApplicationTakesThePalettesAppearanceAtLaunchAndOnEveryThemeChange) {
  quarn::test::ThemeSources theme;
  theme.use(ThemePreset::dracula);
  {
    Launch app;
    app.launch({});
    EXPECT_EQ(ThemeColors::appearanceOf(QApplication::palette()), Appearance::dark);
    // The system preset follows the desktop again.
    theme.use(ThemePreset::system);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QPalette().color(QPalette::Window));
    theme.use(ThemePreset::dracula);
    EXPECT_EQ(ThemeColors::appearanceOf(QApplication::palette()), Appearance::dark);
  }
  // Once the application is gone, theme changes leave the palette alone.
  theme.use(ThemePreset::system);
  QApplication::setPalette(QPalette());
  theme.use(ThemePreset::dracula);
  EXPECT_NE(ThemeColors::appearanceOf(QApplication::palette()), Appearance::dark);
  theme.use(ThemePreset::system);
}

TEST(AppDelegateTest, EditUndoActsOnTheFocusedEditorAndTakesItsTitle) {
  Launch app;
  writeFile(app.dir / "notes.txt", "hello\n");
  app.launch({(app.dir / "notes.txt").string()});
  MainWindowController& window = app.window(0);
  TabGroupWindow& group = *TabGroupWindow::of(&window);
  QMenu* edit = topMenu(group, "Edit");
  ASSERT_NE(edit, nullptr);
  auto item = [edit](const char* title) -> QAction* {
    for (QAction* action : edit->actions())
      if (action->text().startsWith(title)) return action;
    return nullptr;
  };
  ASSERT_TRUE(MainQueue::runUntil([&] { return window.editorView()->editController() != nullptr; },
                                  std::chrono::seconds(30)));
  window.editorView()->setFocus();
  ASSERT_EQ(group.focusWidget(), window.editorView());

  // Nothing typed yet: Undo is off, Select All on.
  Q_EMIT edit->aboutToShow();
  EXPECT_EQ(item("Undo")->text(), "Undo");
  EXPECT_FALSE(item("Undo")->isEnabled());
  EXPECT_FALSE(item("Copy")->isEnabled());
  EXPECT_TRUE(item("Select All")->isEnabled());
  Q_EMIT edit->aboutToHide();
  // Closed, the items take their shortcuts again.
  EXPECT_TRUE(item("Undo")->isEnabled());

  typeThroughEditor(window, "Q");
  EXPECT_EQ(quarn::test::contentOf(*window.session.documentBuffer), "Qhello\n");
  Q_EMIT edit->aboutToShow();
  ASSERT_EQ(item("Undo")->text(), "Undo Typing");
  ASSERT_TRUE(item("Undo")->isEnabled());
  item("Undo")->trigger();
  Q_EMIT edit->aboutToHide();
  EXPECT_EQ(quarn::test::contentOf(*window.session.documentBuffer), "hello\n");
  Q_EMIT edit->aboutToShow();
  EXPECT_EQ(item("Redo")->text(), "Redo Typing");
  item("Select All")->trigger();
  Q_EMIT edit->aboutToHide();
  Q_EMIT edit->aboutToShow();
  EXPECT_TRUE(item("Copy")->isEnabled());
  Q_EMIT edit->aboutToHide();

  // A Qt field with the focus (the find bar's) gets its own slot.
  window.layout().findBar()->open(false);
  QLineEdit* field = window.layout().findBar()->searchField();
  field->setText("abc");
  field->setFocus();
  ASSERT_EQ(group.focusWidget(), field);
  Q_EMIT edit->aboutToShow();
  EXPECT_EQ(item("Undo")->text(), "Undo");
  item("Select All")->trigger();
  Q_EMIT edit->aboutToHide();
  EXPECT_EQ(field->selectedText(), "abc");
  EXPECT_EQ(quarn::test::contentOf(*window.session.documentBuffer), "hello\n");
}

// Before any click into the text: a file handed over by a later start, then a click on another
// tab. Each time the Edit menu's items act on the document the group shows.
TEST(AppDelegateTest, TheEditItemsActOnTheShownTabAfterAHandOverAndAClickOnATab) {
  Launch app;
  writeFile(app.dir / "a.txt", "alpha\n");
  writeFile(app.dir / "b.txt", "beta\n");
  app.launch({(app.dir / "a.txt").string()});
  TabGroupWindow& group = *TabGroupWindow::of(&app.window(0));
  group.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&group));
  QMenu* edit = topMenu(group, "Edit");
  ASSERT_NE(edit, nullptr);
  // The item as the menu shows it when it opens, run when enabled.
  auto choose = [edit](const char* title) {
    Q_EMIT edit->aboutToShow();
    QAction* chosen = nullptr;
    for (QAction* action : edit->actions())
      if (action->text() == title) chosen = action;
    const bool enabled = chosen && chosen->isEnabled();
    if (enabled) chosen->trigger();
    Q_EMIT edit->aboutToHide();
    return enabled;
  };
  auto text = [](MainWindowController& window) { return quarn::test::contentOf(*window.session.documentBuffer); };

  ASSERT_TRUE(app.delegate->openHandedOverFiles({app.dir / "b.txt"}));
  MainWindowController& b = app.window(1);
  ASSERT_EQ(group.current(), &b);
  ASSERT_TRUE(quarn::test::pumpUntil([&] { return b.editorView()->editController() != nullptr; }));
  EXPECT_TRUE(choose("Select All"));
  EXPECT_TRUE(choose("Copy"));
  // The copy is read off the interface thread and lands a moment later.
  EXPECT_TRUE(quarn::test::pumpUntil([] { return QApplication::clipboard()->text() == "beta\n"; }));

  MainWindowController& a = app.window(0);
  // The first document takes edits once its own index is done, which a loaded machine may finish
  // after the second's.
  ASSERT_TRUE(quarn::test::pumpUntil([&] { return a.editorView()->editController() != nullptr; }));
  QTest::mouseClick(group.tabBar(), Qt::LeftButton, {}, group.tabBar()->tabRect(group.indexOf(&a)).center());
  ASSERT_EQ(group.current(), &a);
  EXPECT_TRUE(choose("Select All"));
  EXPECT_TRUE(choose("Paste"));
  EXPECT_EQ(text(a), "beta\n");
  EXPECT_TRUE(choose("Undo Paste"));
  EXPECT_EQ(text(a), "alpha\n");
  EXPECT_EQ(text(b), "beta\n");
}

// Alt chords are commands, never text: one whose command is greyed out (Format in a plain-text
// tab) or that nothing is bound to goes to the editor and types nothing; a plain key still types.
TEST(AppDelegateTest, AChordOfADisabledCommandTypesNothing) {
  Launch app({}, /*shippedKeymap=*/true);
  writeFile(app.dir / "notes.txt", "hello\n");
  app.launch({(app.dir / "notes.txt").string()});
  MainWindowController& window = app.window(0);
  ASSERT_TRUE(MainQueue::runUntil([&] { return window.editorView()->editController() != nullptr; },
                                  std::chrono::seconds(30)));
  EditorView& editor = *window.editorView();
  editor.setFocus();
  const CommandRegistry& registry = app.delegate->commandRegistry();
  ASSERT_FALSE(registry.isEnabled(CommandID("format.document")));

  struct Press {
    std::string name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  std::vector<Press> presses{{"Alt+Shift+F", Qt::Key_F, Qt::AltModifier | Qt::ShiftModifier},
                             {"Alt+Q", Qt::Key_Q, Qt::AltModifier}};
  // Every default chord with Alt whose command is off now.
  for (const Command& command : registry.allCommands()) {
    std::optional<KeyChord> chord = app.delegate->keymap().chord(command.id);
    if (!chord || !contains(chord->modifiers, KeyModifiers::option) || command.isEnabled()) continue;
    const QKeyCombination keys = QtKeyChord::keySequence(*chord)[0];
    presses.push_back({command.id.rawValue, keys.key(), keys.keyboardModifiers()});
  }
  for (const Press& press : presses) {
    QTest::keyClick(&editor, press.key, press.modifiers);
    EXPECT_EQ(quarn::test::contentOf(*window.session.documentBuffer), "hello\n") << press.name;
  }
  QTest::keyClick(&editor, Qt::Key_Q);
  EXPECT_EQ(quarn::test::contentOf(*window.session.documentBuffer), "qhello\n");
}

// A chord is a command or nothing in every lens: held with Alt, Ctrl or Super a key types nothing
// into the view that has the keyboard, whether or not the keymap binds it, and the keymap's chords
// reach the window from every view: Ctrl+Tab and Ctrl+Shift+Tab go round the tabs.
TEST(AppDelegateTest, AChordIsACommandOrNothingInEveryLens) {
  Launch app({}, /*shippedKeymap=*/true);
  struct Tab {
    const char* name;
    std::string contents;
    DocumentViewMode lens;
  };
  std::string binary;
  for (int i = 0; i < 64; ++i) binary += char(i);
  const std::string utf16("\xFF\xFEh\0i\0\n\0", 8);
  const std::vector<Tab> tabs{
      {"notes.txt", "hello\n", DocumentViewMode::text},
      {"data.bin", binary, DocumentViewMode::bytes},
      {"wide.txt", utf16, DocumentViewMode::encoded},
      {"server.log", "2024-01-02 10:00:00 INFO started\n2024-01-02 10:00:01 ERROR failed\n", DocumentViewMode::log},
      {"data.csv", "name,qty\napple,3\n", DocumentViewMode::table},
      {"readme.md", "# Title\n\nSome text.\n", DocumentViewMode::markdownReading},
  };
  std::vector<std::filesystem::path> files;
  for (const Tab& tab : tabs) {
    writeFile(app.dir / tab.name, tab.contents);
    files.push_back(app.dir / tab.name);
  }
  app.launch({files.front().string()});
  ASSERT_TRUE(app.delegate->openHandedOverFiles({files.begin() + 1, files.end()}));
  ASSERT_EQ(app.documents().controllers().size(), tabs.size());
  TabGroupWindow& group = *TabGroupWindow::of(&app.window(0));
  ASSERT_EQ(group.count(), int(tabs.size()));
  group.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&group));
  for (size_t i = 0; i < tabs.size(); ++i) {
    MainWindowController& window = app.window(i);
    ASSERT_EQ(window.viewMode(), tabs[i].lens) << tabs[i].name;
    ASSERT_TRUE(quarn::test::pumpUntil([&] { return window.editorView()->editController() != nullptr; }));
  }

  struct Press {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  const Qt::KeyboardModifiers alt = Qt::AltModifier, shift = Qt::ShiftModifier;
  const Press chords[] = {{"Alt+1", Qt::Key_1, alt},
                          {"Alt+2", Qt::Key_2, alt},
                          {"Alt+A", Qt::Key_A, alt},
                          {"Alt+Q", Qt::Key_Q, alt},
                          {"Alt+W", Qt::Key_W, alt},
                          {"Alt+Shift+K", Qt::Key_K, alt | shift},
                          {"Super+B", Qt::Key_B, Qt::MetaModifier},
                          {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier},
                          {"Alt+Backspace", Qt::Key_Backspace, alt}};
  // Each lens's view with the keyboard; the byte lens in both of its columns.
  struct Row {
    size_t tab;
    bool asciiColumn;
  };
  const Row rows[] = {{0, false}, {1, false}, {1, true}, {2, false}, {3, false}, {4, false}, {5, false}};
  for (const Row& row : rows) {
    MainWindowController& window = app.window(row.tab);
    const std::string where = std::string(tabs[row.tab].name) + (row.asciiColumn ? " (ASCII column)" : "");
    SCOPED_TRACE(where);
    window.tab().bringToFront();
    ASSERT_EQ(app.documents().active(), &window);
    window.windowLenses().presenter->focusCurrent(&group);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    ASSERT_TRUE(window.isAncestorOf(focused)) << focused->metaObject()->className();
    ByteView& bytes = *window.windowLenses().presenter->byteLens().byteView();
    if (row.asciiColumn) {
      QTest::keyClick(focused, Qt::Key_Tab);
      ASSERT_TRUE(bytes.caretInAscii());
    }
    const int64_t caret = bytes.caretByte();
    for (const Press& press : chords) {
      QTest::keyClick(focused, press.key, press.modifiers);
      EXPECT_EQ(quarn::test::contentOf(*window.session.documentBuffer), tabs[row.tab].contents) << press.name;
    }
    EXPECT_EQ(bytes.caretByte(), caret);
    EXPECT_EQ(bytes.pending(), "");

    // The window's chords, from the same view: the next tab and back.
    const size_t next = (row.tab + 1) % tabs.size();
    QTest::keyClick(focused, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(group.current(), &app.window(next)) << "Ctrl+Tab";
    EXPECT_EQ(bytes.caretInAscii(), row.asciiColumn) << "Ctrl+Tab switched the byte lens's column";
    window.tab().bringToFront();
    window.windowLenses().presenter->focusCurrent(&group);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(group.current(), &app.window((row.tab + tabs.size() - 1) % tabs.size())) << "Ctrl+Shift+Tab";
    EXPECT_EQ(bytes.caretInAscii(), row.asciiColumn) << "Ctrl+Shift+Tab switched the byte lens's column";
  }
}

// The status bar shows where the caret is as soon as the document takes edits: for the file opened
// at start and again after the file is reloaded, before any key or click moves the caret.
TEST(AppDelegateTest, TheStatusBarShowsTheCaretFromTheStartAndAfterAReload) {
  Launch app;
  writeFile(app.dir / "notes.txt", "hello\nworld\n");
  app.launch({(app.dir / "notes.txt").string()});
  MainWindowController& window = app.window(0);
  const ChromeLabel& position = *window.layout().statusBar()->positionLabel();
  auto shows = [&](const QString& text) {
    return quarn::test::pumpUntil([&] { return window.editorView()->editController() && position.text() == text; });
  };
  EXPECT_TRUE(shows("Ln 1 \u00B7 Col 1   0x0 \u00B7 0")) << position.text().toStdString();

  // Another program rewrites the file; the clean document follows it, its caret at the start.
  window.editorView()->editController()->select({6, 6});
  EXPECT_EQ(position.text(), "Ln 2 \u00B7 Col 1   0x6 \u00B7 6");
  const std::shared_ptr<PieceTableBuffer> before = window.session.documentBuffer;
  writeFile(app.dir / "notes.new", "hello again\nworld\n");
  std::filesystem::rename(app.dir / "notes.new", app.dir / "notes.txt");
  ASSERT_TRUE(quarn::test::pumpUntil([&] { return window.session.documentBuffer != before; }));
  EXPECT_TRUE(shows("Ln 1 \u00B7 Col 1   0x0 \u00B7 0")) << position.text().toStdString();
}

TEST(AppDelegateTest, EveryCommandIsInItsMenuInThePaletteAndRunsByItsChordOnlyWhenEnabled) {
  Launch app({}, /*shippedKeymap=*/true);
  writeFile(app.dir / "notes.txt", "hello\nworld\n");
  app.launch({(app.dir / "notes.txt").string()});
  MainWindowController& window = app.window(0);
  const CommandRegistry& registry = app.delegate->commandRegistry();
  const std::vector<Command> commands = registry.allCommands();

  // Every command with a menu path is an item somewhere in the menu bar.
  std::set<std::string> items;
  std::function<void(const QMenu&)> collect = [&](const QMenu& menu) {
    for (QAction* action : menu.actions()) {
      if (std::optional<CommandID> id = CommandMenuTarget::identifier(*action)) items.insert(id->rawValue);
      if (action->menu()) collect(*action->menu());
    }
  };
  for (QAction* top : TabGroupWindow::of(&window)->menuBar()->actions())
    if (top->menu()) collect(*top->menu());
  for (const Command& command : commands) {
    if (command.menuPath && !command.menuPath->empty()) {
      EXPECT_TRUE(items.contains(command.id.rawValue)) << command.id.rawValue;
    }
  }

  // Every command is a row of the palette's full list.
  window.navigationActions()->presentCommandPalette();
  std::set<std::string> rows;
  for (const Command& row : window.commandContext().presenter().palette.results()) rows.insert(row.id.rawValue);
  EXPECT_EQ(rows.size(), commands.size());
  for (const Command& command : commands) EXPECT_TRUE(rows.contains(command.id.rawValue)) << command.id.rawValue;
  window.commandContext().presenter().palette.panel()->close();

  // Every default chord reaches its command through the keymap; it runs exactly when enabled. The
  // commands are copied with an action that only counts, so nothing opens or quits.
  CommandRegistry counting;
  std::map<std::string, int> runs;
  for (Command command : commands) {
    command.run = [&runs, id = command.id.rawValue] { ++runs[id]; };
    counting.registerCommand(command);
  }
  int chords = 0, enabled = 0;
  for (const Command& command : commands) {
    if (!command.defaultChord) continue;
    SCOPED_TRACE(command.id.rawValue);
    std::optional<KeyChord> chord = app.delegate->keymap().chord(command.id);
    ASSERT_TRUE(chord);
    const QKeySequence keys = QtKeyChord::keySequence(*chord);
    ASSERT_FALSE(keys.isEmpty());
    const QKeyCombination pressed = keys[0];
    QKeyEvent press(QEvent::KeyPress, pressed.key(), pressed.keyboardModifiers());
    const bool isEnabled = command.isEnabled();
    EXPECT_EQ(CommandKeyResponder::handle(press, counting, app.delegate->keymap()), isEnabled);
    EXPECT_EQ(runs[command.id.rawValue], isEnabled ? 1 : 0);
    ++chords;
    enabled += isEnabled;
  }
  // Both kinds were walked.
  EXPECT_GT(enabled, 0);
  EXPECT_LT(enabled, chords);
}
