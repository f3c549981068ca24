/*
 * Splits a path into title, folder and language source, with fixed values without one.
 */
#include "App/DocumentIdentity.h"

namespace quarn {

DocumentIdentity DocumentIdentity::derived(const std::optional<std::filesystem::path>& url) {
  if (!url) return {"Untitled", "", std::nullopt};
  return {url->filename().string(), url->parent_path().string(), *url};
}

}  // namespace quarn
