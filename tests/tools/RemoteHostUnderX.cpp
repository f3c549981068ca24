// The remote host of the tests on a virtual X server: a real sshd on loopback whose "quarn" is the
// program under test, known to the running program as the host "quarn-test" through the client
// configuration written to <home>/.ssh/config. Prints "ready" and the server's folder (whose "bin"
// comes first on the host's PATH) once it accepts connections, and serves until it is terminated;
// then it ends the connection the program shared and the server. With "no-agent" the host's PATH
// has no quarn.
// Usage: quarn_remote_host <path of quarn> <home folder> [no-agent]
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "Remote/SSHClient.h"
#include "support/SSHServer.h"
#include "support/TestFiles.h"

using namespace quarn::test;

int main(int argc, char** argv) {
  const bool withoutAgent = argc == 4 && std::string(argv[3]) == "no-agent";
  if (argc != 3 && !withoutAgent) {
    std::cerr << "usage: quarn_remote_host <path of quarn> <home folder> [no-agent]\n";
    return 2;
  }
  // Taken by sigwait below; the server's children get every signal back.
  sigset_t stop;
  sigemptyset(&stop);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stop, signal);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // The test's script may be killed at its time limit without ending this host: its end ends it.
  const pid_t script = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != script) return 1;

  std::string whyNot;
  std::unique_ptr<SSHServer> server = SSHServer::start(withoutAgent ? "" : argv[1], &whyNot);
  if (!server) {
    std::cerr << "quarn_remote_host: " << whyNot << "\n";
    return 1;
  }
  const std::filesystem::path ssh = std::filesystem::path(argv[2]) / ".ssh";
  std::filesystem::create_directories(ssh);
  ::chmod(ssh.c_str(), 0700);
  writeFile(ssh / "config", readFile(server->clientConfig()));
  ::chmod((ssh / "config").c_str(), 0600);
  std::cout << "ready " << server->folder().string() << std::endl;

  int signal = 0;
  sigwait(&stop, &signal);
  // The program's shared connection outlives the program for a minute: end it now, through the
  // control socket the program's own options name.
  std::string command = "/usr/bin/ssh -F '" + (ssh / "config").string() + "'";
  for (const std::string& option : quarn::SSHClient::sharedOptions()) command += " '" + option + "'";
  runShell(command + " -O exit " + server->host() + " >/dev/null 2>&1");
  return 0;
}
