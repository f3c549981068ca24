/*
 * Turns one environment variable into a polling closure and hands a copy of it to each of the two
 * index builders; with the variable unset or empty, neither setter is called.
 */
#include "App/IndexScanHold.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "Model/LineIndexBuilders.h"
#include "Tabular/CSVRecordIndex.h"

namespace quarn::IndexScanHold {

void installFromEnvironment() {
  const char* value = std::getenv(kVariable);
  if (!value || !*value) return;
  // The path is copied because the closure outlives this call.
  auto hold = [path = std::string(value)](const std::function<bool()>& cancelled) {
    while (::access(path.c_str(), F_OK) == 0 && !cancelled())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  LocalScanLineIndexBuilder::setHoldForTesting(hold);
  CSVRecordIndex::setHoldForTesting(hold);
}

}  // namespace quarn::IndexScanHold
