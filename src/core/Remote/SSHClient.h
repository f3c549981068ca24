#pragma once
// What the program fixes of the system's OpenSSH client: where it lives, the connection options
// every command line starts with, and the host word that follows them.
#include <string>
#include <vector>

#include "platform/QuarnError.h"

namespace quarn::SSHClient {

inline constexpr const char* kExecutable = "/usr/bin/ssh";

// "-o ControlMaster=auto -o ControlPath=~/.ssh/quarn-%r@%h:%p -o ControlPersist=60": one shared
// connection per host, kept for a minute after its last use.
std::vector<std::string> sharedOptions();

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
