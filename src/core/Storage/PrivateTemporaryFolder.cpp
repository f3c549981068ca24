#include "Storage/PrivateTemporaryFolder.h"

#include <string>

#include "Model/QuarnError.h"
#include "platform/PrivateDirectory.h"

namespace quarn::PrivateTemporaryFolder {

std::filesystem::path path() {
  std::string problem;
  if (auto folder = preparePrivateTemporaryDirectory(&problem)) return *folder;
  throw QuarnError(problem);
}

}  // namespace quarn::PrivateTemporaryFolder
