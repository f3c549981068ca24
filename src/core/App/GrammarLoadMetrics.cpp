/*
 * Keeps the latest grammar load and the latest one for each library name behind one mutex, so a
 * load recorded on one thread is never read half-written on another.
 */
#include "App/GrammarLoadMetrics.h"

#include "App/QuarnResources.h"

namespace quarn {

const std::shared_ptr<GrammarLoadMetrics>& GrammarLoadMetrics::shared() {
  static const std::shared_ptr<GrammarLoadMetrics> metrics = std::make_shared<GrammarLoadMetrics>();
  return metrics;
}

void GrammarLoadMetrics::record(const GrammarLoad& load) {
  std::lock_guard guard(lock_);
  last_ = load;
  loads_[load.name] = load;
}

std::optional<GrammarLoad> GrammarLoadMetrics::last() const {
  // Returns a copy, so a later record cannot change what the caller holds.
  std::lock_guard guard(lock_);
  return last_;
}

std::optional<GrammarLoad> GrammarLoadMetrics::load(const std::string& library) const {
  std::lock_guard guard(lock_);
  auto found = loads_.find(library);
  if (found == loads_.end()) return std::nullopt;
  return found->second;
}

void connectGrammarLoader(GrammarLoader& loader) {
  loader.setFolderSource([] { return QuarnResources::nativeLibraryDirectories(); });
  loader.setObserver(GrammarLoadMetrics::shared());
}

}  // namespace quarn
