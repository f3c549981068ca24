/*
 * Decides from a file's name and a sample of its bytes whether the log or table lens suits it. A
 * sample classified as binary is refused before the name is considered; after that a known
 * extension settles the matter, and detection is asked only when it does not.
 */
#include "Lenses/LensApplicability.h"

#include "Detection/BinaryDetector.h"
#include "Detection/LensDetector.h"
#include "Detection/PathExtension.h"

namespace quarn {

namespace {
std::filesystem::path judgedName(const std::optional<std::filesystem::path>& fileURL) {
  return fileURL ? *fileURL : std::filesystem::path("untitled");
}
}  // namespace

bool isLogLensApplicable(const std::optional<std::filesystem::path>& fileURL, std::span<const uint8_t> sample) {
  if (BinaryDetector::classify(sample)) return false;
  std::filesystem::path url = judgedName(fileURL);
  if (lowercasedPathExtension(url) == "log") return true;
  if (LensDetector::suggest(url, sample) == LensDetector::Lens::log) return true;
  // Reached when suggest picked another lens, so log-like text still qualifies.
  return LensDetector::looksLikeLog(sample);
}

bool canLogLensRender(std::span<const uint8_t> sample) { return !BinaryDetector::classify(sample); }

bool isTableLensApplicable(const std::optional<std::filesystem::path>& fileURL, std::span<const uint8_t> sample) {
  if (BinaryDetector::classify(sample)) return false;
  std::filesystem::path url = judgedName(fileURL);
  std::string extension = lowercasedPathExtension(url);
  if (extension == "csv" || extension == "tsv" || extension == "ndjson" || extension == "jsonl") return true;
  return LensDetector::suggest(url, sample) == LensDetector::Lens::table;
}

}  // namespace quarn
