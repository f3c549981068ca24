/*
 * Lets one process per display listen on a Unix socket and hands it the files of later starts.
 * start() names a socket and a lock file after the display, takes the lock, then either sends its
 * request to a live socket or removes a dead one and binds its own. On the listening side,
 * Listener::accept yields a descriptor, Connection::read gathers the request until the sender
 * shuts its writing side, and Connection::accept sends the answer start() waits for. A connection
 * closed without that answer makes the sender elect again. The listener and the message to show
 * are parked in statics until they are taken.
 */
#include "App/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/FileName.h"
#include "platform/PrivateDirectory.h"
#include "platform/SystemError.h"

namespace quarn::SingleInstance {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view kHeader = "QUARN OPEN 1\n";
// Holders keep the election lock for a connect or a bind; anything longer is a stuck process.
constexpr std::chrono::seconds kElectionPatience{10};
// A further round is held only when the listener ended before answering; after the last one
// start() reports the files as not handed over.
constexpr int kElections = 4;

// Never negative, since poll takes a negative timeout as no timeout at all: a deadline that has
// passed gives 0, a single look without waiting.
int millisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return int(std::clamp<long long>(left, 0, 1 << 30));
}

// Removes what is at the path, never following it: a link goes, not what it points to. The folder
// is the user's alone, so nothing there is anyone else's.
void removeEntry(const std::filesystem::path& path) {
  // A failure needs no report here: if something is left at the socket's path, the bind that
  // follows fails and says so.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// Orders the starts of one display: whoever holds it connects, or removes a dead socket and binds.
class ElectionLock {
 public:
  // Ends with the lock held or with fd_ at -1, so the caller must ask held(). The lock is polled
  // every 10 ms because a blocking flock has no deadline.
  ElectionLock(const std::filesystem::path& path, Clock::time_point deadline) {
    for (;;) {
      // Only a plain file of this user is the lock; anything else left there is made anew.
      struct stat status {};
      if (::lstat(path.c_str(), &status) == 0 && (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()))
        removeEntry(path);
      // O_NOFOLLOW refuses a link put there after the lstat. O_CLOEXEC matters because a program
      // started from here would otherwise inherit the open file and keep the lock after release().
      fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
      while (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || Clock::now() >= deadline) {
          release();
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      // Held, it must still be the file at the path: a start that removed what was planted there
      // at the same time may have removed this one too.
      struct stat held {};
      // A failed open leaves here too, with held() false. Without the inode comparison, one start
      // could hold the lock on a removed file while another locks its replacement, and both would
      // bind.
      if (fd_ < 0 || (::fstat(fd_, &held) == 0 && ::lstat(path.c_str(), &status) == 0 &&
                      held.st_dev == status.st_dev && held.st_ino == status.st_ino))
        return;
      release();
      if (Clock::now() >= deadline) return;
    }
  }
  ~ElectionLock() { release(); }
  ElectionLock(const ElectionLock&) = delete;
  ElectionLock& operator=(const ElectionLock&) = delete;

  bool held() const { return fd_ >= 0; }
  // Closing drops the lock, but the file stays: removing it would split waiting starts between an
  // old and a new file. Calling this twice is harmless, as when start() releases early and the
  // destructor follows.
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

bool fillAddress(const std::filesystem::path& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The terminator must fit as well: with the 108 bytes Linux gives sun_path, a path of 107 bytes
  // passes and one of 108 is refused.
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

bool peerIsThisUser(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  // The kernel records these credentials, so the other side cannot claim to be someone else.
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
}

// A hangup or error also counts as ready; the read or send that follows is what reports it. An
// interrupted poll goes on with only the time that is left.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd watched{fd, events, 0};
    int ready = ::poll(&watched, 1, millisecondsUntil(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// Connected, or -1 with errno: ECONNREFUSED or ENOENT when nobody listens.
int connectTo(const sockaddr_un& address, Clock::time_point deadline) {
  // Non-blocking, so that a full backlog fails with EAGAIN and the deadline below can be kept.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    // A full backlog: the listener is busy, not gone.
    if ((errno == EAGAIN || errno == EINTR) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    // close may overwrite errno, and start() reads it to tell a busy listener from a dead socket.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
}

bool sendAll(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL a listener that has gone would end this process with SIGPIPE instead of
    // an error.
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(size_t(sent));
    } else if (sent < 0 && errno == EAGAIN) {
      if (!waitFor(fd, POLLOUT, deadline)) return false;
    } else if (!(sent < 0 && errno == EINTR)) {
      return false;
    }
  }
  // This marks the end of the request: Connection::read reports complete only when it reads zero
  // bytes. If the side stayed open, the listener would go on waiting for more.
  return ::shutdown(fd, SHUT_WR) == 0;
}

// Ended means the listener closed without a full answer, so another election can help. Silent
// means it may still be alive and even open the files later, so start() gives up instead of taking
// its place.
enum class Answer { accepted, ended, silent };

Answer readAnswer(int fd, Clock::time_point deadline) {
  std::string answer;
  while (answer.size() < kAccepted.size()) {
    if (!waitFor(fd, POLLIN, deadline)) return Answer::silent;
    // The read asks for as much as the whole of kAccepted, so that text must not grow beyond these
    // eight bytes.
    char bytes[8];
    ssize_t got = ::read(fd, bytes, kAccepted.size() - answer.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return Answer::ended;
    answer.append(bytes, size_t(got));
  }
  return answer == kAccepted ? Answer::accepted : Answer::ended;
}

// Whether the path holds a socket of this user, not a link or file that only leads somewhere.
bool isSocketOfThisUser(const std::filesystem::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) && status.st_uid == ::geteuid();
}

std::optional<Listener> listenAt(const sockaddr_un& address, const std::filesystem::path& socketPath,
                                 const std::filesystem::path& lockPath, std::string& problem) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    problem = "socket failed: " + systemErrorText(errno);
    return std::nullopt;
  }
  // The folder is the user's alone already; the socket is made so too.
  const char* step = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ? "bind"
                     : ::chmod(socketPath.c_str(), 0600) != 0                                     ? "chmod"
                     : ::listen(fd, 64) != 0                                                       ? "listen"
                                                                                                   : nullptr;
  // The chain above stops at the first failure, so step names the call that failed. A socket file
  // left by a later step refuses connections, and the next start removes it.
  if (step) {
    problem = "cannot listen at " + socketPath.string() + " (" + step + " failed: " + systemErrorText(errno) + ")";
    ::close(fd);
    return std::nullopt;
  }
  return Listener(fd, socketPath, lockPath);
}

// Every path must end in a NUL. "/a" NUL "/b" NUL gives two paths, the same without the last NUL
// was cut short and gives nothing, and no bytes give an empty list.
std::optional<std::vector<std::string>> splitPaths(std::string_view bytes) {
  std::vector<std::string> parts;
  while (!bytes.empty()) {
    size_t end = bytes.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    parts.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  return parts;
}

// Built on first use. A listener still kept at a normal exit is destroyed with the static, which
// removes its socket.
std::optional<Listener>& keptListener() {
  static std::optional<Listener> listener;
  return listener;
}

}  // namespace

// An empty QT_QPA_PLATFORM allows both systems, with Wayland first. Given
// WAYLAND_DISPLAY=wayland-0 and DISPLAY=:0, the key is "wayland:wayland-0", but with the platform
// set to xcb it is "x11::0". Another platform, such as offscreen, has no key and so takes no part
// in the election.
std::optional<std::string> displayKey(const Variable& variable) {
  auto value = [&](const char* name) -> std::string {
    const char* text = variable(name);
    return text ? text : "";
  };
  const std::string platform = value("QT_QPA_PLATFORM");
  const bool anyPlatform = platform.empty();
  if (!anyPlatform && !platform.starts_with("wayland") && !platform.starts_with("xcb")) return std::nullopt;
  if (const std::string wayland = value("WAYLAND_DISPLAY");
      !wayland.empty() && (anyPlatform || platform.starts_with("wayland")))
    return "wayland:" + wayland;
  if (const std::string x11 = value("DISPLAY"); !x11.empty() && (anyPlatform || platform.starts_with("xcb")))
    return "x11:" + x11;
  return std::nullopt;
}

std::string encodeRequest(const std::vector<std::filesystem::path>& files) {
  std::string bytes(kHeader);
  for (const auto& file : files) {
    // A path cannot contain a NUL, so the bytes need no escaping, even for names with line feeds.
    bytes += file.native();
    bytes.push_back('\0');
  }
  return bytes;
}

std::optional<std::vector<std::filesystem::path>> decodeRequest(std::string_view bytes) {
  if (!bytes.starts_with(kHeader) || bytes.size() > kRequestLimit) return std::nullopt;
  std::optional<std::vector<std::string>> parts = splitPaths(bytes.substr(kHeader.size()));
  if (!parts) return std::nullopt;
  std::vector<std::filesystem::path> files;
  for (std::string& part : *parts) {
    // A relative path would be resolved against the listener's working directory, not the
    // sender's. One bad path refuses the whole request; the header alone is valid and means no
    // files.
    if (part.empty() || part.front() != '/') return std::nullopt;
    files.emplace_back(std::move(part));
  }
  return files;
}

Listener::Listener(int descriptor, std::filesystem::path socketPath, std::filesystem::path lockPath)
    : descriptor_(descriptor), socketPath_(std::move(socketPath)), lockPath_(std::move(lockPath)) {
  struct stat status {};
  // Remembers which file was bound, so that close() can tell it from a socket another process has
  // since put at the same path.
  if (::lstat(socketPath_.c_str(), &status) == 0) {
    device_ = uint64_t(status.st_dev);
    inode_ = uint64_t(status.st_ino);
  }
}

// The moved-from listener is left with -1, which makes its close() return at once; otherwise its
// destructor would remove the socket now owned here.
Listener::Listener(Listener&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      socketPath_(std::move(other.socketPath_)),
      lockPath_(std::move(other.lockPath_)),
      device_(other.device_),
      inode_(other.inode_) {}

Listener& Listener::operator=(Listener&& other) noexcept {
  if (this != &other) {
    // Must come before the members are replaced: close() needs the old paths and inode to remove
    // the old socket.
    close();
    descriptor_ = std::exchange(other.descriptor_, -1);
    socketPath_ = std::move(other.socketPath_);
    lockPath_ = std::move(other.lockPath_);
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

Listener::~Listener() { close(); }

// Gives a non-blocking descriptor, which Connection::read relies on, or -1 with errno, EAGAIN when
// nobody is waiting. Connections of other users are closed and passed over.
int Listener::accept() {
  for (;;) {
    const int fd = ::accept4(descriptor_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return -1;
    }
    if (peerIsThisUser(fd)) return fd;
    ::close(fd);
  }
}

// The name goes before the descriptor, under the lock. A sender still waiting for its answer then
// sees the connection end and elects again.
void Listener::close() {
  if (descriptor_ < 0) return;
  {
    // A start that waits for the election finds the name gone, or another process's socket there.
    ElectionLock election(lockPath_, Clock::now() + std::chrono::seconds(2));
    struct stat status {};
    if (::lstat(socketPath_.c_str(), &status) == 0 && uint64_t(status.st_dev) == device_ &&
        uint64_t(status.st_ino) == inode_)
      ::unlink(socketPath_.c_str());
  }
  ::close(descriptor_);
  descriptor_ = -1;
}

Outcome start(const std::vector<std::filesystem::path>& files, const Place& place) {
  const std::optional<std::string> display =
      place.display ? place.display : displayKey([](const char* name) { return ::getenv(name); });
  if (!display) return {};
  auto unreachable = [](std::string problem) { return Outcome{Outcome::Kind::unreachable, std::nullopt, problem}; };
  std::string problem;
  const std::optional<std::filesystem::path> folder =
      place.folder ? place.folder : preparePrivateRuntimeDirectory(&problem);
  if (!folder) return unreachable(problem);
  const std::string name = "display-" + FileName::digest(*display);
  const std::filesystem::path socketPath = *folder / (name + ".socket");
  const std::filesystem::path lockPath = *folder / (name + ".lock");
  sockaddr_un address{};
  if (!fillAddress(socketPath, address)) return unreachable("the socket path " + socketPath.string() + " is too long");
  const std::string request = encodeRequest(files);

  auto stranded = [] { return Outcome{Outcome::Kind::notHandedOver, std::nullopt, {}}; };
  for (int election = 0; election < kElections; ++election) {
    ElectionLock lock(lockPath, Clock::now() + kElectionPatience);
    if (!lock.held()) return stranded();
    // Counted from when the lock is held, so waiting for it takes nothing from the time shared by
    // connecting, sending and the answer.
    const Clock::time_point deadline = Clock::now() + place.answerTimeout;
    // Only a live socket of this user is connected to; whatever else is there is removed.
    const bool socket = isSocketOfThisUser(socketPath);
    const int fd = socket ? connectTo(address, deadline) : -1;
    if (fd < 0) {
      // A full backlog to the end is a listener that is there but never accepted.
      if (socket && errno == EAGAIN) return stranded();
      // Still under the lock: of two starts that find the same dead socket, the second waits here
      // until the first listens, then connects to it instead of removing it.
      removeEntry(socketPath);
      std::optional<Listener> listener = listenAt(address, socketPath, lockPath, problem);
      if (!listener) return unreachable(problem);
      return {Outcome::Kind::first, std::move(listener), {}};
    }
    // More files than a request holds cannot be handed over, though this start may still be first.
    const bool sent = request.size() <= kRequestLimit && peerIsThisUser(fd) && sendAll(fd, request, deadline);
    // The answer may take long, and other starts need not wait for it. Listener::close takes this
    // lock too, so a listener that is ending is not held up.
    lock.release();
    const Answer answer = sent ? readAnswer(fd, deadline) : Answer::silent;
    ::close(fd);
    if (answer == Answer::accepted) return {Outcome::Kind::handedOver, std::nullopt, {}};
    if (answer == Answer::silent) return stranded();
    // The running application ended before it answered: elect again.
  }
  return stranded();
}

std::optional<std::string> separateProcessMessage(const Outcome& outcome) {
  switch (outcome.kind) {
    case Outcome::Kind::notHandedOver: return kNotHandedOverMessage;
    case Outcome::Kind::unreachable:
      return "Quarn cannot tell whether it is already running in this session: " + outcome.problem +
             ". This window may be a separate Quarn process, and a file open in both is not protected from being "
             "edited twice.";
    default: return std::nullopt;
  }
}

void keepListener(Listener listener) { keptListener() = std::move(listener); }

namespace {
std::optional<std::string>& keptMessage() {
  static std::optional<std::string> message;
  return message;
}
}  // namespace

void keepSeparateProcessMessage(std::string message) { keptMessage() = std::move(message); }

std::optional<std::string> takeSeparateProcessMessage() { return std::exchange(keptMessage(), std::nullopt); }

// Leaves the static empty, so ownership passes to one caller and a second call gets nothing.
std::optional<Listener> takeListener() { return std::exchange(keptListener(), std::nullopt); }

Connection::Connection(Connection&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), bytes_(std::move(other.bytes_)) {}

// Closing without accept() tells the sender that its request was not taken.
Connection::~Connection() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

// Reads until the socket is empty, so it can be called again each time more arrives. A request of
// exactly kRequestLimit bytes passes, as in start() and decodeRequest; one byte more fails.
Connection::State Connection::read() {
  char chunk[65536];
  for (;;) {
    ssize_t got = ::read(descriptor_, chunk, sizeof chunk);
    if (got > 0) {
      if (bytes_.size() + size_t(got) > kRequestLimit) return State::failed;
      bytes_.append(chunk, size_t(got));
      continue;
    }
    if (got == 0) return State::complete;
    if (errno == EINTR) continue;
    return errno == EAGAIN ? State::reading : State::failed;
  }
}

bool Connection::senderWaits() const {
  // A sender that only finished its request has shut its writing side; one that gave up has closed
  // both, which hangs the connection up.
  pollfd state{descriptor_, POLLOUT, 0};
  // poll reports these three events without being asked, and the zero timeout makes this a look at
  // the present state only.
  return descriptor_ >= 0 && ::poll(&state, 1, 0) >= 0 && !(state.revents & (POLLHUP | POLLERR | POLLNVAL));
}

// The result of the send is ignored: if the sender has gone, there is nobody left to tell.
void Connection::accept() {
  (void)!::send(descriptor_, kAccepted.data(), kAccepted.size(), MSG_NOSIGNAL);
  ::close(descriptor_);
  descriptor_ = -1;
}

}  // namespace quarn::SingleInstance
