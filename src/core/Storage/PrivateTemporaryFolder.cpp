/*
 * Gives callers either the prepared private folder or a QuarnError carrying the reason the
 * preparation reported, never an empty path.
 */
#include "Storage/PrivateTemporaryFolder.h"

#include <string>

#include "platform/PrivateDirectory.h"
#include "platform/QuarnError.h"

namespace quarn::PrivateTemporaryFolder {

std::filesystem::path path() {
  std::string problem;
  if (auto folder = preparePrivateTemporaryDirectory(&problem)) return *folder;
  throw QuarnError(problem);
}

}  // namespace quarn::PrivateTemporaryFolder
