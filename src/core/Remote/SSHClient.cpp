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
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace quarn::SSHClient
