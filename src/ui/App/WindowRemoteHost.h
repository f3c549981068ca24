#pragma once
// The window as its remote document's flow sees it, with the flow: the document the remote
// sessions opened, named after its host and path. The saving saves it back. Main thread.
#include <memory>

#include "App/RemoteDocumentFlow.h"
#include "ui/App/WindowContext.h"

namespace quarn {

class WindowOpening;

class WindowRemoteHost final : public RemoteDocumentHost {
 public:
  WindowRemoteHost(WindowContext& context, WindowOpening& opening);

  DocumentPerfMetrics& openMetrics() override;
  void installRemoteDocument(const std::shared_ptr<ContentProvider>& provider, const RemoteDocumentContext& context,
                             const RemoteDocumentTitles& titles) override;
  void presentOpenFailure(const std::filesystem::path& url, const std::string& message) override;

  RemoteDocumentFlow flow;

 private:
  WindowContext& context_;
  WindowOpening& opening_;
};

}  // namespace quarn
