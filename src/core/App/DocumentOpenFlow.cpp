/*
 * Runs an install through the host and pairs every beginOpen with a markReady or an abandonOpen,
 * turning a std::exception into a shown failure and a false result.
 */
#include "App/DocumentOpenFlow.h"

#include "App/DocumentPerfMetrics.h"
#include "App/DocumentSession.h"
#include "Model/ContentProvider.h"

namespace quarn {

bool DocumentOpenFlow::loadFile(const std::filesystem::path& url, std::optional<DetectedEncoding> forced) {
  const DocumentSession& shown = host_.shownSession();
  // Loading the copy of an archive again (a reload) inflates the archive anew.
  if (auto* archive = dynamic_cast<SaveAsRequiredStorage*>(shown.provider.get()); archive && shown.fileURL == url) {
    // The true below reports the hand-over only, since openArchive returns no result.
    host_.openArchive(archive->sourceURL(), forced);
    return true;
  }
  DocumentPerfMetrics& perf = host_.openMetrics();
  perf.beginOpen();
  try {
    std::shared_ptr<ContentProvider> provider = DocumentSession::makeProvider(url);
    // Raises the depth from 1 to 2 without restarting the clock, so making the provider counts
    // towards the open time.
    perf.beginOpen();
    try {
      host_.install(provider, url, DocumentIdentity::derived(url), forced);
    } catch (...) {
      // Takes the depth back to 1; the outer handler takes it to 0, which clears the timings, and
      // shows the failure.
      perf.abandonOpen();
      throw;
    }
    perf.markReady();
  } catch (const std::exception& error) {
    perf.abandonOpen();
    host_.presentOpenFailure(url, error.what());
    return false;
  }
  host_.addToRecents(url);
  perf.markReady();
  return true;
}

bool DocumentOpenFlow::setUpDocument(const std::shared_ptr<ContentProvider>& provider,
                                     const std::optional<std::filesystem::path>& url,
                                     const std::optional<DocumentIdentity>& identity,
                                     std::optional<DetectedEncoding> forced) {
  DocumentPerfMetrics& perf = host_.openMetrics();
  perf.beginOpen();
  try {
    host_.install(provider, url, identity ? *identity : DocumentIdentity::derived(url), forced);
  } catch (const std::exception& error) {
    perf.abandonOpen();
    host_.presentOpenFailure(url.value_or("Untitled"), error.what());
    return false;
  }
  perf.markReady();
  return true;
}

}  // namespace quarn
