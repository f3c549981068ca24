/*
 * Collects chunks from the sources in list order, so earlier sources have first claim on the
 * budget, and renders them as one text.
 */
#include "Context/ContextAssembler.h"

#include "Encoding/UTF8Decoding.h"

namespace quarn {

std::vector<ContextChunk> ContextAssembler::assemble(const std::vector<const ContextSource*>& sources) const {
  std::vector<ContextChunk> chunks;
  int64_t remaining = budget;
  for (const ContextSource* source : sources) {
    if (remaining < 1) break;
    if (!source) continue;
    std::optional<ContextChunk> chunk = source->contribute({remaining});
    if (!chunk) continue;
    // With a budget of 1000, a first chunk of 700 bytes leaves 300 for the next source. Only chunk
    // bytes are counted; the headings payloadText adds come on top.
    remaining -= int64_t(chunk->bytes.size());
    chunks.push_back(std::move(*chunk));
  }
  return chunks;
}

std::string ContextAssembler::payloadText(const std::vector<ContextChunk>& chunks) {
  std::string text;
  for (const ContextChunk& chunk : chunks) {
    // Comparing addresses finds the first chunk, which works only because the loop iterates by
    // reference.
    if (&chunk != &chunks.front()) text += "\n\n";
    text += "## " + chunk.label;
    if (chunk.truncated) text += " (truncated)";
    text += '\n';
    text += decodeUTF8Replacing(std::span<const uint8_t>(chunk.bytes));
  }
  return text;
}

int64_t ContextAssembler::totalBytes(const std::vector<ContextChunk>& chunks) {
  int64_t total = 0;
  for (const ContextChunk& chunk : chunks) total += int64_t(chunk.bytes.size());
  return total;
}

}  // namespace quarn
