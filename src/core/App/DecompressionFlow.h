#pragma once
// Opening a gzip file in a window: the archive is inflated off the interface thread into a private
// copy, which then becomes the window's document, named after the archive and highlighted as the
// file it holds. Meanwhile the window shows "Decompressing “name”…" with Cancel and keeps the
// document it had. A second open, Cancel or the flow's end gives up the run; a copy nobody
// installs is deleted with its provider. Main thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "App/DocumentIdentity.h"
#include "Encoding/DetectedEncoding.h"

namespace quarn {

class ContentProvider;
class DocumentPerfMetrics;

// What the flow needs from its window.
class DecompressionHost {
 public:
  virtual ~DecompressionHost() = default;
  // The open's timings.
  virtual DocumentPerfMetrics& openMetrics() = 0;
  // Where the copy goes; none for the user's private temporary folder.
  virtual std::optional<std::filesystem::path> temporaryDirectory() const = 0;
  // The run's message with a Cancel button, until hidden.
  virtual void showDecompressing(const std::string& message, std::function<void()> cancel) = 0;
  virtual void hideDecompressing() = 0;
  // "Could not open “name”" with the error's text.
  virtual void presentOpenFailure(const std::filesystem::path& url, const std::string& message) = 0;
  // Makes the copy the window's document; throws when it cannot, and the old document stays.
  virtual void installDecompressed(const std::shared_ptr<ContentProvider>& provider,
                                   const std::filesystem::path& copyURL, const DocumentIdentity& identity,
                                   std::optional<DetectedEncoding> forced) = 0;
  virtual void addToRecents(const std::filesystem::path& archiveURL) = 0;
};

class DecompressionFlow {
 public:
  explicit DecompressionFlow(DecompressionHost& host) : host_(host) {}
  DecompressionFlow(const DecompressionFlow&) = delete;
  DecompressionFlow& operator=(const DecompressionFlow&) = delete;

  // The name and highlighting of an archive's copy.
  static DocumentIdentity identity(const std::filesystem::path& archiveURL);

  // The completion gets true once the copy is the window's document; false after a failure (shown)
  // or a cancellation (not shown). A run already going is cancelled first.
  void open(const std::filesystem::path& archiveURL, std::optional<DetectedEncoding> forced,
            std::function<void(bool opened)> completion);
  // Its completion gets false on a later turn of the main queue.
  void cancel();
  bool isRunning() const { return run_ != nullptr; }

 private:
  struct Run;
  void finished(const std::shared_ptr<Run>& run, std::optional<std::string> failure, bool cancelled,
                std::shared_ptr<ContentProvider> provider, const std::filesystem::path& copyURL);

  DecompressionHost& host_;
  std::shared_ptr<Run> run_;
  // Answers from the pool that arrive after the flow is gone are dropped.
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace quarn
