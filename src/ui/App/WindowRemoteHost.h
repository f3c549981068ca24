#pragma once
// The window as its remote document's flow sees it, with the flow: the document the remote
// sessions opened, named after its host and path, and saved back through the host. Main thread.
#include <memory>

#include "App/DocumentSession.h"
#include "App/RemoteDocumentFlow.h"
#include "ui/App/WindowContext.h"
#include "ui/App/WindowRunProgress.h"

namespace quarn {

class WindowDiskHost;
class WindowOpening;
class WindowSaving;

class WindowRemoteHost final : public RemoteDocumentHost {
 public:
  WindowRemoteHost(WindowContext& context, WindowSaving& saving, WindowDiskHost& disk, WindowOpening& opening);

  DocumentPerfMetrics& openMetrics() override;
  void installRemoteDocument(const std::shared_ptr<ContentProvider>& provider, const RemoteDocumentContext& context,
                             const RemoteDocumentTitles& titles) override;
  void presentOpenFailure(const std::filesystem::path& url, const std::string& message) override;

  std::optional<RemoteDocumentContext> remoteDocument() const override;
  bool isDocumentWriteLocked() const override;
  bool isDocumentDirty() const override;
  DocumentSaveCoordinator& saveCoordinator() override;
  void searchReopenedDocument(const std::shared_ptr<ContentProvider>& provider) override;
  void findBarDocumentDidEdit() override;
  void setEdited(bool edited) override;
  void refreshHeaderState() override;
  void refreshConnection() override;
  void presentSaveAlert(const std::string& title, const std::string& message) override;
  void showRunProgress(const std::string& message, std::function<void()> cancel) override {
    progress_.show(message, std::move(cancel));
  }
  void hideRunProgress() override { progress_.hide(); }

  RemoteDocumentFlow flow;

 private:
  WindowContext& context_;
  WindowSaving& saving_;
  WindowDiskHost& disk_;
  WindowOpening& opening_;
  WindowRunProgress progress_;
};

}  // namespace quarn
