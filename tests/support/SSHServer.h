#pragma once
// A real OpenSSH server on 127.0.0.1 for remote tests: throw-away host and client keys, a random
// free port, and a PATH on which the remote command "quarn" is the build under test (or absent).
// The client side runs through a wrapper that gives ssh a configuration of the test's own (port,
// key, known_hosts) and no connection sharing, so the user's ~/.ssh is never read or written.
#include <memory>
#include <string>

#include "platform/ChildProcess.h"
#include "support/TestFiles.h"

namespace quarn::test {

class SSHServer {
 public:
  // Starts the server; nothing (and the reason in whyNot) when it cannot run here. Without a
  // binary the host's PATH has no "quarn": the host has no agent.
  static std::unique_ptr<SSHServer> start(const std::string& quarnBinary, std::string* whyNot);
  ~SSHServer();

  // The host alias of the client configuration.
  std::string host() const { return "quarn-test"; }
  // The ssh executable to use: the wrapper around /usr/bin/ssh.
  std::string sshExecutable() const { return (dir_ / "ssh").string(); }
  int port() const { return port_; }
  // The client configuration that names the host (address, port, key, known hosts).
  std::filesystem::path clientConfig() const { return dir_ / "ssh_config"; }
  const std::filesystem::path& folder() const { return dir_.path(); }

 private:
  SSHServer() = default;
  TempDir dir_;
  int port_ = 0;
  std::shared_ptr<ChildProcess> sshd_;
};

}  // namespace quarn::test
