#pragma once
// The desktop application: the launch sequence that brings up the first window, registers the
// commands, builds the keymap and the menus and opens the first document; the quit flow, which
// asks about unsaved documents in order and hands a downloaded update to its helper; and the
// About window. On Linux, files come from the command line only, and Ctrl+Q, the close button of
// the last window and the session manager's request to save all run the same quit flow; a
// termination signal ends the program without a question, but never in the middle of a save.
// Main thread.
#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/ApplicationServices.h"
#include "Commands/CommandRegistry.h"
#include "Commands/Keymap.h"
#include "Update/UpdateClient.h"
#include "platform/NotificationCenter.h"
#include "ui/App/DocumentController.h"

class QMenu;
class QWidget;

namespace quarn {

class CommandMenuTarget;
class RecentMenuController;
class TabGroupWindow;
class WindowPrompter;

class AppDelegate : public QObject {
 public:
  struct Services {
    WindowServices window;
    std::shared_ptr<DefaultsStore> defaults;
    // The resource bundle (for "default-keymap.json"); none without one.
    std::optional<std::filesystem::path> bundle;
    std::filesystem::path userKeymap;
    // Starts the helper that installs a downloaded update at quit.
    std::shared_ptr<UpdateInstaller> installer;
    // The update client; without one (tests) nothing checks for updates.
    std::optional<UpdateClient::Settings> updates;
    // Where the application's own alerts go; none shows them as dialogs over the active window.
    std::shared_ptr<WindowPrompter> alerts;
    DocumentController::Factories factories;
    // Ends the application once the quit flow agreed; by default the event loop ends with 0.
    std::function<void()> terminate;
    // The program's: the shared stores and lists, the bundle beside the program, the user's keymap.
    static Services standard();
  };

  static constexpr int kToolTipDelayMs = 1000;
  // Over the first window when the settings could not be used as stored.
  static constexpr const char* kSettingsProblemTitle = "A Problem with the Settings";
  static constexpr const char* kAboutDescription =
      "A fast, native Linux editor built to open multi-gigabyte files in well under a second and scroll "
      "at 60 fps. Hex, table, log, and Markdown lenses, tree-sitter highlighting, SSH remote files, an "
      "outliner, and a built-in AI assistant — all in one lightweight app.";

  explicit AppDelegate(Services services);
  ~AppDelegate() override;

  // The launch sequence, with the program's arguments (its own path first).
  void applicationDidFinishLaunching(const std::vector<std::string>& arguments);
  // The quit flow: true when the application may end now. It first waits for every running save
  // (its window in front, showing "Saving…") and for what the user did meanwhile to be applied (as
  // closing a window does, with its way out), then asks only about what is still unsaved. While it
  // runs, another quit answers false at once and no window closes.
  bool applicationShouldTerminate();
  // Runs the quit flow and ends the application when it agrees.
  void requestQuit();
  // Asked to end without a question (SIGTERM, SIGINT, SIGHUP): waits for the running saves, writes
  // the journals still waiting for their delay and ends the application. Once.
  void terminateOnSignal();
  // Returns once no save is being written anywhere in the process; the interface keeps running.
  void waitForRunningSaves();
  // Where no question may be asked: what the user did that waits for a document gets a moment to be applied.
  void applyPendingInputBriefly();
  void endCopies();
  // Files a later start in the session handed over: each opened as the File menu opens it (an
  // open one only comes to the front); none brings the application forward. False, and nothing
  // done, while the quit flow runs or the application is ending.
  bool openHandedOverFiles(const std::vector<std::filesystem::path>& files);
  // The update client's request: prepares the install (errors go to the caller), keeps it
  // pending and quits.
  void requestInstallAndRelaunch(const std::filesystem::path& package, const std::filesystem::path& currentApp);
  void showAboutPanel();
  void showPreferences();
  // The check for updates the user asks for: every outcome is shown.
  void checkForUpdates();

  // The first argument after the program's path that does not begin with "-" and names an
  // existing file.
  static std::optional<std::filesystem::path> commandLineFile(const std::vector<std::string>& arguments);

  DocumentController& documentController() { return *documentController_; }
  CommandRegistry& commandRegistry() { return *commandRegistry_; }
  const Keymap& keymap() const { return keymap_; }
  RecentMenuController& recentMenu() { return *recentMenu_; }
  QWidget* aboutWindow() const { return aboutWindow_; }
  UpdateInstallLifecycle updateInstallLifecycle;

  // The menu bar of a group window.
  void buildMenuBar(TabGroupWindow& group);

 private:
  void applyAppearance();
  void writeWaitingJournals();
  // Until no journal is being read, written or removed.
  void waitForJournalWork();
  void fillFileMenu(QMenu& menu);
  void fillEditMenu(QMenu& menu, TabGroupWindow& group);
  void fillWindowMenu(QMenu& menu, TabGroupWindow& group);
  // An item of a registered command; nothing for another identifier.
  void addCommandItem(QMenu& menu, const CommandID& id);
  WindowPrompter* alertPrompter();
  // What the settings store found wrong at start (a damaged file set aside, no place to save).
  void reportSettingsProblem();

  Services services_;
  bool signalled_ = false;
  std::shared_ptr<DocumentController> documentController_;
  std::shared_ptr<CommandRegistry> commandRegistry_ = std::make_shared<CommandRegistry>();
  Keymap keymap_;
  std::unique_ptr<CommandMenuTarget> commandMenuTarget_;
  std::unique_ptr<RecentMenuController> recentMenu_;
  QPointer<QWidget> aboutWindow_;
  NotificationCenter::Token themeToken_;
  std::unique_ptr<WindowPrompter> fallbackPrompter_;
  std::unique_ptr<UpdateClientHost> updateHost_;
  std::shared_ptr<UpdateClient> updateClient_;
};

}  // namespace quarn
