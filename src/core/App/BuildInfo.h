#pragma once
// What describes the build: the version and, when the build knew it, the commit.
#include <optional>
#include <string>

namespace quarn::BuildInfo {

std::string appVersion();
// The product's web site, where help goes when a document of the bundle is missing.
std::string websiteURL();
std::optional<std::string> buildCommit();
// "Quarn <version>" followed by " (<commit>)" when the commit is known.
std::string versionLine();

}  // namespace quarn::BuildInfo
