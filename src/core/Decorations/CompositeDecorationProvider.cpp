/*
 * Passes one request to each member in turn and merges their answers into a single list.
 */
#include "Decorations/CompositeDecorationProvider.h"

#include "Decorations/DecorationWindow.h"

namespace quarn {

std::vector<Decoration> CompositeDecorationProvider::decorations(ByteRange in) {
  // The members read the same window: once is enough.
  const DecorationWindow::SharedReads sharedReads;
  std::vector<Decoration> all;
  for (const auto& provider : providers) {
    std::vector<Decoration> some = provider->decorations(in);
    all.insert(all.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
  }
  // The merge sorts stably, so the order of concatenation above decides ties.
  return mergedNonOverlapping(std::move(all));
}

void CompositeDecorationProvider::setDidInvalidate(std::function<void()> callback) {
  // Kept here as well, so didInvalidate() on the composite returns what the members were given.
  didInvalidate_ = callback;
  for (const auto& provider : providers) provider->setDidInvalidate(callback);
}

}  // namespace quarn
