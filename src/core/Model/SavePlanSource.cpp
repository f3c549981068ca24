/*
 * Builds a save plan in span order, so that writing the segments one after another gives the
 * document.
 */
#include "Model/SavePlanSource.h"

namespace quarn {

std::vector<SaveSegment> SavePlanSource::savePlan() const {
  std::vector<SaveSegment> plan;
  for (const SaveSpan& span : saveSpans()) {
    if (span.kind == SaveSpan::Kind::original) {
      plan.push_back(SaveSegment::original(span.range));
    } else {
      Bytes bytes(size_t(span.range.count()));
      // Keeps only the bytes reported as copied; a negative count becomes zero.
      bytes.resize(size_t(std::max<int64_t>(0, copyAddedBytes(span.range.lower, bytes))));
      plan.push_back(SaveSegment::added(std::move(bytes)));
    }
  }
  return plan;
}

}  // namespace quarn
