#include "App/IndexScanHold.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "Model/LineIndexBuilders.h"

namespace quarn::IndexScanHold {

void installFromEnvironment() {
  const char* value = std::getenv(kVariable);
  if (!value || !*value) return;
  LocalScanLineIndexBuilder::setHoldForTesting([path = std::string(value)](const std::function<bool()>& cancelled) {
    while (::access(path.c_str(), F_OK) == 0 && !cancelled())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
}

}  // namespace quarn::IndexScanHold
