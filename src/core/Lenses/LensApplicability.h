#pragma once
// Whether the log and table lenses can show a document, judged from its file name and the sample of
// its first bytes (at most 8,192). Binary content is refused; an untitled document is judged by the
// name "untitled".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace quarn {

// Its extension "log", a log suggestion of the lens detector, or content that looks like a log.
bool isLogLensApplicable(const std::optional<std::filesystem::path>& fileURL, std::span<const uint8_t> sample);
// Whether the log lens can show the sample's document when asked for it, offered or not: anything
// that is not binary. The name and the detector are not consulted.
bool canLogLensRender(std::span<const uint8_t> sample);
// The extensions "csv", "tsv", "ndjson", "jsonl", or a table suggestion of the lens detector.
bool isTableLensApplicable(const std::optional<std::filesystem::path>& fileURL, std::span<const uint8_t> sample);

}  // namespace quarn
