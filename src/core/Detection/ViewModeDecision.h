#pragma once
// The encoding and the lens a document opens in, decided from a sample of its first bytes, its
// path and an encoding the user may have chosen. Pure: the caller reads the sample.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>

#include "Encoding/DetectedEncoding.h"
#include "Model/ContentProvider.h"
#include "Model/DocumentViewMode.h"

namespace quarn {

struct ViewModeDecision {
  DocumentViewMode mode = DocumentViewMode::text;
  DetectedEncoding encoding;
  int64_t bomLength = 0;
  friend bool operator==(const ViewModeDecision&, const ViewModeDecision&) = default;
};

// When a UTF-8 document opens in the Markdown reading lens: a Markdown document no larger than
// the reading limit. Which paths are Markdown is the language detector's to say; the caller passes
// it in (LanguageDetector::isMarkdown), as detection sits below the language layer.
struct MarkdownReadingRule {
  std::function<bool(const std::filesystem::path&)> isMarkdown;
  uint64_t maxReadingBytes = 8'388'608;
};

// How many leading bytes detection looks at.
inline constexpr uint64_t kDetectionSampleBytes = 8'192;

// The first min(byte count, 8,192) bytes of the provider; empty when the read fails.
Bytes detectionSample(ContentProvider& provider);

// In this order: UTF-16 and UTF-32 open encoded; unless an encoding was forced, a non-empty
// document whose sample looks binary opens in the byte lens as UTF-8; Latin-1 and Windows-1252
// open encoded; UTF-8 without a path opens as text, a Markdown document within the reading limit
// in the reading lens, else as the lens detector suggests (table, log, or text). A forced encoding
// keeps the byte-order mark only when it is the detected encoding.
ViewModeDecision decideViewMode(std::span<const uint8_t> sample, uint64_t byteCount,
                                const std::optional<std::filesystem::path>& pathURL,
                                std::optional<DetectedEncoding> forced, const MarkdownReadingRule& markdown);

}  // namespace quarn
