#pragma once
// The ssh URLs that name remote documents, remote workspace folders and the entries of remote
// listings: "ssh://" + the percent-encoded host + the percent-encoded absolute path. They travel
// through the workspace and the document controller in the same std::filesystem::path as local
// file URLs, as their exact text; this is the only place that reads them, and no one may normalise
// one as a local path (that turns "ssh://h/a" into "ssh:/h/a").
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::RemoteURL {

inline constexpr std::string_view kScheme = "ssh";

struct Components {
  std::string host;  // as given to ssh: a host name, "user@host" or an alias
  std::string path;  // absolute
  friend bool operator==(const Components&, const Components&) = default;
};

// The URL of the path on the host. The host keeps ASCII letters, digits and "-._~"; the path gets
// a leading "/" when it has none and keeps ASCII letters, digits and "-._~!$&'()*+,;=:@/"; every
// other byte of either is percent-encoded. Nothing for an empty host.
std::optional<std::filesystem::path> url(std::string_view host, std::string_view path);

// The host and path of an ssh URL, percent-encoding removed, "/" for no path. Nothing for another
// scheme (compared exactly, in lower case), no host, a character a URL cannot hold or a broken
// percent escape.
std::optional<Components> components(const std::filesystem::path& url);

// The text of an encoded path, or of a part of one (a name, a path below a folder), as the host
// names it: percent-encoding removed. Nothing for a character a URL path cannot hold or a broken
// percent escape.
std::optional<std::string> decodedPath(std::string_view encoded);

}  // namespace quarn::RemoteURL
