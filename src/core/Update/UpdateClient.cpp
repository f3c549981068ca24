/*
 * Leads an update from the check to the relaunch, with the network work on the global queue and
 * its results handled on the main queue. checkForUpdates fetches the feed, finishCheck judges it,
 * present asks the user, downloadApprovedUpdate fetches the package and presentDownloaded offers
 * what to do with it. Both background jobs go through transfer: the worker's half uses only its
 * own copies, and the main half runs only while the client still exists. Transfers is shared with
 * the workers, so its flag, lock and count can outlive the client.
 */
#include "Update/UpdateClient.h"

#include <chrono>

#include "UI/Theme.h"
#include "Update/HTTPSFetch.h"
#include "Update/UpdateInstaller.h"
#include "Update/UpdatePackageDownloader.h"
#include "platform/DefaultsStore.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/QuarnError.h"
#include "platform/WindowPrompter.h"

namespace quarn {

namespace {

constexpr const char* kCouldNotCheck = "Could Not Check for Updates";
constexpr const char* kCouldNotDownload = "Could Not Download Update";
constexpr const char* kCouldNotInstall = "Could Not Install Update";
constexpr const char* kInsecure = "Updates must be downloaded over HTTPS.";

// Either package is set or error says why not.
struct DownloadOutcome {
  std::optional<std::filesystem::path> package;
  std::string error;
};

}  // namespace

// The work handed to the pool: a flag that ends it early and a count the destructor waits on.
struct UpdateClient::Transfers {
  // Shared on its own because each fetch's options hold it too.
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  std::mutex mutex;
  std::condition_variable idle;
  // Guarded by mutex: raised before a job is queued, lowered by the worker when it finishes.
  size_t running = 0;
  // Main thread: results not yet handled.
  size_t pending = 0;
};

// The body gathers here on the worker, then moves to the main queue together with the result.
struct UpdateClient::CheckOutcome {
  HTTPSFetch::Result result;
  std::string body;
};

// A shared_ptr must own the client: transfer relies on weak_from_this, which is empty otherwise,
// and every result would be dropped.
std::shared_ptr<UpdateClient> UpdateClient::make(Settings settings, UpdateClientHost& host) {
  return std::shared_ptr<UpdateClient>(new UpdateClient(std::move(settings), host));
}

UpdateClient::UpdateClient(Settings settings, UpdateClientHost& host)
    : settings_(std::move(settings)), host_(host), transfers_(std::make_shared<Transfers>()) {}

// Raises the flag so that running fetches end early, then waits until no worker is left, but at
// most ten seconds. A job that takes longer still holds its own share of Transfers, and its result
// finds no client.
UpdateClient::~UpdateClient() {
  transfers_->cancelled->store(true);
  std::unique_lock lock(transfers_->mutex);
  transfers_->idle.wait_for(lock, std::chrono::seconds(10), [this] { return transfers_->running == 0; });
}

size_t UpdateClient::pendingTransfers() const { return transfers_->pending; }

// Runs work on the global queue and hands its result to done on the main queue. work must own all
// it uses, since the client may go while it runs; done gets the client as an argument instead of
// capturing it.
template <typename Result>
void UpdateClient::transfer(std::function<Result()> work, std::function<void(UpdateClient&, Result)> done) {
  std::weak_ptr<UpdateClient> weak = weak_from_this();
  std::shared_ptr<Transfers> transfers = transfers_;
  // Counted before the job is queued, so pendingTransfers includes it as soon as this returns.
  ++transfers->pending;
  {
    std::lock_guard lock(transfers->mutex);
    ++transfers->running;
  }
  GlobalQueue::async([weak, transfers, work = std::move(work), done = std::move(done)] {
    Result result = work();
    // Queued before running is lowered, so once the count reaches 0 the results have already been
    // handed to the main queue.
    MainQueue::async([weak, done, result = std::move(result)]() mutable {
      // The lock keeps the client alive until done returns, even if its last other owner lets go
      // during an alert.
      if (std::shared_ptr<UpdateClient> self = weak.lock()) {
        --self->transfers_->pending;
        done(*self, std::move(result));
      }
    });
    std::lock_guard lock(transfers->mutex);
    --transfers->running;
    transfers->idle.notify_all();
  });
}

void UpdateClient::checkForUpdates(UpdateChecker::CheckPresentation presentation) {
  HTTPSFetch::Options options;
  options.inactivityLimit = std::chrono::seconds(kFeedInactivitySeconds);
  options.caFile = settings_.caFile;
  options.cancelled = transfers_->cancelled;
  std::optional<std::string> stored =
      settings_.defaults ? settings_.defaults->string(UpdateChecker::kFeedURLKey) : std::nullopt;
  // The address is read here and parsed on the worker: parsing opens the network library, which
  // the program's start does not wait for.
  transfer<CheckOutcome>(
      [stored = std::move(stored), fallback = settings_.defaultFeedURL, options, folder = settings_.updatesFolder] {
        const std::string url = UpdateChecker::feedURL(stored, fallback);
        // Done on the worker before the fetch, whatever the fetch then brings; an empty folder
        // setting skips it.
        if (!folder.empty()) UpdatePackageDownloader::sweepLeftovers(folder);
        CheckOutcome outcome;
        outcome.result = HTTPSFetch::get(url, options, [&outcome](std::string_view bytes) {
          // Tested before appending, so the body never passes the limit; one of exactly the limit
          // is still accepted.
          if (outcome.body.size() + bytes.size() > kFeedByteLimit) return false;
          outcome.body.append(bytes);
          return true;
        });
        return outcome;
      },
      [presentation](UpdateClient& self, CheckOutcome outcome) { self.finishCheck(presentation, outcome); });
}

// A quiet check keeps silent about failures and about being up to date, and posts a notification
// for a newer version; a modal one shows an alert for each.
void UpdateClient::finishCheck(UpdateChecker::CheckPresentation presentation, const CheckOutcome& outcome) {
  using Failure = HTTPSFetch::Result::Failure;
  const bool modal = presentation == UpdateChecker::CheckPresentation::modal;
  const HTTPSFetch::Result& result = outcome.result;
  // Silent even for a modal check: the flag is raised by the destructor, when nobody is left to
  // tell.
  if (result.failure == Failure::cancelled) return;
  if (result.failure == Failure::transport || result.failure == Failure::insecure) {
    if (modal) showAlert(kCouldNotCheck, result.failure == Failure::insecure ? kInsecure : result.message);
    return;
  }
  // A feed too large to be one stopped the transfer (Failure::sink): malformed.
  std::optional<UpdateFeed> feed;
  // A completed transfer may still carry an error page, so only a 200 with a body is decoded.
  if (result.failure == Failure::none && result.status == 200 && !outcome.body.empty())
    feed = UpdateFeed::decode(outcome.body);
  if (!feed) {
    if (modal) showAlert(kCouldNotCheck, "The update feed was unreachable or malformed.");
    return;
  }
  const std::string& running = settings_.runningVersion;
  if (UpdateChecker::isNewer(feed->version, running)) {
    if (modal)
      present("Quarn " + feed->version + " is Available", "You have " + running + ".", *feed);
    else
      NotificationCenter::defaultCenter().post(kUpdateAvailableNotification, *feed);
    return;
  }
  if (modal)
    host_.alerts()->runAlert({AlertRequest::Style::informational, "You're Up to Date",
                             "Quarn " + running + " is the latest version.", {"OK"}});
}

// Answers are button positions. With notes they are 0 Download, 1 Release Notes, 2 Later; without
// notes 1 is Later, which is why the notes are tested together with the answer.
void UpdateClient::present(const std::string& title, const std::string& message, const UpdateFeed& feed) {
  std::vector<std::string> buttons{"Download"};
  if (feed.notes) buttons.push_back("Release Notes");
  buttons.push_back("Later");
  const size_t answer = host_.alerts()->runAlert({AlertRequest::Style::informational, title, message, buttons});
  if (answer == 0) {
    downloadApprovedUpdate(feed);
  } else if (feed.notes && answer == 1) {
    // Only a web page: the notes' address comes from the network.
    if (HTTPSFetch::hasScheme(*feed.notes, {"http", "https"})) host_.openURL(*feed.notes);
  }
}

void UpdateClient::downloadApprovedUpdate(const UpdateFeed& feed) {
  try {
    // Refuses an unusable feed at once, before a background job is started.
    UpdatePackageDownloader::checkFeed(feed);
  } catch (const QuarnError& error) {
    showAlert(kCouldNotDownload, error.what());
    return;
  }
  HTTPSFetch::Options options;
  options.inactivityLimit = UpdatePackageDownloader::kInactivityLimit;
  options.caFile = settings_.caFile;
  options.cancelled = transfers_->cancelled;
  transfer<DownloadOutcome>(
      [feed, folder = settings_.updatesFolder, options] {
        DownloadOutcome outcome;
        try {
          outcome.package = UpdatePackageDownloader::download(feed, folder, options);
        } catch (const std::exception& error) {
          // Kept as text: an exception leaving the worker would skip both done and the lowering of
          // running.
          outcome.error = error.what();
        }
        return outcome;
      },
      [feed](UpdateClient& self, DownloadOutcome outcome) {
        if (outcome.package)
          self.presentDownloaded(*outcome.package, feed);
        else
          self.showAlert(kCouldNotDownload, outcome.error);
      });
}

// Holds the client weakly, so the function may be kept longer than the client and then does
// nothing.
UpdateDownloader UpdateClient::downloader() {
  std::weak_ptr<UpdateClient> weak = weak_from_this();
  return [weak](const UpdateFeed& feed) {
    if (std::shared_ptr<UpdateClient> self = weak.lock()) self->downloadApprovedUpdate(feed);
  };
}

void UpdateClient::presentDownloaded(const std::filesystem::path& package, const UpdateFeed& feed) {
  const std::optional<std::filesystem::path>& app = settings_.currentApp;
  // Installing is offered only if the feed gave both checksum and size, the running app's location
  // is known and the installer accepts it; otherwise the user gets instructions for doing it by
  // hand.
  const bool offered = feed.sha256 && feed.size && app && UpdateInstaller::canInstall(*app);
  AlertRequest alert{AlertRequest::Style::informational, "Quarn Update Downloaded", {}, {}};
  if (offered) {
    alert.informativeText =
        "Quarn can install this verified update and relaunch. You may still show the package in its folder and "
        "install it manually.";
    alert.buttons = {"Install and Relaunch", "Show in Folder", "Later"};
  } else {
    alert.informativeText = "Unpack " + package.filename().string() +
                            " and put its Quarn.app in place of the installed one, then relaunch.";
    alert.buttons = {"Show in Folder", "OK"};
  }
  const size_t answer = host_.alerts()->runAlert(alert);
  // The two alerts number their buttons differently: Show in Folder is 0 here but 1 when
  // installing was offered, so this case is settled first.
  if (!offered) {
    if (answer == 0) host_.showInFolder(package);
    return;
  }
  if (answer == 1) host_.showInFolder(package);
  if (answer != 0) return;
  try {
    host_.installAndRelaunch(package, *app);
  } catch (const std::exception& error) {
    // The package is still there after a failed install, so its folder is shown for a manual one.
    showAlert(kCouldNotInstall, error.what());
    host_.showInFolder(package);
  }
}

// Has a single button, so the answer is ignored.
void UpdateClient::showAlert(const std::string& title, const std::string& text) {
  host_.alerts()->runAlert({AlertRequest::Style::warning, title, text, {"OK"}});
}

}  // namespace quarn
