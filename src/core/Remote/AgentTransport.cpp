/*
 * Carries requests to an agent over one pair of descriptors and hands the answers back to the
 * threads that wait for them. A caller registers a Pending under a fresh id, writes its frame and
 * sleeps on the Pending's semaphore; the read loop decodes incoming frames, finds the Pending by
 * id and delivers to it. lock_ guards the table, the id counter and closed_, while writeLock_
 * guards the output descriptor. Callbacks run with neither held, so they may call back into the
 * transport. A read failure, end of input or a protocol error leads to close, which cancels
 * whatever is still registered.
 */
#include "Remote/AgentTransport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>

#include "Remote/SSHClient.h"
#include "Remote/SignalGuard.h"
#include "platform/HostWait.h"
#include "platform/SystemError.h"
#include "platform/WriteAll.h"

namespace quarn {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kInputPipeBytes = 1 << 20;  // the default limit for unprivileged users

// Zero or negative seconds give a deadline equal to the starting time.
Clock::time_point deadlineAfter(Clock::time_point from, double seconds) {
  // Anything beyond a year is as good as no limit, and cannot overflow the clock.
  double clamped = std::max(0.0, std::min(seconds, 365.0 * 24 * 3600));
  return from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(clamped));
}

// The count remembers a signal sent before anyone waits, so an answer that arrives before the
// caller reaches waitUntil is not lost.
class Semaphore {
 public:
  void signal() {
    std::lock_guard lock(mutex_);
    ++count_;
    cv_.notify_one();
  }
  // True when signalled before the deadline.
  bool waitUntil(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_until(lock, deadline, [&] { return count_ > 0; })) return false;
    --count_;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_ = 0;
};

}  // namespace

// The descriptors the read loop needs; they outlive the transport while the loop still runs.
struct AgentTransport::Link {
  int input = -1;
  int wake = -1;  // an eventfd that ends the read loop
  // Runs when both the transport and the read loop have let go. Closing earlier could let the
  // system give the same number to another file while poll still uses it.
  ~Link() {
    if (input >= 0) ::close(input);
    if (wake >= 0) ::close(wake);
  }
};

// One request or stream in flight. Its waiter is signalled exactly once, and only after the last
// onResponse call has returned; nothing reaches onResponse after a terminal answer or a cancel.
class AgentTransport::Pending {
 public:
  Pending(std::function<void(const AgentResponse&)> onResponse, std::function<bool(const AgentResponse&)> isTerminal)
      : onResponse_(std::move(onResponse)), isTerminal_(std::move(isTerminal)) {}

  // True when the answer ended the request.
  bool deliver(const AgentResponse& response) {
    std::lock_guard lock(lock_);
    lastActivity_ = Clock::now();
    if (active_) {
      ++callbackDepth_;
      onResponse_(response);
      if (isTerminal_(response)) {
        active_ = false;
        wakeRequested_ = true;
        if (--callbackDepth_ == 0) {
          wakeRequested_ = false;
          semaphore.signal();
        }
        return true;
      }
      --callbackDepth_;
    }
    // Reached with a wake still owed when the callback cancelled this request: cancel saw a depth
    // of 1 and left the signal to be sent here, after the callback.
    if (callbackDepth_ == 0 && wakeRequested_) {
      wakeRequested_ = false;
      semaphore.signal();
    }
    return false;
  }

  // Ends the request, handing `last` to the callback first when given. On a request that has
  // already ended, `last` is dropped, so a timeout racing with the final answer adds no second
  // ending.
  void cancel(const std::optional<AgentResponse>& last) {
    std::lock_guard lock(lock_);
    if (active_) {
      active_ = false;
      if (last) {
        ++callbackDepth_;
        onResponse_(*last);
        --callbackDepth_;
      }
      wakeRequested_ = true;
      if (callbackDepth_ == 0) {
        wakeRequested_ = false;
        semaphore.signal();
      }
    } else if (callbackDepth_ == 0 && wakeRequested_) {
      wakeRequested_ = false;
      semaphore.signal();
    }
  }

  Clock::time_point lastActivity() {
    std::lock_guard lock(lock_);
    return lastActivity_;
  }

  Semaphore semaphore;

 private:
  std::function<void(const AgentResponse&)> onResponse_;
  std::function<bool(const AgentResponse&)> isTerminal_;
  std::recursive_mutex lock_;
  bool active_ = true;
  int callbackDepth_ = 0;
  bool wakeRequested_ = false;
  // Stays at the clock's epoch until the first answer; stream therefore takes the later of this
  // and the time of writing.
  Clock::time_point lastActivity_{};
};

std::vector<std::string> AgentTransport::sshArguments(const std::string& host, const std::string& remoteAgentPath) {
  SSHClient::checkHost(host);
  std::vector<std::string> arguments = SSHClient::sharedOptions();
  // The "--" stops ssh from reading the agent's path or "--agent" as options of its own.
  arguments.insert(arguments.end(), {host, "--", remoteAgentPath, "--agent"});
  return arguments;
}

std::vector<std::string> AgentTransport::sshProbeArguments(const std::string& host) {
  SSHClient::checkHost(host);
  std::vector<std::string> arguments = SSHClient::sharedOptions();
  // BatchMode makes ssh fail instead of asking for a password, and the remote command "true" does
  // nothing but succeed, so the exit status tells whether the login worked.
  arguments.insert(arguments.end(), {"-o", "BatchMode=yes", host, "true"});
  return arguments;
}

std::shared_ptr<AgentTransport> AgentTransport::launch(const std::string& sshHost, const std::string& remoteAgentPath,
                                                       const std::string& sshExecutable) {
  // Built before the pipes, so that an invalid host throws while there is nothing to close.
  std::vector<std::string> arguments = sshArguments(sshHost, remoteAgentPath);
  // The child reads toChild[0] and writes fromChild[1]. This side closes its copies of both after
  // the spawn; with a write end left open here, the read loop would never see end of file.
  int toChild[2], fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0) throw LaunchError(systemErrorText(errno));
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    int error = errno;
    ::close(toChild[0]);
    ::close(toChild[1]);
    throw LaunchError(systemErrorText(error));
  }
  std::shared_ptr<ChildProcess> process;
  try {
    process = ChildProcess::spawn(sshExecutable, arguments, toChild[0], fromChild[1]);
  } catch (const ChildProcess::LaunchError& error) {
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
    throw LaunchError(error.what());
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  return make(fromChild[0], toChild[1], std::move(process));
}

std::shared_ptr<AgentTransport> AgentTransport::make(int input, int output, std::shared_ptr<ChildProcess> process,
                                                     int64_t maxBodyBytes) {
  // A deep pipe lets the agent write its next answers while this side still decodes the last
  // ones; with the default 64 KiB the two take turns on an index stream. Not a pipe: nothing to do.
  ::fcntl(input, F_SETPIPE_SZ, kInputPipeBytes);
  auto link = std::make_shared<Link>();
  link->input = input;
  link->wake = ::eventfd(0, EFD_CLOEXEC);
  std::shared_ptr<AgentTransport> transport(new AgentTransport(output, std::move(process), link, maxBodyBytes));
  // Has to follow the construction: weak_from_this yields nothing until a shared_ptr owns the
  // object.
  transport->startReading();
  return transport;
}

AgentTransport::AgentTransport(int output, std::shared_ptr<ChildProcess> process, std::shared_ptr<Link> link,
                               int64_t maxBodyBytes)
    : output_(output),
      maxBodyBytes_(maxBodyBytes),
      process_(std::move(process)),
      link_(std::move(link)),
      queue_(queueLabel(".agent.read")) {
  // With the signal ignored, a write to an ssh that has gone returns EPIPE and becomes an error
  // answer instead of ending the whole application.
  SignalGuard::ignoreSIGPIPE();
}

AgentTransport::~AgentTransport() { close(); }

void AgentTransport::startReading() {
  std::weak_ptr<AgentTransport> weak = weak_from_this();
  // The loop holds the link but only a weak reference to the transport, taking a strong one just
  // while it handles a chunk. A strong capture would keep the transport alive for as long as the
  // loop waits in poll.
  queue_.async([weak, link = link_] {
    Bytes buffer(256 << 10);
    for (;;) {
      pollfd fds[2] = {{link->input, POLLIN, 0}, {link->wake, POLLIN, 0}};
      // Without an eventfd only the input is polled, and fds[1].revents keeps its initial zero.
      int ready = ::poll(fds, link->wake >= 0 ? 2 : 1, -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // Tested before the input, so answers still in the pipe are dropped once the transport has
      // closed.
      if (fds[1].revents) return;  // closed by the owner
      ssize_t n = ::read(link->input, buffer.data(), buffer.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;  // end of file: the child or the connection ended
      auto self = weak.lock();
      if (!self) return;
      self->ingest(std::span(buffer.data(), size_t(n)));
      // A protocol error ends the whole link, and with it every request in flight, not just the
      // one being answered.
      if (self->decoder_.protocolError()) {
        self->close();
        return;
      }
    }
    if (auto self = weak.lock()) self->close();
  });
}

void AgentTransport::ingest(std::span<const uint8_t> data) {
  for (const Bytes& body : decoder_.feed(data)) {
    std::optional<ResponseEnvelope> envelope;
    try {
      envelope = AgentJSON::decodeResponseEnvelope(body);
    } catch (const AgentDecodingError&) {
      // A body that does not decode yields no id to match, so it is skipped and the frames after
      // it are still handled.
      continue;
    }
    std::shared_ptr<Pending> pending;
    {
      std::lock_guard lock(lock_);
      auto it = pending_.find(envelope->id);
      if (it != pending_.end()) pending = it->second;
    }
    // The id is no longer registered, as with an answer that comes after its caller timed out.
    if (!pending) continue;
    // Called after lock_ is released: lock_ is not recursive, and the callback may send another
    // request or close the transport.
    if (pending->deliver(envelope->response)) removeIfSame(envelope->id, pending);
  }
}

int64_t AgentTransport::takeID() {
  std::lock_guard lock(lock_);
  return nextID_++;
}

// Both the read loop and the waiting caller may remove the same entry; whoever comes second finds
// nothing and does no harm.
void AgentTransport::removeIfSame(int64_t id, const std::shared_ptr<Pending>& pending) {
  std::lock_guard lock(lock_);
  auto it = pending_.find(id);
  if (it != pending_.end() && it->second == pending) pending_.erase(it);
}

// Works on the text alone. An encoding error from writeFrame does not match, rightly so, since
// nothing was sent in that case.
bool AgentTransport::isLinkFailure(const std::string& message) {
  return message == kConnectionClosed || message == kTimedOut || message.starts_with(kWriteFailedPrefix);
}

bool AgentTransport::isClosed() {
  std::lock_guard lock(lock_);
  return closed_;
}

std::optional<std::string> AgentTransport::writeFrame(const RequestEnvelope& envelope) {
  std::string frame;
  try {
    frame = Frame::encodeChecked(envelope, maxBodyBytes_);
  } catch (const Frame::EncodeError& error) {
    return std::string(error.what());
  }
  // Held for the whole write so that frames of two threads cannot mix. close releases output_
  // under the same lock after setting closed_, so a descriptor that passes the check below stays
  // open until the write is done. Where both locks are needed, writeLock_ comes first.
  std::lock_guard writeLock(writeLock_);
  {
    std::lock_guard lock(lock_);
    if (closed_) return std::string(kConnectionClosed);
  }
  if (int error = writeAll(output_, frame.data(), frame.size())) {
    return kWriteFailedPrefix + systemErrorText(error);
  }
  return std::nullopt;
}

AgentResponse AgentTransport::request(const AgentRequest& request, double timeout) {
  HostWait::willWait("AgentTransport::request: an answer of the agent");
  const int64_t id = takeID();
  struct ResultBox {
    std::mutex mutex;
    std::optional<AgentResponse> value;
  };
  auto box = std::make_shared<ResultBox>();
  auto pending = std::make_shared<Pending>(
      [weakBox = std::weak_ptr<ResultBox>(box)](const AgentResponse& response) {
        if (auto box = weakBox.lock()) {
          std::lock_guard lock(box->mutex);
          box->value = response;
        }
      },
      [](const AgentResponse&) { return true; });
  {
    // Registered before the frame is written, because the answer can arrive before writeFrame
    // returns. Testing closed_ and inserting under one lock means that close either is seen here
    // or finds the entry in the table.
    std::lock_guard lock(lock_);
    if (closed_) return AgentResponse::error(kConnectionClosed);
    pending_[id] = pending;
  }
  if (auto failure = writeFrame(RequestEnvelope{id, request})) {
    removeIfSame(id, pending);
    pending->cancel(std::nullopt);
    return AgentResponse::error(*failure);
  }
  bool answered = pending->semaphore.waitUntil(deadlineAfter(Clock::now(), timeout));
  removeIfSame(id, pending);
  // An answer can still slip in between the timeout and this cancel. The cancel waits for a
  // delivery under way, and the box is read afterwards, so such an answer is returned rather than
  // "timeout".
  if (!answered) pending->cancel(std::nullopt);
  std::lock_guard lock(box->mutex);
  if (box->value) return *box->value;
  return AgentResponse::error(kTimedOut);
}

void AgentTransport::stream(const AgentRequest& request, double timeout,
                            const std::function<void(const AgentResponse&)>& onResponse) {
  HostWait::willWait("AgentTransport::stream: the answers of the agent");
  const int64_t id = takeID();
  // A series ends with an index progress marked done, an error or the end of a search; other
  // answers leave it open.
  auto pending = std::make_shared<Pending>(onResponse, [](const AgentResponse& response) {
    if (auto* progress = response.as<AgentResponse::IndexProgress>()) return progress->done;
    return response.as<AgentResponse::Error>() != nullptr || response.as<AgentResponse::SearchDone>() != nullptr;
  });
  {
    std::unique_lock lock(lock_);
    if (closed_) {
      // Unlocked first because cancel runs onResponse on this thread, and it may call into the
      // transport.
      lock.unlock();
      pending->cancel(AgentResponse::error(kConnectionClosed));
      return;
    }
    pending_[id] = pending;
  }
  if (auto failure = writeFrame(RequestEnvelope{id, request})) {
    removeIfSame(id, pending);
    pending->cancel(AgentResponse::error(*failure));
    return;
  }
  const Clock::time_point written = Clock::now();
  Clock::time_point deadline = deadlineAfter(written, timeout);
  for (;;) {
    if (pending->semaphore.waitUntil(deadline)) return;
    // Silence is what times a stream out: an answer since the deadline was set moves it on.
    Clock::time_point last = std::max(written, pending->lastActivity());
    Clock::time_point next = deadlineAfter(last, timeout);
    // With a limit of 120 s and the last answer at 100 s, the wait that ends at 120 s is extended
    // to 220 s. If nothing more comes, the next round computes 220 s again, which has passed, and
    // the stream ends.
    if (next <= Clock::now()) break;
    deadline = next;
  }
  removeIfSame(id, pending);
  // After this returns no answer can reach onResponse, so the callback may refer to the caller's
  // local variables.
  pending->cancel(AgentResponse::error(kTimedOut));
}

void AgentTransport::close() {
  {
    std::lock_guard lock(lock_);
    if (closed_) return;
    closed_ = true;
  }
  // Comes before writeLock_ is taken: a writer stuck on a full pipe holds that lock, and ending
  // the child that should read the pipe makes its write fail and lets it go.
  if (process_ && process_->isRunning()) process_->terminate();
  {
    std::lock_guard writeLock(writeLock_);
    if (output_ >= 0) ::close(output_);
    output_ = -1;
  }
  if (link_->wake >= 0) {
    // The loop never reads the eventfd, so it stays readable and the wake-up is noticed even if
    // the loop is busy with a chunk now.
    uint64_t one = 1;
    ssize_t ignored = ::write(link_->wake, &one, sizeof one);
    (void)ignored;
  }
  std::map<int64_t, std::shared_ptr<Pending>> taken;
  {
    std::lock_guard lock(lock_);
    // The table is emptied under the lock but cancelled outside it, since each cancel may run a
    // callback that uses the transport. No entry can be added afterwards, because closed_ is
    // already set.
    taken.swap(pending_);
  }
  for (auto& [id, pending] : taken) pending->cancel(AgentResponse::error(kConnectionClosed));
}

}  // namespace quarn
