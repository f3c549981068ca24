// The application's remote sessions as the document controller wires them, over a real sshd on
// loopback: ssh URLs and "Connect to Host" open new tabs named after host and file, folders
// become the workspace (the assistant's tools list them as the navigator does), and closing the last window of a connection ends it.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTreeView>

#include "AI/AgentToolProvider.h"
#include "AI/Tools/ToolDispatcher.h"
#include "Commands/CommandRegistry.h"
#include "Commands/Keymap.h"
#include "Remote/RemoteURL.h"
#include "TestProgramPaths.h"
#include "platform/Dispatch.h"
#include "support/HostWaitTripwire.h"
#include "support/SSHServer.h"
#include "support/ScopedEnvironment.h"
#include "support/ScriptedPrompter.h"
#include "ui/App/AppTestSupport.h"
#include "ui/App/DockController.h"
#include "ui/App/DocumentController.h"
#include "ui/App/TabGroupWindow.h"
#include "ui/App/WindowCommandContext.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowTab.h"
#include "ui/Commands/PickerPanel.h"
#include "ui/Commands/WindowCommandPresenter.h"
#include "ui/Dock/Descriptors/PanelDescriptors.h"
#include "ui/Dock/Panels/WorkspaceContentViewController.h"
#include "ui/Rendering/EditorView.h"
#include "ui/UITestSupport.h"

using namespace quarn;
using namespace quarn::test;
using namespace std::chrono_literals;

namespace {

class DocumentControllerRemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    server = SSHServer::start(QUARN_BINARY, &whyNot);
    if (!server) GTEST_SKIP() << whyNot;
    DocumentController::Factories factories;
    factories.remote = [](DocumentController& controller) { return controller.makeRemoteSessions(); };
    factories.tools = [](DocumentController& controller) { return controller.makeAgentTools(); };
    documents = std::make_shared<DocumentController>(app.windowServices(), app.defaults, factories);
    documents->liveSession = true;
    first = documents->adopt(new MainWindowController(app.windowServices()));
    first->opening().setUpUntitled();
    // Connections go through the fixture's ssh, which knows the host "quarn-test".
    documents->remote()->makeConnection = [this](const std::string& host) {
      return std::make_shared<ConnectionCoordinator>(host, "quarn",
                                                     ConnectionCoordinator::sshClosures(server->sshExecutable()));
    };
  }

  bool waitForWindows(size_t count) {
    return MainQueue::runUntil([&] { return documents->controllers().size() == count; }, 60s);
  }

  AppFixture app;
  TempDir dir;
  std::unique_ptr<SSHServer> server;
  std::shared_ptr<DocumentController> documents;
  MainWindowController* first = nullptr;
};

}  // namespace

TEST_F(DocumentControllerRemoteTest, AnSSHURLOpensInANewTabAndClosingItsLastWindowEndsTheConnection) {
  writeFile(dir / "a.txt", "alpha\n");
  writeFile(dir / "b.txt", "beta\n");
  documents->open(*RemoteURL::url("quarn-test", (dir / "a.txt").string()));
  ASSERT_TRUE(waitForWindows(2));
  MainWindowController* remote = documents->active();
  ASSERT_NE(remote, first);
  ASSERT_TRUE(remote->remote);
  TabGroupWindow* group = TabGroupWindow::of(remote);
  ASSERT_EQ(group, TabGroupWindow::of(first));
  EXPECT_EQ(group->windowTitle().toStdString(), "quarn-test: " + (dir / "a.txt").string());
  EXPECT_EQ(group->tabBar()->tabText(1), "quarn-test: a.txt");
  EXPECT_EQ(group->tabBar()->tabText(0), "Untitled");

  // The second file of the host comes through the same connection.
  documents->open(*RemoteURL::url("quarn-test", (dir / "b.txt").string()));
  ASSERT_TRUE(waitForWindows(3));
  MainWindowController* second = documents->active();
  ASSERT_TRUE(second->remote);
  std::shared_ptr<ConnectionCoordinator> connection = remote->remote->coordinator;
  EXPECT_EQ(second->remote->coordinator, connection);
  EXPECT_EQ(documents->remote()->connections().size(), 1u);

  ASSERT_TRUE(second->tab().flow.performClose());
  EXPECT_EQ(connection->state(), ConnectionCoordinator::State::connected);
  ASSERT_TRUE(remote->tab().flow.performClose());
  EXPECT_EQ(connection->state(), ConnectionCoordinator::State::disconnected);
  EXPECT_TRUE(documents->remote()->connections().empty());
}

TEST_F(DocumentControllerRemoteTest, ConnectToHostOffersTheUsersHostsAndOpensWhatIsTyped) {
  std::filesystem::create_directories(dir / "home" / ".ssh");
  writeFile(dir / "home" / ".ssh" / "config", "Host quarn-test\n  HostName 127.0.0.1\nHost *.internal\nHost backup\n");
  ScopedEnvironment environment;
  environment.set("HOME", (dir / "home").string());
  writeFile(dir / "orders.csv", "id,name\n1,first\n");
  first->show();

  documents->remote()->connectRemote();
  auto* prompt = first->findChild<QDialog*>(QStringLiteral("quarnPrompt"));
  ASSERT_NE(prompt, nullptr);
  auto* hosts = prompt->findChild<QComboBox*>(QStringLiteral("promptChoices"));
  auto* path = prompt->findChild<QLineEdit*>(QStringLiteral("promptField"));
  ASSERT_TRUE(hosts && path);
  ASSERT_EQ(hosts->count(), 2);
  EXPECT_EQ(hosts->itemText(0), "quarn-test");
  EXPECT_EQ(hosts->itemText(1), "backup");
  EXPECT_EQ(hosts->currentText(), "");
  EXPECT_EQ(hosts->lineEdit()->placeholderText(), "user@host");
  EXPECT_EQ(path->placeholderText(), "/absolute/path/on/host");
  EXPECT_EQ(hosts->width(), 320);

  QTest::keyClicks(hosts->lineEdit(), " quarn-test ");
  QTest::keyClicks(path, QString::fromStdString((dir / "orders.csv").string()));
  QTest::keyClick(path, Qt::Key_Return);
  ASSERT_TRUE(waitForWindows(2));
  MainWindowController* opened = documents->active();
  EXPECT_EQ(opened->windowTitle().toStdString(), "quarn-test: " + (dir / "orders.csv").string());
  EXPECT_EQ(opened->opening().initialViewMode(), DocumentViewMode::table);

  // A folder becomes the workspace, listed through the agent and never restored.
  app.defaults->set(DocumentController::kWorkspaceRootKey, dir.path().string());
  std::optional<RemoteSessionCoordinator::Outcome> outcome;
  documents->remote()->connect("quarn-test", dir.path().string(),
                               [&](RemoteSessionCoordinator::Outcome got) { outcome = got; });
  ASSERT_TRUE(MainQueue::runUntil([&] { return outcome.has_value(); }, 60s));
  EXPECT_EQ(outcome, RemoteSessionCoordinator::Outcome::openedFolder);
  EXPECT_EQ(documents->workspaceRoot(), RemoteURL::url("quarn-test", dir.path().string()));
  ASSERT_TRUE(documents->workspaceLister());
  EXPECT_FALSE(offTheInterfaceThread([&] {
                 return documents->workspaceLister()->entries(*documents->workspaceRoot());
               }).empty());
  EXPECT_FALSE(app.defaults->string(DocumentController::kWorkspaceRootKey));
  EXPECT_EQ(documents->remoteWorkspaceHost(), "quarn-test");
  // The navigator shows it, listed through the agent.
  EXPECT_TRUE(documents->dock().isVisible(DockPanel::navigator));
  NavigatorContentViewController* navigator = documents->navigatorPanel().lazyContent().existing();
  ASSERT_NE(navigator, nullptr);
  WorkspaceContentViewController* folder = navigator->folderVC();
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->rootURL, *documents->workspaceRoot());
  EXPECT_EQ(folder->lister, documents->workspaceLister());
  auto listsOrders = [&] {
    QAbstractItemModel* model = folder->outlineView()->model();
    for (int row = 0; row < model->rowCount(); ++row)
      if (model->index(row, 0).data().toString() == "orders.csv") return true;
    return false;
  };
  EXPECT_TRUE(MainQueue::runUntil(listsOrders, 60s));
}

TEST_F(DocumentControllerRemoteTest, TheAssistantsToolsListAFolderOnTheHostAsTheNavigatorDoes) {
  std::filesystem::create_directories(dir / "work" / "logs");
  writeFile(dir / "work" / "logs" / "today.log", "up\n");
  writeFile(dir / "work" / ".env", "secret=1\n");
  std::optional<RemoteSessionCoordinator::Outcome> outcome;
  documents->remote()->connect("quarn-test", (dir / "work").string(),
                               [&](RemoteSessionCoordinator::Outcome got) { outcome = got; });
  ASSERT_TRUE(MainQueue::runUntil([&] { return outcome.has_value(); }, 60s));
  ASSERT_EQ(outcome, RemoteSessionCoordinator::Outcome::openedFolder);
  WorkspaceContentViewController* folder = documents->navigatorPanel().lazyContent().existing()->folderVC();
  ASSERT_TRUE(MainQueue::runUntil([&] { return folder->listing().has_value(); }, 60s));

  // Walked over the connection, as the agent asks: off the interface thread.
  auto listed = [&] {
    std::optional<ToolResult> answer;
    ToolDispatcher{documents->tools()->makeToolContext()}.run(
        "list_project_files", "{}", [&](ToolResult result) { answer = std::move(result); });
    EXPECT_TRUE(MainQueue::runUntil([&] { return answer.has_value(); }, 60s));
    return answer ? answer->content : std::string();
  };
  EXPECT_EQ(listed(), "logs/today.log");
  documents->dockActions()->toggleHiddenFiles();
  ASSERT_TRUE(MainQueue::runUntil([&] { return folder->listing() && folder->listing()->visibility.showsHidden; }, 60s));
  const std::string all = listed();
  EXPECT_NE(all.find(".env"), std::string::npos) << all;
  EXPECT_NE(all.find("logs/today.log"), std::string::npos) << all;
  // Listed, not read: a file of the host is never looked for on this machine.
  EXPECT_EQ(ToolDispatcher{documents->tools()->makeToolContext()}
                .run("read_file_range", "{\"path\":\"logs/today.log\"}")
                .content,
            "Could not read logs/today.log.");
}

// A host folder whose names hold spaces and letters beyond ASCII, and a link to the host's root:
// the navigator and the assistant's tools name every entry as the host does, and the link is an
// entry of the folder, never a way out of it.
TEST_F(DocumentControllerRemoteTest, AHostFolderIsListedByItsOwnNamesAndNeverThroughALink) {
  const std::filesystem::path work = dir / "work";
  std::filesystem::create_directories(work / "sub dir");
  writeFile(work / "caf\u00e9 notes.txt", "menu\n");
  writeFile(work / "sub dir" / "r\u00e9sum\u00e9 100%.txt", "cv\n");
  std::filesystem::create_directory_symlink("/", work / "rootlink");
  std::optional<RemoteSessionCoordinator::Outcome> outcome;
  documents->remote()->connect("quarn-test", work.string(),
                               [&](RemoteSessionCoordinator::Outcome got) { outcome = got; });
  ASSERT_TRUE(MainQueue::runUntil([&] { return outcome.has_value(); }, 60s));
  ASSERT_EQ(outcome, RemoteSessionCoordinator::Outcome::openedFolder);
  WorkspaceContentViewController* folder = documents->navigatorPanel().lazyContent().existing()->folderVC();
  ASSERT_TRUE(MainQueue::runUntil([&] { return folder->listing().has_value(); }, 60s));

  QAbstractItemModel* model = folder->outlineView()->model();
  ASSERT_TRUE(MainQueue::runUntil([&] { return model->rowCount() == 3; }, 60s));
  std::map<std::string, bool> shown;  // name, whether it opens as a folder
  for (int row = 0; row < model->rowCount(); ++row) {
    const QModelIndex index = model->index(row, 0);
    shown[index.data().toString().toStdString()] = model->hasChildren(index);
  }
  EXPECT_EQ(shown, (std::map<std::string, bool>{
                       {"caf\u00e9 notes.txt", false}, {"rootlink", false}, {"sub dir", true}}));

  std::optional<ToolResult> answer;
  ToolDispatcher{documents->tools()->makeToolContext()}.run(
      "list_project_files", "{}", [&](ToolResult result) { answer = std::move(result); });
  ASSERT_TRUE(MainQueue::runUntil([&] { return answer.has_value(); }, 120s));
  std::set<std::string> told;
  std::istringstream lines(answer->content);
  for (std::string line; std::getline(lines, line);) told.insert(line);
  EXPECT_EQ(told, (std::set<std::string>{"caf\u00e9 notes.txt", "rootlink", "sub dir/r\u00e9sum\u00e9 100%.txt"}))
      << answer->content.substr(0, 2000);
}

// Quick Open over a folder on the host walks what the navigator lists, through the host's agent:
// reached by its key and by the palette, it shows the files by the names the host gives them, and
// the chosen one opens from the host.
TEST_F(DocumentControllerRemoteTest, QuickOpenListsAHostFolderThroughItsAgentAndOpensTheChosenFile) {
  const std::filesystem::path work = dir / "work";
  std::filesystem::create_directories(work / "src");
  std::filesystem::create_directories(work / ".cache");
  writeFile(work / "src" / "main.cpp", "int main() {}\n");
  writeFile(work / "src" / "caf\u00e9 menu.txt", "soup\n");
  writeFile(work / "README.md", "# work\n");
  writeFile(work / ".cache" / "main.cpp", "hidden\n");
  std::optional<RemoteSessionCoordinator::Outcome> outcome;
  documents->remote()->connect("quarn-test", work.string(),
                               [&](RemoteSessionCoordinator::Outcome got) { outcome = got; });
  ASSERT_TRUE(MainQueue::runUntil([&] { return outcome.has_value(); }, 60s));
  ASSERT_EQ(outcome, RemoteSessionCoordinator::Outcome::openedFolder);

  ScriptedPrompter& prompter = scriptedPrompter(*first);
  CommandRegistry registry;
  documents->registerCommands(registry);
  first->installCommandContext(&registry, Keymap::build(registry.allCommands(), {}, {}));
  first->resize(900, 600);
  first->tab().bringToFront();
  ASSERT_TRUE(MainQueue::runUntil([&] { return first->editorView()->editController() != nullptr; }, 60s));
  WindowCommandPresenter& presenter = first->commandContext().presenter();
  const auto rows = [&] {
    std::set<std::string> shown;
    for (const PaletteRow& row : presenter.picker.rows()) shown.insert(row.title + " | " + row.hint);
    return shown;
  };
  struct Road {
    const char* name;
    std::function<void()> present;
  };
  const std::vector<Road> roads = {
      {"Ctrl+P", [&] { QTest::keyClick(first->editorView(), Qt::Key_P, Qt::ControlModifier); }},
      {"the palette",
       [&] {
         QTest::keyClick(first->editorView(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
         ASSERT_NE(presenter.palette.panel(), nullptr);
         QTest::keyClicks(&presenter.palette.panel()->field(), "Quick Open");
         QTest::keyClick(&presenter.palette.panel()->field(), Qt::Key_Return);
       }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    if (PickerPanel* open = presenter.picker.panel()) QTest::keyClick(&open->field(), Qt::Key_Escape);
    road.present();
    // The palette runs its command once the event loop turns.
    ASSERT_TRUE(pumpUntil([&] { return presenter.picker.panel() && presenter.picker.panel()->isVisible(); }));
    EXPECT_EQ(presenter.picker.panel()->field().placeholderText(), "Go to file…");
    EXPECT_EQ(rows(), (std::set<std::string>{"main.cpp | src/main.cpp", "caf\u00e9 menu.txt | src/caf\u00e9 menu.txt",
                                             "README.md | README.md"}));
    // Typed as the keyboard sends it, letters beyond ASCII included.
    for (const QChar letter : QString::fromUtf8("caf\u00e9 m"))
      QTest::sendKeyEvent(QTest::Click, &presenter.picker.panel()->field(), Qt::Key_unknown, letter, Qt::NoModifier);
    EXPECT_EQ(rows(), std::set<std::string>{"caf\u00e9 menu.txt | src/caf\u00e9 menu.txt"});
  }
  EXPECT_EQ(prompter.beeps, 0);

  QTest::keyClick(&presenter.picker.panel()->field(), Qt::Key_Return);
  ASSERT_TRUE(pumpUntil([&] { return documents->controllers().size() == 2; }));
  MainWindowController* opened = documents->active();
  ASSERT_TRUE(opened->remote);
  EXPECT_EQ(opened->remote->path, (work / "src" / "caf\u00e9 menu.txt").string());
  EXPECT_EQ(opened->remote->coordinator, documents->remote()->connections().front());
  EXPECT_EQ(toString(opened->session.documentBuffer->bytes({0, 5})), "soup\n");
}
