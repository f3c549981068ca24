#pragma once
// The host aliases of the user's ssh configuration, offered when the user names a host.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::SSHConfig {

// The words after "Host" (any case, separated by blanks or "="), in the order they first appear,
// once each; patterns (with "*" or "?") and negations ("!") are left out, as are comments.
std::vector<std::string> hosts(std::string_view config);

// "$HOME/.ssh/config" (the account's home folder without $HOME).
std::optional<std::filesystem::path> userConfigURL();
// The aliases of that file; none when it cannot be read.
std::vector<std::string> userHosts();

}  // namespace quarn::SSHConfig
