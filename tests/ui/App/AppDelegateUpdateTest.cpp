// The update client in the application: the launch check's banner, the user's check, and the
// install handed to the quit flow.
#include <gtest/gtest.h>

#include <QPushButton>
#include <thread>

#include "platform/Dispatch.h"
#include "support/UpdateFeedServer.h"
#include "ui/App/AppDelegate.h"
#include "ui/App/AppTestSupport.h"
#include "ui/App/WindowChrome.h"
#include "ui/App/WindowLayout.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Chrome/ChromeLabel.h"

using namespace quarn;
using quarn::test::ScriptedPrompter;
using quarn::test::TempDir;
using quarn::test::UpdateFeedServer;
using quarn::test::writeFile;
namespace fs = std::filesystem;

namespace {

// The application of version 1.0 with the real installer, its feed served by the test, and its
// alerts scripted.
struct UpdatingApp : quarn::test::AppFixture {
  explicit UpdatingApp(std::optional<fs::path> app = std::nullopt) {
    AppDelegate::Services services;
    services.window = windowServices();
    services.defaults = defaults;
    services.userKeymap = dir / "keymap.json";
    services.installer = std::make_shared<HelperUpdateInstaller>(dir / "Updates");
    services.alerts = alerts;
    services.terminate = [this] { ++terminations; };
    services.updates = feeds.clientSettings("1.0", defaults, dir / "Updates", std::move(app));
    delegate = std::make_unique<AppDelegate>(std::move(services));
  }
  ~UpdatingApp() { delegate.reset(); }

  DocumentController& documents() { return delegate->documentController(); }
  // Runs the main queue until the number of alerts shown reaches the count.
  void waitForAlerts(size_t count) {
    ASSERT_TRUE(MainQueue::runUntil([&] { return alerts->modalAlerts.size() >= count; }, std::chrono::seconds(60)))
        << alerts->modalAlerts.size() << " alerts";
  }

  UpdateFeedServer feeds;
  std::shared_ptr<ScriptedPrompter> alerts = std::make_shared<ScriptedPrompter>();
  std::unique_ptr<AppDelegate> delegate;
  int terminations = 0;
};

}  // namespace

TEST(AppDelegateUpdateTest, TheLaunchCheckOffersANewerVersionInTheBannerAndTheUsersCheckShowsItInAnAlert) {
  UpdatingApp app;
  app.feeds.serveFeed(app.feeds.publish("/Quarn-2.0.tar.gz", "package"));
  app.delegate->applicationDidFinishLaunching({"quarn"});
  MainWindowController& window = *app.documents().controllers().at(0);
  ASSERT_TRUE(MainQueue::runUntil([&] { return window.layout().bannerHeight() > 0; }, std::chrono::seconds(60)));
  EXPECT_EQ(window.layout().banner()->messageLabel()->text(), "Quarn 2.0 is available.");
  EXPECT_TRUE(app.alerts->modalAlerts.empty());

  // The banner's Download is the client's: the package is fetched, verified and offered.
  window.layout().banner()->primaryButton()->click();
  app.waitForAlerts(1);
  EXPECT_EQ(app.alerts->modalAlerts[0].messageText, "Quarn Update Downloaded");
  EXPECT_EQ(app.alerts->modalAlerts[0].buttons, (std::vector<std::string>{"Show in Folder", "OK"}));
  EXPECT_EQ(quarn::test::readFile(app.dir / "Updates/Quarn-2.0.tar.gz"), "package");

  // "help.checkForUpdates" acts through the application's command interface.
  static_cast<CommandApplication&>(app.documents()).checkForUpdates();
  app.waitForAlerts(2);
  EXPECT_EQ(app.alerts->modalAlerts[1].messageText, "Quarn 2.0 is Available");
  EXPECT_EQ(app.alerts->modalAlerts[1].informativeText, "You have 1.0.");
  // A window made later downloads through the client too.
  EXPECT_TRUE(app.documents().newTab(std::nullopt)->chrome().updateDownloader);
}

TEST(AppDelegateUpdateTest, KeepingAnUnsavedWindowAtQuitDropsTheInstallAndStartsNothing) {
  TempDir apps;
  const fs::path bundle = apps / "Quarn.app";
  const fs::path marker = apps / "helper-started";
  fs::create_directories(bundle / "Contents/Helpers");
  writeFile(bundle / "Contents/Helpers/QuarnUpdater", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
  UpdatingApp app(bundle);
  app.feeds.serveFeed(app.feeds.publish("/Quarn-2.0.tar.gz", "package"));
  app.delegate->applicationDidFinishLaunching({"quarn"});
  MainWindowController& window = *app.documents().controllers().at(0);
  quarn::test::typeInto(window);
  ScriptedPrompter& question = quarn::test::scriptedPrompter(window);
  question.modalAnswers = {2};  // keep the unsaved changes: the quit is cancelled

  // Download, then "Install and Relaunch".
  app.alerts->modalAnswers = {0, 0};
  app.delegate->checkForUpdates();
  app.waitForAlerts(2);
  EXPECT_EQ(app.alerts->modalAlerts[1].buttons,
            (std::vector<std::string>{"Install and Relaunch", "Show in Folder", "Later"}));
  // The helper was copied out of the bundle, ready; the quit asked and was refused.
  EXPECT_TRUE(fs::exists(app.dir / "Updates/Helper/QuarnUpdater"));
  EXPECT_EQ(question.modalAlerts.size(), 1u);
  EXPECT_EQ(app.terminations, 0);
  EXPECT_FALSE(app.delegate->updateInstallLifecycle.pending);

  // A later quit, agreed, installs nothing.
  question.modalAnswers = {1};
  app.delegate->requestQuit();
  EXPECT_EQ(app.terminations, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(app.alerts->modalAlerts.size(), 2u);
}
