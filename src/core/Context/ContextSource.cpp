/*
 * Produces the context chunks, each cut to the budget it is given. The document sources share one
 * path: rangeChunk checks the reader and range, ContextReading::read copies the bytes, and the
 * result is labelled with the range really read. Project metadata is instead composed as text in
 * memory and then cut.
 */
#include "Context/ContextSource.h"

#include <algorithm>

namespace quarn {

namespace ContextReading {

Result read(DocumentByteReader& reader, ByteRange range, int64_t cap) {
  const int64_t start = std::max<int64_t>(range.lower, 0);
  // Measured from the clamped start, so a range of -5 to 10 wants 10 bytes, not 15. An inverted
  // range or negative cap gives 0.
  const int64_t want = std::clamp<int64_t>(range.upper - start, 0, std::max<int64_t>(cap, 0));
  Result result{{}, {start, start}};
  if (want == 0) return result;
  // Never more room than the document still has past the start, however large the cap.
  const int64_t room = std::min(want, std::max<int64_t>(reader.byteCount() - start, 0));
  result.data.assign(size_t(room), 0);
  int64_t got = 0;
  // A read may return fewer bytes than asked, so it repeats from where the last one ended; 0 or
  // less ends it with what has arrived.
  while (got < room) {
    const int64_t n = reader.read(start + got, std::span<uint8_t>(result.data).subspan(size_t(got)));
    if (n <= 0) break;
    got += std::min(n, room - got);
  }
  // Drops the unfilled tail, so data and origin have the same length.
  result.data.resize(size_t(got));
  result.origin = {start, start + got};
  return result;
}

}  // namespace ContextReading

namespace {

std::optional<ContextChunk> rangeChunk(const std::shared_ptr<DocumentByteReader>& reader, ByteRange range,
                                       const std::string& label, ContextBudget within) {
  if (!reader || range.isEmpty()) return std::nullopt;
  ContextReading::Result read = ContextReading::read(*reader, range, within.bytes);
  if (read.data.empty()) return std::nullopt;
  // Compared with the whole range asked for: 80 bytes out of 100 mark the chunk as truncated.
  const bool truncated = read.origin.count() < range.count();
  return ContextChunk{label, std::move(read.data), read.origin, truncated};
}

}  // namespace

std::optional<ContextChunk> DocumentRangeContextSource::contribute(ContextBudget within) const {
  return rangeChunk(reader, range, label, within);
}

std::optional<ContextChunk> SelectionContextSource::contribute(ContextBudget within) const {
  return rangeChunk(reader, range, kLabel, within);
}

std::optional<ContextChunk> EnclosingNodeContextSource::contribute(ContextBudget within) const {
  // The fallback serves only when there is no node range at all; a node range that yields no bytes
  // gives no chunk.
  if (nodeRange) return rangeChunk(reader, *nodeRange, kNodeLabel, within);
  if (fallback) return rangeChunk(reader, *fallback, kFallbackLabel, within);
  return std::nullopt;
}

std::optional<ContextChunk> ProjectMetadataContextSource::contribute(ContextBudget within) const {
  std::vector<std::string> lines;
  // The language appears only beside an active path, never alone.
  if (activePath) lines.push_back("Active file: " + *activePath + (language ? " (" + *language + ")" : ""));
  if (!openPaths.empty()) {
    lines.push_back("Open files:");
    for (const std::string& path : openPaths) lines.push_back("- " + path);
  }
  if (outline && !outline->empty()) {
    lines.push_back("Outline:");
    lines.push_back(*outline);
  }
  if (lines.empty()) return std::nullopt;
  std::string text = lines.front();
  for (size_t i = 1; i < lines.size(); ++i) text += "\n" + lines[i];
  // Cut at the budget as the bytes fall; the payload text repairs a character cut in two.
  const size_t keep = std::min(text.size(), size_t(std::max<int64_t>(within.bytes, 0)));
  if (keep == 0) return std::nullopt;
  // Generated text has no place in the document, hence no origin.
  return ContextChunk{kLabel, Bytes(text.begin(), text.begin() + ptrdiff_t(keep)), std::nullopt, keep < text.size()};
}

}  // namespace quarn
