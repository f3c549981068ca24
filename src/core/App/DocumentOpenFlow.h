#pragma once
// Opening a document in a window: a local file, or a provider made elsewhere. Every open is timed,
// nested ones from the outermost begin to the outermost end; a failure is shown once as "Could not
// open “name”", leaves the previous document as it was and no timings behind. A local file that
// opened goes to the recent files. Loading the copy of an archive again inflates the archive anew.
// Main thread.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "App/DocumentIdentity.h"
#include "Encoding/DetectedEncoding.h"

namespace quarn {

class ContentProvider;
class DocumentPerfMetrics;
class DocumentSession;

// What the flow needs from its window.
class DocumentOpenHost {
 public:
  virtual ~DocumentOpenHost() = default;
  // The open's timings.
  virtual DocumentPerfMetrics& openMetrics() = 0;
  // The document the window shows now.
  virtual const DocumentSession& shownSession() const = 0;
  // Makes the provider the window's document; throws when its buffer cannot be made, and the old
  // document stays.
  virtual void install(const std::shared_ptr<ContentProvider>& provider,
                       const std::optional<std::filesystem::path>& url, const DocumentIdentity& identity,
                       std::optional<DetectedEncoding> forced) = 0;
  // Inflates a gzip file into a private copy and opens the copy.
  virtual void openArchive(const std::filesystem::path& archiveURL, std::optional<DetectedEncoding> forced) = 0;
  virtual void presentOpenFailure(const std::filesystem::path& url, const std::string& message) = 0;
  virtual void addToRecents(const std::filesystem::path& url) = 0;
};

class DocumentOpenFlow {
 public:
  explicit DocumentOpenFlow(DocumentOpenHost& host) : host_(host) {}
  DocumentOpenFlow(const DocumentOpenFlow&) = delete;
  DocumentOpenFlow& operator=(const DocumentOpenFlow&) = delete;

  // Opens the file's raw bytes, a gzip file too; false after the failure was shown.
  bool loadFile(const std::filesystem::path& url, std::optional<DetectedEncoding> forced);
  // Without an identity it is derived from the URL, or "Untitled" without one; a failure is shown
  // under the URL, or "Untitled".
  bool setUpDocument(const std::shared_ptr<ContentProvider>& provider, const std::optional<std::filesystem::path>& url,
                     const std::optional<DocumentIdentity>& identity, std::optional<DetectedEncoding> forced);

 private:
  DocumentOpenHost& host_;
};

}  // namespace quarn
