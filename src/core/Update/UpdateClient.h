#pragma once
// The application's update client: checks the feed (at launch quietly, on request with every
// outcome shown), downloads and verifies an approved package, and offers it for installation.
// Transfers run on the global pool and their results come back on the main queue; everything the
// user sees goes through the host: alerts through its prompter, the banner of each window through
// "quarn.updateAvailable". Main thread.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Update/UpdateChecker.h"
#include "Update/UpdateFeed.h"

namespace quarn {

class DefaultsStore;
class WindowPrompter;

class UpdateClientHost {
 public:
  virtual ~UpdateClientHost() = default;
  // Where the client's alerts go; they are application-modal. Held for the time of one alert.
  virtual std::shared_ptr<WindowPrompter> alerts() = 0;
  // Opens an http or https address with the desktop's handler (release notes).
  virtual void openURL(const std::string& url) = 0;
  // Shows the folder holding the file.
  virtual void showInFolder(const std::filesystem::path& file) = 0;
  // Readies the helper, keeps it for the quit and asks to quit; throws QuarnError when the
  // install cannot be prepared.
  virtual void installAndRelaunch(const std::filesystem::path& package, const std::filesystem::path& currentApp) = 0;
};

class UpdateClient : public std::enable_shared_from_this<UpdateClient> {
 public:
  struct Settings {
    std::string runningVersion;
    // Holds "update.feedURL", read at every check.
    std::shared_ptr<DefaultsStore> defaults;
    std::string defaultFeedURL = UpdateChecker::defaultFeedURL();
    // Where packages and the helper's copy go ("Updates" in the support folder).
    std::filesystem::path updatesFolder;
    // The bundle the program runs from; none outside one (the manual instructions are offered).
    std::optional<std::filesystem::path> currentApp;
    // Trusted instead of the system's CA bundle; tests only.
    std::optional<std::filesystem::path> caFile;
  };

  // The feed check's limits: nothing arriving for 15 seconds ends it, and a feed is small.
  static constexpr int kFeedInactivitySeconds = 15;
  static constexpr size_t kFeedByteLimit = 1 << 20;

  static std::shared_ptr<UpdateClient> make(Settings settings, UpdateClientHost& host);
  // Ends the transfers still running (within about a second) and waits for them.
  ~UpdateClient();
  UpdateClient(const UpdateClient&) = delete;
  UpdateClient& operator=(const UpdateClient&) = delete;

  // Starts one check and returns at once. Checks do not wait for each other.
  void checkForUpdates(UpdateChecker::CheckPresentation presentation);
  // Downloads the feed's package; a second download never stops the first.
  void downloadApprovedUpdate(const UpdateFeed& feed);
  // The closure the windows' banners call.
  UpdateDownloader downloader();

  // Checks and downloads whose result has not been handled yet.
  size_t pendingTransfers() const;
  const Settings& settings() const { return settings_; }

 private:
  struct Transfers;
  struct CheckOutcome;

  UpdateClient(Settings settings, UpdateClientHost& host);
  // Runs the work on the global pool and its result on the main queue while the client lives.
  template <typename Result>
  void transfer(std::function<Result()> work, std::function<void(UpdateClient&, Result)> done);

  void finishCheck(UpdateChecker::CheckPresentation presentation, const CheckOutcome& outcome);
  void present(const std::string& title, const std::string& message, const UpdateFeed& feed);
  void presentDownloaded(const std::filesystem::path& package, const UpdateFeed& feed);
  void showAlert(const std::string& title, const std::string& text);

  Settings settings_;
  UpdateClientHost& host_;
  std::shared_ptr<Transfers> transfers_;
};

}  // namespace quarn
