#pragma once
#include <memory>
#include <vector>

#include "Model/ContentProvider.h"

namespace quarn {

// Several providers one after another as one document; reads across members are stitched.
class ConcatContentProvider final : public ContentProvider {
 public:
  explicit ConcatContentProvider(std::vector<std::shared_ptr<ContentProvider>> members);
  uint64_t byteCount() const override { return starts.empty() ? 0 : starts.back(); }
  Bytes bytes(UByteRange in) override;
  std::string storageDescription() override { return "Concatenated"; }

  const std::vector<std::shared_ptr<ContentProvider>> members;
  // 0, then the running sum of the members' sizes; member i covers [starts[i], starts[i + 1]).
  std::vector<uint64_t> starts;
};

}  // namespace quarn
