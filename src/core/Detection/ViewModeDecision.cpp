/*
 * Picks an opening mode by a chain of early returns in which the first matching case wins. Reading
 * happens only in detectionSample; decideViewMode works from the sample, the size and the path it
 * is handed.
 */
#include "Detection/ViewModeDecision.h"

#include <algorithm>

#include "Detection/BinaryDetector.h"
#include "Detection/LensDetector.h"
#include "Encoding/EncodingDetector.h"

namespace quarn {

Bytes detectionSample(ContentProvider& provider) {
  uint64_t count = std::min(provider.byteCount(), kDetectionSampleBytes);
  if (count == 0) return {};
  Bytes sample = provider.bytes(UByteRange{0, count});
  // A provider may hand back more than was asked for, so the sample is cut to its limit.
  if (sample.size() > count) sample.resize(size_t(count));
  return sample;
}

ViewModeDecision decideViewMode(std::span<const uint8_t> sample, uint64_t byteCount,
                                const std::optional<std::filesystem::path>& pathURL,
                                std::optional<DetectedEncoding> forced, const MarkdownReadingRule& markdown) {
  EncodingDetector::Result detected = EncodingDetector::detect(sample);
  ViewModeDecision decision;
  decision.encoding = forced.value_or(detected.encoding);
  decision.bomLength = decision.encoding == detected.encoding ? detected.bomLength : 0;

  // Tested before the binary check, because ASCII text in UTF-16 has a zero in every other byte
  // and could pass for binary.
  if (decision.encoding.isUTF16OrUTF32()) {
    decision.mode = DocumentViewMode::encoded;
    return decision;
  }
  if (!forced && byteCount > 0 && BinaryDetector::classify(sample)) {
    return ViewModeDecision{DocumentViewMode::bytes, DetectedEncoding::utf8(), 0};
  }
  if (decision.encoding != DetectedEncoding::utf8()) {
    decision.mode = DocumentViewMode::encoded;
    return decision;
  }
  if (!pathURL) {
    decision.mode = DocumentViewMode::text;
    return decision;
  }
  // Calling an empty std::function throws, so its presence is tested first. byteCount is the size
  // of the whole document, not of the sample.
  if (markdown.isMarkdown && markdown.isMarkdown(*pathURL) && markdown.maxReadingBytes >= byteCount) {
    decision.mode = DocumentViewMode::markdownReading;
    return decision;
  }
  switch (LensDetector::suggest(*pathURL, sample)) {
    case LensDetector::Lens::table: decision.mode = DocumentViewMode::table; break;
    case LensDetector::Lens::log: decision.mode = DocumentViewMode::log; break;
    case LensDetector::Lens::none: decision.mode = DocumentViewMode::text; break;
  }
  return decision;
}

}  // namespace quarn
