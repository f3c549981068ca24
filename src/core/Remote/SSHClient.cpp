/*
 * Builds the argument list of an ssh run: connection options first, then the host, then the remote
 * command. commandArguments refuses a bad host before sharedOptions prepares the runtime folder.
 * Sharing is switched on only if controlPath accepts that folder.
 */
#include "Remote/SSHClient.h"

#include <cstring>

#include "platform/PrivateDirectory.h"

namespace quarn::SSHClient {

namespace {

// sun_path holds 108 bytes with its terminating zero; ssh binds a temporary name first, the
// socket's path followed by "." and 16 random characters.
constexpr size_t kSocketPathLimit = 107;
constexpr size_t kTemporarySuffix = 17;
// What "%C" expands to: a SHA-1 in hexadecimal.
constexpr size_t kHashLength = 40;

// The zero check is needed because strchr also finds the terminating zero of its list.
bool plainPathCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != 0 && std::strchr("/._-+,@", c));
}

}  // namespace

std::optional<std::string> controlPath(const std::string& folder) {
  if (folder.empty() || folder.front() != '/') return std::nullopt;
  for (char c : folder)
    if (!plainPathCharacter(c)) return std::nullopt;
  const std::string name = kControlSocketName;
  // The two characters of "%C" give way to the hash: a folder of n bytes needs n + 1 + 6 - 2 + 40
  // + 17 = n + 62, so 45 bytes is the longest that fits.
  const size_t expanded = folder.size() + 1 + name.size() - 2 + kHashLength + kTemporarySuffix;
  if (expanded > kSocketPathLimit) return std::nullopt;
  return folder + "/" + name;
}

std::vector<std::string> sharedOptions() {
  if (std::optional<std::filesystem::path> folder = preparePrivateRuntimeDirectory()) {
    if (std::optional<std::string> path = controlPath(folder->string())) {
      return {"-o", "ControlMaster=auto", "-o", "ControlPath=" + *path, "-o", "ControlPersist=60"};
    }
  }
  // Written out rather than left off, because command-line options override the user's ssh
  // configuration, which may turn sharing on.
  return {"-o", "ControlMaster=no", "-o", "ControlPath=none", "-o", "ControlPersist=no"};
}

void checkHost(const std::string& host) {
  if (!host.empty() && host.front() == '-') {
    throw InvalidHost("Invalid host \"" + host + "\": a host cannot begin with \"-\".");
  }
}

std::vector<std::string> commandArguments(const std::string& host, const std::string& remoteCommand) {
  checkHost(host);
  std::vector<std::string> arguments = sharedOptions();
  arguments.push_back(host);
  arguments.push_back(remoteCommand);
  return arguments;
}

std::string shellQuoted(const std::string& path) {
  std::string quoted = "'";
  for (char c : path) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and opens them again: a'b becomes 'a'\''b'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace quarn::SSHClient
