#include "support/SSHServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace quarn::test {

namespace {

constexpr const char* kSSHD = "/usr/sbin/sshd";
constexpr const char* kKeygen = "/usr/bin/ssh-keygen";
constexpr const char* kSSH = "/usr/bin/ssh";
constexpr const char* kSetpriv = "/usr/bin/setpriv";

int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(uint16_t(port));
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

bool run(const std::string& executable, const std::vector<std::string>& arguments) {
  try {
    int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    auto child = ChildProcess::spawn(executable, arguments, devNull, devNull, devNull);
    ::close(devNull);
    return child->waitForExit() == 0;
  } catch (const ChildProcess::LaunchError&) {
    return false;
  }
}

}  // namespace

std::unique_ptr<SSHServer> SSHServer::start(const std::string& quarnBinary, std::string* whyNot) {
  for (const char* tool : {kSSHD, kKeygen, kSSH, kSetpriv}) {
    if (::access(tool, X_OK) != 0) {
      *whyNot = std::string(tool) + " is not installed (scripts/setup installs it)";
      return nullptr;
    }
  }
  std::unique_ptr<SSHServer> server(new SSHServer);
  const auto& d = server->dir_.path();
  auto path = [&](const char* name) { return (d / name).string(); };

  for (const char* key : {"host_key", "client_key"}) {
    if (!run(kKeygen, {"-q", "-t", "ed25519", "-N", "", "-C", "quarn-test", "-f", path(key)})) {
      *whyNot = "ssh-keygen failed";
      return nullptr;
    }
  }
  writeFile(d / "authorized_keys", readFile(d / "client_key.pub"));
  std::filesystem::create_directory(d / "bin");
  // Sourced by every stand-in tool: one that waits for the test (a page held back, a rename held
  // back) is killed once the test's process or this server is gone, once the process that ran it
  // (its session, or the host's script) is gone, and after ten minutes at most, so no stand-in
  // loops on after a test that was killed or cut its connection.
  writeFile(d / "guard", "owner=" + std::to_string(::getpid()) + "\nfolder='" + d.string() +
                             "'\nparent=$PPID\nself=$$\n"
                             "(\n  n=0\n"
                             "  while kill -0 \"$self\" && kill -0 \"$owner\" && kill -0 \"$parent\" &&\n"
                             "    [ -e \"$folder/sshd_config\" ] && [ \"$n\" -lt 3000 ]; do\n"
                             "    sleep 0.2\n    n=$((n + 1))\n  done\n"
                             "  kill -0 \"$self\" && kill -KILL \"$self\"\n"
                             ") </dev/null >/dev/null 2>&1 &\n");
  if (!quarnBinary.empty()) {
    std::filesystem::create_symlink(std::filesystem::absolute(quarnBinary), d / "bin" / "quarn");
  }

  // Privilege separation needs its empty folder when sshd runs as root.
  if (::geteuid() == 0) ::mkdir("/run/sshd", 0755);

  const passwd* user = ::getpwuid(::geteuid());
  const std::string userName = user ? user->pw_name : "root";
  for (int attempt = 0; attempt < 5; ++attempt) {
    server->port_ = freePort();
    const std::string port = std::to_string(server->port_);
    // Commands run through the account's shell. bash reads the account's ~/.bashrc for a command
    // sshd brings unless it is a nested shell: SHLVL=1 makes it one, so what the developer's own
    // start-up files do (and how long they take) stays out of the tests.
    writeFile(d / "sshd_config",
              "Port " + port + "\nListenAddress 127.0.0.1\nHostKey " + path("host_key") + "\nPidFile " +
                  path("sshd.pid") + "\nAuthorizedKeysFile " + path("authorized_keys") +
                  "\nUsePAM no\nStrictModes no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                  "PubkeyAuthentication yes\nPermitRootLogin prohibit-password\nLogLevel ERROR\n"
                  "SetEnv PATH=" +
                  path("bin") + ":/usr/bin:/bin SHLVL=1\n");
    int log = ::open(path("sshd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    try {
      // sshd ends with the test's process even when the test is killed; what its sessions run
      // then ends through the stand-ins' guard.
      server->sshd_ = ChildProcess::spawn(
          kSetpriv, {"--pdeathsig", "TERM", "--", kSSHD, "-D", "-e", "-f", path("sshd_config")}, -1, log, log);
    } catch (const ChildProcess::LaunchError& error) {
      ::close(log);
      *whyNot = std::string("sshd could not start: ") + error.what();
      return nullptr;
    }
    ::close(log);
    // Wait (at most ten seconds) until it listens, or gives up because the port was taken.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server->sshd_->isRunning() && !accepts(server->port_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (server->sshd_->isRunning() && accepts(server->port_)) break;
    server->sshd_->terminate();
    server->sshd_->waitForExit();
    server->sshd_.reset();
  }
  if (!server->sshd_) {
    *whyNot = "sshd did not start: " + readFile(d / "sshd.log");
    return nullptr;
  }

  const std::string port = std::to_string(server->port_);
  std::string hostKey = readFile(d / "host_key.pub");
  writeFile(d / "known_hosts", "[127.0.0.1]:" + port + " " + hostKey);
  server->userName_ = userName;
  writeFile(d / "ssh_config", server->hostBlock(server->host(), server->port_));
  // ssh takes the first value it is given for an option, so these win over the program's own
  // connection-sharing options, which would put a control socket into ~/.ssh.
  writeFile(d / "ssh", "#!/bin/sh\nexec " + std::string(kSSH) + " -F '" + path("ssh_config") +
                           "' -o ControlMaster=no -o ControlPath=none \"$@\"\n");
  ::chmod(path("ssh").c_str(), 0755);
  return server;
}

std::string SSHServer::hostBlock(const std::string& alias, int port) const {
  auto path = [&](const char* name) { return (dir_ / name).string(); };
  // The server's key is known under its own address and port, whichever port reaches it.
  const std::string keyAlias = port == port_ ? "" : "\n  HostKeyAlias [127.0.0.1]:" + std::to_string(port_);
  return "Host " + alias + "\n  HostName 127.0.0.1\n  Port " + std::to_string(port) + keyAlias + "\n  User " +
         userName_ + "\n  IdentityFile " + path("client_key") + "\n  IdentitiesOnly yes\n  UserKnownHostsFile " +
         path("known_hosts") +
         "\n  GlobalKnownHostsFile /dev/null\n  StrictHostKeyChecking yes\n  BatchMode yes\n"
         "  PreferredAuthentications publickey\n  LogLevel ERROR\n";
}

std::string SSHServer::hostThrough(int port) const {
  const std::string alias = "quarn-test-via-" + std::to_string(port);
  std::ofstream(dir_ / "ssh_config", std::ios::app) << hostBlock(alias, port);
  return alias;
}

void SSHServer::addHostTool(const std::string& name, const std::string& body) const {
  std::string real = "/usr/bin/" + name;
  if (::access(real.c_str(), X_OK) != 0) real = "/bin/" + name;
  const auto tool = dir_ / "bin" / name;
  writeFile(tool, "#!/bin/sh\n. '" + guardScript().string() + "'\nreal='" + real + "'\n" + body + "\n");
  ::chmod(tool.c_str(), 0755);
}

namespace {

// Every process's parent, from /proc.
std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": the command may hold blanks and parentheses.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    found[pid_t(std::stoi(name))] = parent;
  }
  return found;
}

std::vector<pid_t> descendantsOf(pid_t root) {
  const std::map<pid_t, pid_t> parent = parents();
  std::vector<pid_t> found;
  for (const auto& [pid, _] : parent) {
    for (pid_t up = parent.at(pid); up > 1;) {
      if (up == root) {
        found.push_back(pid);
        break;
      }
      auto next = parent.find(up);
      if (next == parent.end()) break;
      up = next->second;
    }
  }
  return found;
}

std::string commandLine(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (char& c : text)
    if (c == '\0') c = ' ';
  return text;
}

// The processes whose environment's PATH begins with the folder.
std::vector<pid_t> processesOnPath(const std::string& folder) {
  const std::string wanted = "PATH=" + folder + ":";
  std::vector<pid_t> found;
  for (const auto& [pid, _] : parents()) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ");
    std::string variable;
    while (std::getline(file, variable, '\0')) {
      if (variable.starts_with(wanted)) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

std::string processName(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(file, name);
  return name;
}

}  // namespace

std::string SSHServer::recordingSSHExecutable(const std::filesystem::path& log) const {
  const auto wrapper = dir_ / ("ssh-recording-" + std::to_string(std::hash<std::string>{}(log.string())));
  // tee passes the bytes on to ssh before it writes them to the log. ssh alone holds the output, so
  // the program sees its end as soon as ssh ends.
  writeFile(wrapper, "#!/bin/bash\nexec " + std::string(kSSH) + " -F '" + (dir_ / "ssh_config").string() +
                         "' -o ControlMaster=no -o ControlPath=none \"$@\" < <(exec tee -a '" + log.string() + "')\n");
  ::chmod(wrapper.c_str(), 0755);
  return wrapper.string();
}

std::vector<pid_t> SSHServer::sessionProcesses() const {
  std::vector<pid_t> found;
  if (!sshd_) return found;
  for (pid_t pid : descendantsOf(sshd_->pid()))
    if (processName(pid).starts_with("sshd")) found.push_back(pid);
  return found;
}

std::vector<pid_t> SSHServer::agentProcesses() const {
  std::vector<pid_t> found;
  if (!sshd_) return found;
  for (pid_t pid : descendantsOf(sshd_->pid()))
    if (commandLine(pid).find(" --agent") != std::string::npos) found.push_back(pid);
  return found;
}

std::optional<std::string> SSHServer::sharingSSHExecutable(const std::filesystem::path& home,
                                                           std::string* whyNot) const {
  const std::string prefix = ::geteuid() == 0 ? "unshare --mount --propagation private"
                                              : "unshare --user --map-current-user --mount --propagation private";
  if (runShell(prefix + " true >/dev/null 2>&1") != 0) {
    *whyNot = "no mount namespace here for an account database of the test's own";
    return std::nullopt;
  }
  const auto passwd = dir_ / ("passwd-" + std::to_string(std::hash<std::string>{}(home.string())));
  if (runShell("awk -F: -v OFS=: -v uid=\"$(id -u)\" -v home='" + home.string() +
               "' '$3 == uid { $6 = home } { print }' /etc/passwd >'" + passwd.string() + "'") != 0) {
    *whyNot = "could not write an account database";
    return std::nullopt;
  }
  const auto wrapper = dir_ / ("ssh-sharing-" + std::to_string(std::hash<std::string>{}(home.string())));
  writeFile(wrapper, "#!/bin/sh\nexec " + prefix + " sh -c 'mount --bind \"$0\" /etc/passwd && config=\"$1\" && " +
                         "shift && exec " + std::string(kSSH) + " -F \"$config\" \"$@\"' '" + passwd.string() + "' '" +
                         (dir_ / "ssh_config").string() + "' \"$@\"\n");
  ::chmod(wrapper.c_str(), 0755);
  return wrapper.string();
}

SSHServer::~SSHServer() {
  if (sshd_) {
    // The sessions and what they run end with the server, so nothing outlives the test: also what
    // a cut session left behind (an agent, a script), found by the PATH this server gave it.
    for (pid_t pid : descendantsOf(sshd_->pid())) ::kill(pid, SIGKILL);
    for (pid_t pid : processesOnPath((dir_.path() / "bin").string())) ::kill(pid, SIGKILL);
    sshd_->terminate();
    sshd_->waitForExit();
  }
}

}  // namespace quarn::test
