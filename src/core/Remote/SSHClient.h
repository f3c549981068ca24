#pragma once
// What the program fixes of the system's OpenSSH client: where it lives, the connection options
// every command line starts with, and the host word that follows them.
#include <optional>
#include <string>
#include <vector>

#include "platform/QuarnError.h"

namespace quarn::SSHClient {

inline constexpr const char* kExecutable = "/usr/bin/ssh";

// The control socket's name in the program's private runtime folder. "%C" is a fixed-length hash
// of the user, host and port, so a long host name cannot push the path past the socket limit.
inline constexpr const char* kControlSocketName = "ssh-%C";

// "-o ControlMaster=auto -o ControlPath=<runtime folder>/ssh-%C -o ControlPersist=60": one shared
// connection per host, kept for a minute after its last use. The socket lives in the program's
// private runtime folder, never in ~/.ssh, which a user may not have (ssh then fails to bind the
// socket and every run ends with status 255). Where no such folder can hold the socket (none can
// be made, or its path is too long or needs quoting for ssh), runs share nothing.
std::vector<std::string> sharedOptions();

// The ControlPath value for control sockets in the folder; nothing when the folder's path cannot
// carry one (a socket path is at most 107 bytes, and ssh reads "%" and blanks in the value).
std::optional<std::string> controlPath(const std::string& folder);

class InvalidHost : public QuarnError {
 public:
  using QuarnError::QuarnError;
};

// A host that begins with "-" would be read by ssh as an option ("-oProxyCommand=..." runs a
// command); every command line refuses it before it is built. Throws InvalidHost.
void checkHost(const std::string& host);

// The shared options, the host and one command line for the host's POSIX shell, in which every
// path is already one word (shellQuoted). Throws InvalidHost.
std::vector<std::string> commandArguments(const std::string& host, const std::string& remoteCommand);

// The path as one word of the remote POSIX shell: single-quoted, every "'" in it written "'\''".
// Blanks, "$(…)", quotes and line feeds inside stay part of the word.
std::string shellQuoted(const std::string& path);

}  // namespace quarn::SSHClient
