#pragma once
// The window's roles in saving, for tests: a save host that watches the document's file with a
// real external-change coordinator and records every call, and an in-place save presenter that
// answers the confirmation as told and records its alerts.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/DocumentSaveCoordinator.h"
#include "App/InPlaceSaveFlow.h"
#include "External/ExternalChangeCoordinator.h"
#include "support/ManualDelayQueue.h"

namespace quarn::test {

class RecordingSaveHost final : public DocumentSaveHost {
 public:
  explicit RecordingSaveHost(std::shared_ptr<DocumentSession> session) : session(std::move(session)) {}

  // The user's lock, or a session file that is neither writable nor unknown.
  bool isDocumentWriteLocked() const override;
  bool hasUnsavedChanges() const override { return unsavedChanges; }
  // Recorded as "stop", "start <path>" (or "start none") and "saved".
  void stopWatching() override;
  void startWatching(const std::optional<std::filesystem::path>& url) override;
  void markDocumentSaved() override;

  const std::shared_ptr<DocumentSession> session;
  bool lockedByUser = false;
  bool unsavedChanges = true;
  std::vector<std::string> calls;
  ExternalChangeCoordinator watcher;
};

class TestInPlacePresenter final : public InPlaceSavePresenting {
 public:
  struct Alert {
    std::string title;
    std::string message;
    friend bool operator==(const Alert&, const Alert&) = default;
  };

  bool hasWindow() const override { return window; }
  void setEdited(bool value) override { edited = value; }
  bool confirmNonAtomicOverwrite() override {
    ++confirmations;
    if (duringConfirmation) duringConfirmation();
    return confirmAnswer;
  }
  void presentSaveAlert(const std::string& title, const std::string& message) override {
    alerts.push_back({title, message});
  }
  void refreshHeaderState() override { ++headerRefreshes; }

  bool window = true;
  bool confirmAnswer = true;
  bool edited = true;
  int confirmations = 0;
  int headerRefreshes = 0;
  // What happens while the question is on screen.
  std::function<void()> duringConfirmation;
  std::vector<Alert> alerts;
};

// One window's saving parts over a real session, journal and coordinator, with the re-open of
// written local files under the test's control. Each save waits for its outcome.
class SaveRig {
 public:
  SaveRig();
  ~SaveRig();

  // Opens the file as a window would (block devices and images included), indexed.
  void openLocal(const std::filesystem::path& file);
  void openProvider(std::shared_ptr<ContentProvider> provider, const std::optional<std::filesystem::path>& url);
  PieceTableBuffer& buffer() const { return *session->documentBuffer; }

  DocumentSaveOutcome saveAtomically(const std::filesystem::path& url, bool adoptingIdentity);
  DocumentSaveOutcome saveInPlace(const std::optional<FileIdentity>& baseline);
  DocumentSaveOutcome savePatchingInPlace();
  RemoteSaveOutcome saveRemote(const RemoteDocumentContext& context);
  // Waits for an operation started by the test.
  template <typename Outcome>
  static Outcome await(const std::optional<Outcome>& outcome);

  std::shared_ptr<DocumentSession> session;
  std::shared_ptr<RecordingSaveHost> host;
  ManualDelayQueue delays;
  std::shared_ptr<JournalCoordinator> journal;
  std::shared_ptr<DocumentSaveCoordinator> coordinator;
  // The next re-opens of written files fail: by the open, or by a size the session refuses.
  int failingReopens = 0;
  int oversizedReopens = 0;
  int reopens = 0;
};

// Waits on the main queue until the outcome has arrived; fails the test when it does not.
bool waitForOutcome(const std::function<bool()>& arrived);

template <typename Outcome>
Outcome SaveRig::await(const std::optional<Outcome>& outcome) {
  if (!waitForOutcome([&] { return outcome.has_value(); })) return Outcome{};
  return *outcome;
}

}  // namespace quarn::test
