/*
 * Passes each request of the decompression flow on to the window, its layout or its opening area,
 * and keeps no progress or result of its own.
 */
#include "ui/App/WindowDecompressionHost.h"

#include "ui/App/MainWindowController.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowOpening.h"
#include "ui/Chrome/BannerView.h"

namespace quarn {

DocumentPerfMetrics& WindowDecompressionHost::openMetrics() { return window_.perf; }

std::optional<std::filesystem::path> WindowDecompressionHost::temporaryDirectory() const {
  return window_.services().temporaryDirectory;
}

void WindowDecompressionHost::showDecompressing(const std::string& message, std::function<void()> cancel) {
  // Cancel is the banner's one button. The callback is moved into it, so it can run long after
  // this call returns.
  window_.layout().showBanner(message, BannerButton{"Cancel", std::move(cancel)}, std::nullopt);
}

void WindowDecompressionHost::hideDecompressing() { window_.layout().hideBanner(); }

void WindowDecompressionHost::presentOpenFailure(const std::filesystem::path& url, const std::string& message) {
  window_.presentOpenFailure(url, message);
}

void WindowDecompressionHost::installDecompressed(const std::shared_ptr<ContentProvider>& provider,
                                                  const std::filesystem::path& copyURL,
                                                  const DocumentIdentity& identity,
                                                  std::optional<DetectedEncoding> forced) {
  // The identity travels beside copyURL because that path names the private copy, not the file the
  // user opened.
  window_.opening().installDocument(provider, copyURL, identity, forced);
}

void WindowDecompressionHost::addToRecents(const std::filesystem::path& archiveURL) {
  // The archive's path is recorded, not the copy's, so a recent entry leads back to the gzip file.
  window_.opening().addToRecents(archiveURL);
}

}  // namespace quarn
