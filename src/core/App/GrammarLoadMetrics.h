#pragma once
// The grammar libraries the program loaded and how long each took, for the performance panel: the
// last one, and the one a document's language uses. Written from whichever thread loads a grammar,
// read on the main thread.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Language/TreeSitter/GrammarLoader.h"

namespace quarn {

class GrammarLoadMetrics final : public GrammarLoadObserver {
 public:
  static const std::shared_ptr<GrammarLoadMetrics>& shared();

  void record(const GrammarLoad& load) override;
  std::optional<GrammarLoad> last() const;
  // The load of the library with this base name ("CGrammarCpp"); none until it was loaded.
  std::optional<GrammarLoad> load(const std::string& library) const;

 private:
  mutable std::mutex lock_;
  std::optional<GrammarLoad> last_;
  std::map<std::string, GrammarLoad> loads_;
};

// What launch does before any window exists: the loader searches the program's library folders and
// reports each load to the shared metrics.
void connectGrammarLoader(GrammarLoader& loader);

}  // namespace quarn
