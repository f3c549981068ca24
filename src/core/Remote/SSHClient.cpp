#include "Remote/SSHClient.h"

namespace quarn::SSHClient {

std::vector<std::string> sharedOptions() {
  return {"-o", "ControlMaster=auto", "-o", "ControlPath=~/.ssh/quarn-%r@%h:%p", "-o", "ControlPersist=60"};
}

void checkHost(const std::string& host) {
  if (!host.empty() && host.front() == '-') {
    throw InvalidHost("Invalid host \"" + host + "\": a host cannot begin with \"-\".");
  }
}

std::string shellQuoted(const std::string& path) {
  std::string quoted = "'";
  for (char c : path) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace quarn::SSHClient
