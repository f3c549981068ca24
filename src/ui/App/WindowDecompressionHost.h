#pragma once
// The window as its decompression flow sees it, with the flow that opens a gzip file through a
// private copy. Main thread.
#include "App/DecompressionFlow.h"

namespace quarn {

class MainWindowController;

class WindowDecompressionHost final : public DecompressionHost {
 public:
  explicit WindowDecompressionHost(MainWindowController& window) : flow(*this), window_(window) {}

  DocumentPerfMetrics& openMetrics() override;
  std::optional<std::filesystem::path> temporaryDirectory() const override;
  void showDecompressing(const std::string& message, std::function<void()> cancel) override;
  void hideDecompressing() override;
  void presentOpenFailure(const std::filesystem::path& url, const std::string& message) override;
  void installDecompressed(const std::shared_ptr<ContentProvider>& provider, const std::filesystem::path& copyURL,
                           const DocumentIdentity& identity, std::optional<DetectedEncoding> forced) override;
  void addToRecents(const std::filesystem::path& archiveURL) override;

  DecompressionFlow flow;

 private:
  MainWindowController& window_;
};

}  // namespace quarn
