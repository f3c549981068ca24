#pragma once
// Several decoration providers as one: their answers concatenated in member order and merged
// without overlaps, so an earlier member wins where two start at the same byte.
#include <memory>
#include <vector>

#include "Decorations/DecorationProvider.h"

namespace quarn {

class CompositeDecorationProvider final : public DecorationProvider {
 public:
  explicit CompositeDecorationProvider(std::vector<std::shared_ptr<DecorationProvider>> providers)
      : providers(std::move(providers)) {}

  std::vector<Decoration> decorations(ByteRange in) override;
  // Also hands the callback to every member.
  void setDidInvalidate(std::function<void()> callback) override;

  // In priority order.
  const std::vector<std::shared_ptr<DecorationProvider>> providers;
};

}  // namespace quarn
