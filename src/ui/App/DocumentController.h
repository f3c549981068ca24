#pragma once
// The single owner of the application's document windows. It keeps them in adoption order, knows
// the active one (the current tab of the active group), opens files into them (an open file only
// comes to the front; an untouched empty active window is reused; anything else gets a new tab
// after the active one) and decides what closing a window means: a live session never ends
// without a window. It also makes the objects the windows share (the dock, the remote session
// coordinator, the settings window, the assistant) on first use, and hands them closures that
// read the active window when they run. Main thread.
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "App/ApplicationServices.h"
#include "App/KeyValueSections.h"
#include "Commands/CommandScope.h"
#include "Commands/Keymap.h"
#include "Update/UpdateFeed.h"
#include "ui/App/WindowServices.h"

namespace quarn {

class AIChatContentViewController;
class CachedAIKeyStatus;
class CommandRegistry;
class DefaultsStore;
class SecretStoreResolving;
class DockController;
class MainWindowController;
class NavigatorPanelDescriptor;
class TabGroupWindow;
class TabularSource;
struct WorkspaceListing;

class DocumentController : public QObject,
                           public CommandApplication,
                           public AssistantCommandActions,
                           public std::enable_shared_from_this<DocumentController> {
 public:
  // How the shared objects that are not the controller's own are made; a factory left empty gives
  // none.
  struct Factories {
    std::function<std::shared_ptr<RemoteSessionCoordinator>(DocumentController&)> remote;
    std::function<std::shared_ptr<AICoordinator>(DocumentController&)> ai;
    std::function<std::shared_ptr<AgentToolProvider>(DocumentController&)> tools;
    std::function<std::shared_ptr<PreferencesPresenter>(DocumentController&)> preferences;
    // Where the assistant's keys are looked up for the key status; none: no key anywhere.
    std::function<std::shared_ptr<const SecretStoreResolving>()> keyStores;
  };

  static constexpr const char* kWorkspaceRootKey = "workspace.folderRoot";

  DocumentController(WindowServices windowServices, std::shared_ptr<DefaultsStore> defaults,
                     Factories factories = {});
  ~DocumentController() override;

  // Takes a new window into the list and makes it active. A window not yet in a group gets a
  // group window of its own.
  MainWindowController* adopt(MainWindowController* controller);
  // Registers every command of the application, in the registrars' order.
  void registerCommands(CommandRegistry& registry);
  // Opens a local file or an ssh URL.
  void open(const std::filesystem::path& url);
  // A new tab after the active window's, with the file or, without one, an empty untitled document.
  MainWindowController* newTab(const std::optional<std::filesystem::path>& url);
  // The application's commands (CommandApplication).
  void newUntitledTab() override { newTab(std::nullopt); }
  // A new tab whose window shows a local shell in the terminal lens.
  void newTerminalTab() override;
  void connectRemote() override;
  // Through the remote sessions: the active window, when it shows a remote document, closes after
  // its usual question.
  void disconnectRemote() override;
  // The tabs of the active window's group, in a ring; merging moves every other group's tabs there.
  void selectNextTab() override;
  void selectPreviousTab() override;
  void mergeAllWindows() override;
  bool hasHighlightRules() const override;
  // The application's commands (DocumentControllerCommands.cpp); the dock answers its own.
  void showPreferences() override;
  void showAbout() override;
  void quit() override;
  void openBundledDocument(const std::string& name) override;
  std::shared_ptr<AppSettings> appSettings() const override;
  DockCommandActions* dockActions() override;
  AssistantCommandActions* assistantActions() override { return this; }
  // The assistant's commands (DocumentControllerAssistant.cpp), through the application's
  // assistant; nothing without one.
  void editSelectionWithAI() override;
  void chooseAIProvider() override;
  void setAIAPIKey() override;
  const AIKeyStatusSource* aiKeyStatus() const override;
  // Asked for by "app.about": the application shows its About window.
  std::function<void()> onShowAbout;
  // Where the help documents are looked up; the program's resource bundle unless a test says.
  std::optional<std::filesystem::path> helpBundle;
  // The help documents go to the desktop's opener, and an alert over the active window says so when
  // it cannot open one; a test may record the address instead.
  std::function<void(const QUrl&)> openExternally;
  // The bundle's "<name>.md" as a file address, else the web site's address.
  static QUrl helpDocumentURL(const std::filesystem::path& bundle, const std::string& name);
  // "help.checkForUpdates": the update client's check (onCheckForUpdates).
  void checkForUpdates() override {
    if (onCheckForUpdates) onCheckForUpdates();
  }
  void didBecomeActive(MainWindowController* controller);
  // The window closed, taken out of the group it was a tab of (none when it was in none). Were it
  // the active window, the tab its group shows now becomes active: the one the user came from, or
  // a neighbour; a group it left empty hands over to the tab another group shows.
  void didClose(MainWindowController* controller, TabGroupWindow* formerGroup = nullptr);

  // The workspace folder of the navigator: chosen in an open panel over the active window, a local
  // folder (remembered for the next launch) or an ssh URL (never restored).
  void openFolder() override;
  void openWorkspace(const std::filesystem::path& folder);
  // A folder on a host, listed through its lister; never restored.
  void openRemoteWorkspace(const std::filesystem::path& url, std::shared_ptr<DirectoryLister> lister);
  // The lister of a remote workspace folder; none for a local one.
  std::shared_ptr<DirectoryLister> workspaceLister() const { return workspaceLister_; }
  // The host of a remote workspace folder.
  std::optional<std::string> remoteWorkspaceHost() const;
  void restoreWorkspaceRoot();
  // The navigator's folder tree exists; revealing shows the navigator and selects the active file.
  bool canRevealInTree() const override;
  void revealActiveInTree() override;
  std::optional<std::filesystem::path> workspaceRoot() const { return workspaceRoot_; }
  // How the navigator's folder tree lists the workspace now (hidden names as "Show Hidden Files"
  // says, a folder on a host through its lister); none without a tree, or before a local folder's
  // ignore file is read.
  std::optional<WorkspaceListing> workspaceListing() const;

  // The windows in adoption order; closed ones are gone from it.
  std::vector<MainWindowController*> controllers() const;
  // The same, for a walk during which windows may close (a question's or a save's event loop).
  std::vector<QPointer<MainWindowController>> windows() const;
  MainWindowController* active() const;
  // While set, window-scoped commands act on this window instead of the active one: the ribbon
  // builds a window's buttons with that window's states, whichever window is in front.
  QPointer<MainWindowController> scopedTarget;
  // Makes the window the scoped target for its own life and puts the previous one back, also when
  // what runs meanwhile throws.
  class ScopedTarget {
   public:
    ScopedTarget(DocumentController& documents, MainWindowController* window);
    ~ScopedTarget() {
      if (documents_) documents_->scopedTarget = previous_;
    }
    ScopedTarget(const ScopedTarget&) = delete;
    ScopedTarget& operator=(const ScopedTarget&) = delete;

   private:
    QPointer<DocumentController> documents_;
    QPointer<MainWindowController> previous_;
  };
  std::vector<TabGroupWindow*> groups() const;

  void setRegistry(CommandRegistry* registry) { registry_ = registry; }
  CommandRegistry* registry() const { return registry_; }
  void setKeymap(Keymap keymap) { keymap_ = std::move(keymap); }
  const Keymap& keymap() const { return keymap_; }

  // A new tab showing a file the remote sessions opened.
  void openRemoteDocument(std::shared_ptr<ContentProvider> provider, const RemoteDocumentContext& context);
  // The remote sessions of the application, wired to this controller and its active window.
  std::shared_ptr<RemoteSessionCoordinator> makeRemoteSessions();
  // The assistant of the application over the active window, its keys in the keyring; choosing
  // another provider resets the assistant panel.
  std::shared_ptr<AICoordinator> makeAssistant();
  // The assistant's tools over the active window and the local workspace folder.
  std::shared_ptr<AgentToolProvider> makeAgentTools();
  // A chat panel for the assistant's dock panel: a client for the provider selected now, the
  // active window's context and a fresh tool context for every agentic turn.
  AIChatContentViewController* makeAssistantPanel(QWidget* parent = nullptr);

  // The shared objects, made on first use.
  DockController& dock();
  NavigatorPanelDescriptor& navigatorPanel();
  RemoteSessionCoordinator* remote();
  AICoordinator* ai();
  AgentToolProvider* tools();
  PreferencesPresenter* preferences();

  // What the dock's panels read of the active window; empty without one.
  KeyValueSections inspectorState() const;
  KeyValueSections perfStats() const;
  std::shared_ptr<TabularSource> sqlSource() const;
  std::optional<std::filesystem::path> workingDirectory() const;

  // Sets the group windows' titles from their current tabs.
  void updateTitleLabels();

  bool liveSession = false;
  bool terminating = false;
  // The quit flow runs (it waits for saves, then asks about unsaved changes): meanwhile no window
  // closes and no second quit begins.
  bool quitting = false;
  // Asked by the close button of the only window of a live session, and when the last, untouched
  // window closes.
  std::function<void()> onRequestQuit;
  // Each new group window, right after it is made (the application gives it its menu bar).
  std::function<void(TabGroupWindow&)> onGroupCreated;
  // The update client's: the check the user asks for, and the download every window adopted
  // from now on gives its update banner.
  std::function<void()> onCheckForUpdates;
  UpdateDownloader updateDownloader;

  // Once the window agrees to discard its changes: a gzip file decompressed, another file loaded
  // and its journal offered, or without a URL an empty untitled document.
  void load(MainWindowController& window, const std::optional<std::filesystem::path>& url);

 private:
  using LoadAction = std::function<void(MainWindowController&)>;
  MainWindowController* addTab(const LoadAction& load);
  TabGroupWindow* makeGroup();
  void wireGroup(TabGroupWindow& group);
  // The panels (DocumentControllerPanels.cpp).
  void registerPanels(DockController& dock);
  // The inspector's line ending and selection counts follow the window when they arrive.
  void followSamples(MainWindowController* controller);
  void showWorkspaceFolder(const std::filesystem::path& url, std::shared_ptr<DirectoryLister> lister, bool showing);

  WindowServices windowServices_;
  std::shared_ptr<DefaultsStore> defaults_;
  Factories factories_;
  std::vector<QPointer<MainWindowController>> controllers_;
  QPointer<MainWindowController> active_;
  std::vector<QPointer<TabGroupWindow>> groups_;
  CommandRegistry* registry_ = nullptr;
  Keymap keymap_;
  std::optional<std::filesystem::path> workspaceRoot_;
  std::shared_ptr<DirectoryLister> workspaceLister_;

  // The key status the AI menu and the assistant panel show, made on first use.
  std::shared_ptr<CachedAIKeyStatus> keyStatus() const;
  // A key was stored or the provider changed: the status is asked afresh, if it was ever asked.
  void keyStatusChanged();

  std::shared_ptr<NavigatorPanelDescriptor> navigatorPanel_;
  std::unique_ptr<DockController> dock_;
  mutable std::shared_ptr<CachedAIKeyStatus> keyStatus_;
  std::shared_ptr<RemoteSessionCoordinator> remote_;
  std::shared_ptr<AICoordinator> ai_;
  std::shared_ptr<AgentToolProvider> tools_;
  std::shared_ptr<PreferencesPresenter> preferences_;
  bool madeRemote_ = false, madeAI_ = false, madeTools_ = false, madePreferences_ = false;
};

}  // namespace quarn
