#pragma once
// A real OpenSSH server on 127.0.0.1 for remote tests: throw-away host and client keys, a random
// free port, and a PATH on which the remote command "quarn" is the build under test (or absent).
// The client side runs through a wrapper that gives ssh a configuration of the test's own (port,
// key, known_hosts) and no connection sharing, so the user's ~/.ssh is never read or written.
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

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
  // Another alias of the same host, reached through `port` on 127.0.0.1 (a relay in front of the
  // server); the same executable, keys and known hosts serve it.
  std::string hostThrough(int port) const;
  // The ssh executable to use: the wrapper around /usr/bin/ssh.
  std::string sshExecutable() const { return (dir_ / "ssh").string(); }
  int port() const { return port_; }
  // The client configuration that names the host (address, port, key, known hosts).
  std::filesystem::path clientConfig() const { return dir_ / "ssh_config"; }
  const std::filesystem::path& folder() const { return dir_.path(); }

  // Puts a shell script named `name` on the host's PATH ahead of the system's tools, so the
  // host's commands run it in place of the tool ("dd", "mv", "cat" ...). The script's body runs
  // under /bin/sh; "$real" names the system's tool.
  void addHostTool(const std::string& name, const std::string& body) const;
  // The script each stand-in tool sources first: it ends the tool once the test, this server or
  // the tool's parent is gone. Stand-ins written elsewhere source it too.
  std::filesystem::path guardScript() const { return dir_ / "guard"; }
  // The wrapper again, with every byte the program sends to ssh appended to `log` once ssh has it.
  std::string recordingSSHExecutable(const std::filesystem::path& log) const;
  // The sshd processes of the sessions open now (the listener's descendants).
  std::vector<pid_t> sessionProcesses() const;
  // The agents the sessions run ("quarn --agent").
  std::vector<pid_t> agentProcesses() const;
  // Another ssh executable for the same host: ssh with the test's configuration but without the
  // wrapper's ban on connection sharing, run in a mount namespace where the user's account names
  // `home` as its home folder. Nothing (and the reason in whyNot) where no such namespace can be
  // made here.
  std::optional<std::string> sharingSSHExecutable(const std::filesystem::path& home, std::string* whyNot) const;

 private:
  SSHServer() = default;
  std::string hostBlock(const std::string& alias, int port) const;

  TempDir dir_;
  int port_ = 0;
  std::string userName_;
  std::shared_ptr<ChildProcess> sshd_;
};

}  // namespace quarn::test
