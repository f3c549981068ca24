#pragma once
// What a save needs of a document: its spans, the provider of the original bytes and read access
// to the add buffer. The document model implements it.
#include <memory>
#include <span>
#include <vector>

#include "Model/ContentProvider.h"
#include "Model/SaveSegment.h"
#include "Model/SaveSpan.h"

namespace quarn {

class SavePlanSource {
 public:
  virtual ~SavePlanSource() = default;
  virtual std::vector<SaveSpan> saveSpans() const = 0;
  virtual std::shared_ptr<ContentProvider> contentProvider() const = 0;
  // Copies add-buffer bytes starting at the index into the buffer; returns how many were copied.
  virtual int64_t copyAddedBytes(int64_t from, std::span<uint8_t> into) const = 0;

  // The plan: one segment per span, added bytes copied, original ranges left as ranges.
  std::vector<SaveSegment> savePlan() const;
};

}  // namespace quarn
