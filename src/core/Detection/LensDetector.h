#pragma once
// Which row lens suits a document, from its file name and a sample of its first bytes: table for
// CSV, TSV and NDJSON, log for logs. Only the first 20 lines of the sample are looked at, so any
// document is judged at the same small cost.
#include <cstdint>
#include <filesystem>
#include <span>

namespace quarn::LensDetector {

enum class Lens { table, log, none };

// By extension ("csv", "tsv", "ndjson", "jsonl": table; "log": log), else by sniff(). An untitled
// document is judged by the name "untitled".
Lens suggest(const std::filesystem::path& url, std::span<const uint8_t> sample);
// Table or none from the content alone: lines of JSON objects, or lines with a steady count of
// commas or tabs.
Lens sniff(std::span<const uint8_t> sample);
// A level word somewhere, and most lines starting with "[" or with at least two digits.
bool looksLikeLog(std::span<const uint8_t> sample);

}  // namespace quarn::LensDetector
