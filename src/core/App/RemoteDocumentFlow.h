#pragma once
// A document that lives on a remote host, in its window: installing the provider the remote
// sessions opened, named after the host and the path, the lens chosen as for a local file of that
// name. Saving it back is RemoteSaveFlow's. Main thread.
#include <filesystem>
#include <memory>
#include <string>

#include "App/DocumentIdentity.h"
#include "Remote/RemoteDocumentContext.h"

namespace quarn {

class DocumentPerfMetrics;

// How a remote document is named in its window.
struct RemoteDocumentTitles {
  // host + ": " + path.
  std::string windowTitle;
  // host + ": " + the path's last component.
  std::string tabTitle;
  // The last component, "ssh · " + host as its folder, and the path for its language and lens.
  DocumentIdentity identity;

  friend bool operator==(const RemoteDocumentTitles&, const RemoteDocumentTitles&) = default;
};

// What the flow needs of its window.
class RemoteDocumentHost {
 public:
  virtual ~RemoteDocumentHost() = default;
  virtual DocumentPerfMetrics& openMetrics() = 0;
  // Makes the buffer over the provider and installs it as the window's document of that remote
  // context, named by the titles. Throws when the buffer cannot be made; nothing changes then.
  virtual void installRemoteDocument(const std::shared_ptr<ContentProvider>& provider,
                                     const RemoteDocumentContext& context, const RemoteDocumentTitles& titles) = 0;
  virtual void presentOpenFailure(const std::filesystem::path& url, const std::string& message) = 0;
};

class RemoteDocumentFlow {
 public:
  explicit RemoteDocumentFlow(RemoteDocumentHost& host) : host_(host) {}
  RemoteDocumentFlow(const RemoteDocumentFlow&) = delete;
  RemoteDocumentFlow& operator=(const RemoteDocumentFlow&) = delete;

  static RemoteDocumentTitles titles(const RemoteDocumentContext& context);

  // Installs the remote file; on failure "Could not open" names its path and the window keeps its
  // document and its open depth.
  void openRemote(const std::shared_ptr<ContentProvider>& provider, const RemoteDocumentContext& context);

 private:
  RemoteDocumentHost& host_;
};

}  // namespace quarn
