/*
 * Takes the extension of the last path component, without its dot, in lower case.
 */
#include "Detection/PathExtension.h"

#include "Encoding/CaseMapping.h"

namespace quarn {

std::string lowercasedPathExtension(const std::filesystem::path& path) {
  std::string extension = path.filename().extension().string();
  // Covers a name with no extension and one ending in a bare dot.
  if (extension.size() <= 1) return {};
  return lowerCased(std::string_view(extension).substr(1));
}

}  // namespace quarn
