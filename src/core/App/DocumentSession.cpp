/*
 * Swaps a session's parts together: open replaces provider, buffer, path and baseline identity,
 * while rebaseline keeps the buffer object and moves it onto another provider. Both ask the
 * provider for the identity first and read it by path only as a fallback. The encoding fields
 * change in neither; decideViewMode sets them separately.
 */
#include "App/DocumentSession.h"

#include <limits>

#include "Detection/ViewModeDecision.h"
#include "Language/LanguageDetector.h"
#include "Model/PieceTableBuffer.h"

namespace quarn {

namespace {

std::optional<FileIdentity> providedIdentity(ContentProvider* provider) {
  if (auto* baseline = dynamic_cast<FileBaselineProviding*>(provider)) return baseline->openedFileIdentity();
  return std::nullopt;
}

}  // namespace

std::shared_ptr<PieceTableBuffer> DocumentSession::open(PreparedDocument prepared,
                                                        const std::optional<std::filesystem::path>& url) {
  // Must precede the assignments below: it reaches the old buffer through documentBuffer.
  cancelIndexing();
  provider = std::move(prepared.provider);
  fileURL = url;
  baselineIdentity = providedIdentity(provider.get());
  if (!baselineIdentity && fileURL) baselineIdentity = FileIdentityReader::identity(*fileURL);
  documentBuffer = std::move(prepared.buffer);
  if (onIndexScanStarted) onIndexScanStarted();
  return documentBuffer;
}

void DocumentSession::cancelIndexing() {
  if (documentBuffer) documentBuffer->index()->cancel();
}

void DocumentSession::rebaseline(std::shared_ptr<ContentProvider> onto,
                                 const std::optional<std::filesystem::path>& at) {
  // Checked before anything changes; a size of exactly 2^63 - 1 still passes.
  if (onto->byteCount() > uint64_t(std::numeric_limits<int64_t>::max())) {
    throw PieceTableBuffer::OpenError(PieceTableBuffer::kTooLargeMessage);
  }
  if (documentBuffer && onWillRebaseline) onWillRebaseline();
  // The buffer moves first, so if it throws, provider and baselineIdentity still describe the old
  // file.
  if (documentBuffer) documentBuffer->rebaseline(onto);
  provider = std::move(onto);
  baselineIdentity = providedIdentity(provider.get());
  if (!baselineIdentity) {
    const std::optional<std::filesystem::path>& url = at ? at : fileURL;
    baselineIdentity = url ? FileIdentityReader::identity(*url) : std::nullopt;
  }
  // Without a buffer, only the provider and identity are replaced and no callback runs.
  if (!documentBuffer) return;
  if (onIndexScanStarted) onIndexScanStarted();
  if (onRebaseline) onRebaseline();
}

DocumentViewMode DocumentSession::decideViewMode(ContentProvider& source,
                                                 const std::optional<std::filesystem::path>& pathURL,
                                                 std::optional<DetectedEncoding> forced) {
  encoding = DetectedEncoding::utf8();
  bomLength = 0;
  const Bytes sample = detectionSample(source);
  // A negative limit becomes 0; cast directly, -1 would turn into 2^64 - 1, practically no limit.
  MarkdownReadingRule markdown{LanguageDetector::isMarkdown,
                               uint64_t(std::max<int64_t>(markdownPolicy.maxReadingBytes, 0))};
  const ViewModeDecision decision = quarn::decideViewMode(sample, source.byteCount(), pathURL, forced, markdown);
  encoding = decision.encoding;
  bomLength = decision.bomLength;
  return decision.mode;
}

}  // namespace quarn
