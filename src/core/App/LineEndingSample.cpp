/*
 * Caches the answer for the provider asked about last: a different one clears it and starts a pool
 * read, whose result returns to the main queue before any member is touched.
 */
#include "App/LineEndingSample.h"

#include "App/DocumentInspectorAssembler.h"
#include "Model/ContentProvider.h"
#include "platform/Dispatch.h"

namespace quarn {

std::optional<std::string> LineEndingSample::lineEnding(const std::shared_ptr<ContentProvider>& provider) {
  if (!provider) return std::nullopt;
  // Compares ownership, not addresses, so a new provider at a dead one's address cannot inherit
  // its answer.
  const bool same = !provider_.expired() && !provider_.owner_before(provider) && !provider.owner_before(provider_);
  if (same) return answer_;
  provider_ = provider;
  answer_.reset();
  const uint64_t generation = ++generation_;
  std::weak_ptr<const int> alive = lifetime_;
  GlobalQueue::async([this, alive, generation, provider] {
    std::string answer = DocumentInspectorAssembler::lineEnding(*provider);
    MainQueue::async([this, alive, generation, answer = std::move(answer)]() mutable {
      // The token comes first, since reading generation_ needs a living object.
      if (alive.expired() || generation != generation_) return;
      answer_ = std::move(answer);
      if (onReady) onReady();
    });
  });
  return std::nullopt;
}

}  // namespace quarn
