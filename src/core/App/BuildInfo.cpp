/*
 * Turns build-time macros into strings, with a fixed version standing in for an empty one.
 */
#include "App/BuildInfo.h"

#include "BuildCommit.h"
#include "Version.h"

namespace quarn::BuildInfo {

std::string appVersion() {
  std::string version = QUARN_VERSION_STRING;
  return version.empty() ? "0.63.6" : version;
}

std::string websiteURL() { return QUARN_WEBSITE_URL; }

std::optional<std::string> buildCommit() {
  std::string commit = QUARN_BUILD_COMMIT;
  // An empty macro counts as an unknown commit, so versionLine() adds no brackets.
  if (commit.empty()) return std::nullopt;
  return commit;
}

std::string versionLine() {
  std::string line = "Quarn " + appVersion();
  if (auto commit = buildCommit()) line += " (" + *commit + ")";
  return line;
}

}  // namespace quarn::BuildInfo
