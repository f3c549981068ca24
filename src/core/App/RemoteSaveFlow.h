#pragma once
// Saving a document that lives on a remote host back through the host, with the outcomes shown. A
// save without the agent reads the document's unchanged bytes from the host and sends it whole,
// which takes minutes for a large file over a slow link: after a short pause the window shows how
// far it has come. The re-open after a save can wait for an agent round trip: after the same pause
// the window shows it with a Cancel that stops waiting (the save stays pending, and the next Save
// only re-opens). Main thread.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "App/DocumentSaveCoordinator.h"
#include "Remote/RemoteDocumentContext.h"

namespace quarn {

// What the save needs of its window.
class RemoteSaveHost {
 public:
  virtual ~RemoteSaveHost() = default;
  // The window's remote document; nothing for a local one.
  virtual std::optional<RemoteDocumentContext> remoteDocument() const = 0;
  // Locked by the user, or its file is anything but writable or unknown.
  virtual bool isDocumentWriteLocked() const = 0;
  virtual bool isDirty() const = 0;
  virtual DocumentSaveCoordinator& saveCoordinator() = 0;
  // The find bar searches the re-opened provider; the bar stays as it is.
  virtual void searchReopenedDocument(const std::shared_ptr<ContentProvider>& provider) = 0;
  // The find bar hears that the document's bytes are not those it searched.
  virtual void findBarDocumentDidEdit() = 0;
  virtual void setEdited(bool edited) = 0;
  virtual void refreshHeaderState() = 0;
  // The connection pill again: a save may have found the connection lost, or made it anew.
  virtual void refreshConnection() = 0;
  virtual void presentSaveAlert(const std::string& title, const std::string& message) = 0;
  // A wait shown until hidden: the message, with a Cancel button when it can be stopped.
  virtual void showRemoteSaveProgress(const std::string& message, std::function<void()> cancel) = 0;
  virtual void hideRemoteSaveProgress() = 0;
};

class RemoteSaveFlow {
 public:
  static constexpr const char* kSaveFailedTitle = "Could not save to the host";
  static constexpr const char* kNotReopenedTitle = "Saved to the host, but could not re-open";
  static constexpr const char* kLinkLostTitle = "The connection to the host was lost during the save";

  explicit RemoteSaveFlow(RemoteSaveHost& host) : host_(host) {}
  ~RemoteSaveFlow();
  RemoteSaveFlow(const RemoteSaveFlow&) = delete;
  RemoteSaveFlow& operator=(const RemoteSaveFlow&) = delete;

  // "Re-opening “name” on host…".
  static std::string reopeningMessage(const RemoteDocumentContext& context);
  // "Reading “name” from host to save it… 45%", then "Sending “name” to host… 45%".
  static std::string progressMessage(const RemoteDocumentContext& context, const RemoteSaveProgress& progress);
  // A save whose connection ended before the host answered: what happened there is unknown.
  static std::string linkLostMessage(const RemoteDocumentContext& context);

  // A dirty remote document is written to the host (a pending re-open only re-opens), unless
  // locked. The completion gets true once the host has the bytes and the document is open on
  // them again.
  void saveRemote(std::function<void(bool saved)> completion = {});

  // A save's progress and its re-open are shown after this pause, so a quick one never flashes
  // the banner.
  std::chrono::milliseconds progressDelay{300};

 private:
  struct Run;
  void progressed(const std::shared_ptr<Run>& run, const RemoteSaveProgress& progress);
  void reopening(const std::shared_ptr<Run>& run);
  // Shows the run's message now when its banner is up, else once the pause has passed.
  void show(const std::shared_ptr<Run>& run);
  void finished(const std::shared_ptr<Run>& run, const RemoteSaveOutcome& outcome);

  RemoteSaveHost& host_;
  std::shared_ptr<Run> run_;
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace quarn
