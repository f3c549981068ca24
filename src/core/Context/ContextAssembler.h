#pragma once
// Asks context sources in order within one byte budget, each with what the ones before it left,
// and renders the chunks as the text a model reads.
#include <cstdint>
#include <string>
#include <vector>

#include "Context/ContextChunk.h"
#include "Context/ContextSource.h"

namespace quarn {

struct ContextAssembler {
  int64_t budget = 0;

  // Stops as soon as less than one byte remains: later sources are not asked at all.
  std::vector<ContextChunk> assemble(const std::vector<const ContextSource*>& sources) const;

  // Each chunk as "## <label>[ (truncated)]\n<its bytes as UTF-8, invalid sequences replaced>",
  // joined by blank lines; empty for no chunks.
  static std::string payloadText(const std::vector<ContextChunk>& chunks);
  static int64_t totalBytes(const std::vector<ContextChunk>& chunks);
};

}  // namespace quarn
