#pragma once
// The last grammar library the program loaded and how long that took, for the performance panel.
// Written from whichever thread loads a grammar, read on the main thread.
#include <memory>
#include <mutex>
#include <optional>

#include "Language/TreeSitter/GrammarLoader.h"

namespace quarn {

class GrammarLoadMetrics final : public GrammarLoadObserver {
 public:
  static const std::shared_ptr<GrammarLoadMetrics>& shared();

  void record(const GrammarLoad& load) override;
  std::optional<GrammarLoad> last() const;

 private:
  mutable std::mutex lock_;
  std::optional<GrammarLoad> last_;
};

// What launch does before any window exists: the loader searches the program's library folders and
// reports each load to the shared metrics.
void connectGrammarLoader(GrammarLoader& loader);

}  // namespace quarn
