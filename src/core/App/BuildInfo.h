#pragma once
// What describes the build: the version and, when the build knew it, the commit.
#include <optional>
#include <string>

namespace quarn::BuildInfo {

std::string appVersion();
std::optional<std::string> buildCommit();
// "Quarn <version>" followed by " (<commit>)" when the commit is known.
std::string versionLine();

}  // namespace quarn::BuildInfo
