#include "Remote/SSHByteProvider.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "Encoding/Base64.h"
#include "platform/ChildProcess.h"
#include "platform/Dispatch.h"
#include "platform/HostWait.h"

namespace quarn {

namespace {

using Clock = std::chrono::steady_clock;

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads the descriptor to its end; false when the deadline passes or the output grows too large.
bool readToEnd(int fd, Clock::time_point deadline, Bytes& output) {
  uint8_t chunk[64 * 1024];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, int(std::min<int64_t>(left, 60'000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (ready == 0) continue;
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (output.size() + size_t(got) > SSHByteProvider::kMaxOutputBytes) return false;
    output.insert(output.end(), chunk, chunk + got);
  }
}

bool isBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

// MARK: Runs of one host

// The page runs of one host: they share the host's ssh connection, on which sshd opens a limited
// number of sessions, so at most kRunsAtOnce run at a time. A run someone waits for (a read of the
// count, a save, a copy) goes before the warms of the views, the newest warm first; warms take at
// most kWarmsAtOnce of the runs, so a read never waits for a slot behind them, and one of them
// runs even while reads keep coming, so the rows shown arrive during a long count. A warm whose
// page the views no longer show is dropped unrun when its turn comes. The runs have threads of
// their own, started as runs are asked for and ended once none is left: a wait for a run, on
// whatever thread, never needs a free worker of the global pool (nor does the run's own wait for
// its child, whose reaper has a thread too).
class SSHSessionSlots {
 public:
  using Run = std::function<void()>;

  static std::shared_ptr<SSHSessionSlots> of(const std::string& host) {
    static std::mutex registryLock;
    static std::map<std::string, std::weak_ptr<SSHSessionSlots>> registry;
    std::lock_guard lock(registryLock);
    std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<SSHSessionSlots>& entry = registry[host];
    std::shared_ptr<SSHSessionSlots> slots = entry.lock();
    if (!slots) entry = slots = std::make_shared<SSHSessionSlots>();
    return slots;
  }

  // Runs it once a slot is free, after the runs someone waits for asked for before it.
  void async(const Run& run) {
    try {
      threads_.async(run);
    } catch (const std::system_error&) {
      // No thread to be had now, and none running: this one runs it.
      run();
    }
  }

  // A warm: see RemotePageCache::warm.
  void later(Run run, std::function<bool()> wanted, Run dropped) {
    try {
      threads_.later(std::move(run), std::move(wanted), std::move(dropped));
    } catch (const std::system_error&) {
      // No thread to be had now, and none running: the views ask again when they draw next.
      if (dropped) dropped();
    }
  }

  // Runs them all, as slots allow, and returns once every one has ended.
  void runAll(std::vector<Run> runs) {
    struct Waiting {
      std::mutex lock;
      std::condition_variable ended;
      size_t left = 0;
    };
    auto waiting = std::make_shared<Waiting>();
    waiting->left = runs.size();
    for (Run& run : runs) {
      async([waiting, run = std::move(run)] {
        run();
        std::lock_guard lock(waiting->lock);
        if (--waiting->left == 0) waiting->ended.notify_all();
      });
    }
    std::unique_lock lock(waiting->lock);
    waiting->ended.wait(lock, [&] { return waiting->left == 0; });
  }

 private:
  // A slot's thread stays a moment for the next run: a view's pages are asked for in bursts.
  ThreadPool threads_{queueLabel(".ssh"), SSHByteProvider::kRunsAtOnce, std::chrono::seconds(2),
                      SSHByteProvider::kWarmsAtOnce, 1};
};

// MARK: The provider

namespace {

// A line of what the host's `stat` printed, as the identity an upload must find again: one line
// of printable text.
std::optional<std::string> identityLine(std::string_view line) {
  if (line.empty() || line.size() > 256) return std::nullopt;
  for (char c : line)
    if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F) return std::nullopt;
  return std::string(line);
}

}  // namespace

std::string SSHByteProvider::identityCommand(const std::string& path) {
  const std::string quoted = SSHClient::shellQuoted(path);
  // A link, or a path that is there but no regular file, is what an upload refuses: said as such,
  // not as the identity of the link itself.
  return "if [ -L " + quoted + " ] || { [ -e " + quoted + " ] && [ ! -f " + quoted + " ]; }; then echo '" +
         RemoteFileIdentity::kNotRegularFile + "'; else case \"$(uname -s)\" in Darwin) stat -f '%i:%z:%Fm' " +
         quoted + " ;; Linux) stat -c '%i:%s:%y' -- " + quoted + " ;; esac 2>/dev/null; fi";
}

namespace {

// The identity line of the file open on descriptor 3, as identityCommand prints a path's: Linux's
// stat, else the BSD one. Through the descriptor, it is the file read, wherever its path points now.
constexpr const char* kOpenedFileIdentity =
    "stat -L -c '%i:%s:%y' /dev/fd/3 2>/dev/null || stat -L -f '%i:%z:%Fm' /dev/fd/3 2>/dev/null";

// Opens the path once, on descriptor 3, for all that follows.
std::string openOnce(const std::string& path) { return "exec 3<" + SSHClient::shellQuoted(path); }

}  // namespace

std::string SSHByteProvider::pageCommand(const std::string& path, int64_t pageSize, int64_t index, bool checked) {
  const std::string block =
      " bs=" + std::to_string(pageSize) + " skip=" + std::to_string(index) + " count=1 2>/dev/null | base64";
  if (!checked) return "dd if=" + SSHClient::shellQuoted(path) + block;
  // The page and the identity of the file it came from, both through the one descriptor: whatever
  // another program does at the path meanwhile, the identity is that of the bytes read, and any
  // change to them before the identity is taken shows in it. A path that opens no file any more
  // prints an empty identity. The descriptor is the group's redirection, which every login shell
  // takes alike and none ends on when it fails (a failed `exec 3<` ends a POSIX shell, and zsh's
  // `command` runs no built-in).
  return "{ dd <&3" + block + "; echo \"identity:$(" + kOpenedFileIdentity + ")\"; } 3<" +
         SSHClient::shellQuoted(path) + " || echo identity:";
}

std::string SSHByteProvider::openCommand(const std::string& path) {
  // The identity first, of the file opened: a change between the two makes the identity older
  // than the size, never newer, so a save can only be refused by it, never let through.
  return openOnce(path) + " && { " + kOpenedFileIdentity + "; wc -c <&3; }";
}

std::optional<std::string> SSHByteProvider::identityOnHostNow() const {
  HostWait::willWait("SSHByteProvider: the identity of the host's file");
  std::optional<Bytes> output;
  try {
    // The closing echo makes a missing file an answer (an empty line), not a failed command.
    output = run_(SSHClient::commandArguments(host, identityCommand(path) + "; echo"));
  } catch (const SSHClient::InvalidHost&) {
    return std::nullopt;
  }
  if (!output) return std::nullopt;
  std::string_view text(reinterpret_cast<const char*>(output->data()), output->size());
  return identityLine(text.substr(0, text.find('\n'))).value_or("");
}

std::shared_ptr<SSHByteProvider> SSHByteProvider::make(std::string host, std::string path, int64_t pageSize,
                                                       size_t maxPages, Run run, Retries retries) {
  if (!run) run = runner(SSHClient::kExecutable);
  std::vector<std::string> arguments;
  try {
    arguments = SSHClient::commandArguments(host, openCommand(path));
  } catch (const SSHClient::InvalidHost&) {
    return nullptr;
  }
  std::optional<Bytes> output = run(arguments);
  if (!output) return nullptr;
  // The size is the last line; the identity, when the host printed one, the line before it.
  std::string_view text(reinterpret_cast<const char*>(output->data()), output->size());
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  const size_t lineFeed = text.rfind('\n');
  const std::string_view sizeLine = lineFeed == std::string_view::npos ? text : text.substr(lineFeed + 1);
  std::optional<int64_t> size = parseSize(Bytes(sizeLine.begin(), sizeLine.end()));
  if (!size) return nullptr;
  std::optional<std::string> identity;
  if (lineFeed != std::string_view::npos) {
    const std::string_view before = text.substr(0, lineFeed);
    const size_t start = before.rfind('\n');
    identity = identityLine(start == std::string_view::npos ? before : before.substr(start + 1));
  }
  return std::shared_ptr<SSHByteProvider>(new SSHByteProvider(std::move(host), std::move(path),
                                                              std::max<int64_t>(pageSize, 1), maxPages, std::move(run),
                                                              retries, *size, std::move(identity)));
}

SSHByteProvider::SSHByteProvider(std::string host, std::string path, int64_t pageSize, size_t maxPages, Run run,
                                 Retries retries, int64_t totalBytes, std::optional<std::string> identity)
    : host(std::move(host)),
      path(std::move(path)),
      pageSize(pageSize),
      maxPages(maxPages),
      totalBytes(totalBytes),
      identity(std::move(identity)),
      run_(std::move(run)),
      retries_(retries),
      slots_(SSHSessionSlots::of(this->host)),
      cache_(maxPages) {}

SSHByteProvider::~SSHByteProvider() = default;

Bytes SSHByteProvider::bytes(UByteRange in) {
  const uint64_t end = std::min(in.upper, uint64_t(totalBytes));
  if (end <= in.lower) return {};
  Bytes out(size_t(end - in.lower));
  if (!copy(int64_t(in.lower), int64_t(end), out.data())) return {};
  return out;
}

size_t SSHByteProvider::read(uint64_t offset, std::span<uint8_t> into) {
  if (offset >= uint64_t(totalBytes) || into.empty()) return 0;
  const int64_t end = int64_t(std::min<uint64_t>(uint64_t(totalBytes), offset + into.size()));
  if (!copy(int64_t(offset), end, into.data())) return 0;
  return size_t(end - int64_t(offset));
}

bool SSHByteProvider::copy(int64_t offset, int64_t end, uint8_t* into) {
  const int64_t first = offset / pageSize;
  const int64_t last = (end - 1) / pageSize;
  std::vector<int64_t> missing;
  for (int64_t index = first; index <= last; ++index)
    if (!cache_.contains(index)) missing.push_back(index);
  // Nothing more comes from a file that changed on the host: its pages not held read as nothing
  // at once, without waiting for a slot.
  if (!missing.empty() && isReplacedOnHost()) return false;
  if (!missing.empty() && !mayWaitFor(missing.front(), missing.back())) return false;

  // The pages not here are fetched side by side, as the host's slots allow, and kept in the order
  // of the range, so the read's last pages are the most recently used whatever order they arrived
  // in.
  std::vector<Page> fetched(missing.size());
  std::vector<SSHSessionSlots::Run> runs;
  runs.reserve(missing.size());
  for (size_t i = 0; i < missing.size(); ++i)
    runs.push_back([this, &fetched, &missing, i] { fetched[i] = fetch(missing[i]); });
  slots_->runAll(std::move(runs));

  auto arrived = missing.begin();
  for (int64_t index = first; index <= last; ++index) {
    Page page;
    if (arrived != missing.end() && *arrived == index) {
      const Page& got = fetched[size_t(arrived - missing.begin())];
      ++arrived;
      if (!got) return false;
      page = cache_.page(index, [&] { return got; });
    } else {
      // Here when the read began, though perhaps dropped since.
      page = cache_.page(index, [&]() -> Page { return mayWaitFor(index, index) ? fetchInSlot(index) : nullptr; });
    }
    const int64_t start = std::max(offset, index * pageSize);
    const int64_t within = start - index * pageSize;
    const int64_t stop = std::min(end, (index + 1) * pageSize);
    if (!page || int64_t(page->size()) < within + (stop - start)) return false;
    std::memcpy(into + (start - offset), page->data() + within, size_t(stop - start));
  }
  return true;
}

bool SSHByteProvider::mayWaitFor(int64_t first, int64_t last) {
  if (!HostWait::mayWait()) {
    // Drawn as loading meanwhile, as the views draw rows whose pages are not here.
    warm({first * pageSize, std::min(totalBytes, (last + 1) * pageSize)});
    return false;
  }
  HostWait::willWait("SSHByteProvider: a page of the host's file");
  return true;
}

SSHByteProvider::Page SSHByteProvider::fetchInSlot(int64_t index) const {
  Page page;
  slots_->runAll({[&] { page = fetch(index); }});
  return page;
}

SSHByteProvider::Page SSHByteProvider::fetch(int64_t index) const {
  for (int attempt = 0;; ++attempt) {
    if (isReplacedOnHost()) return nullptr;
    if (Page page = fetchOnce(index)) return page;
    if (attempt >= retries_.count || isReplacedOnHost()) return nullptr;
    std::this_thread::sleep_for(retries_.pause);
  }
}

namespace {

// The size in an identity line: between its first two colons.
std::optional<int64_t> sizeIn(std::string_view identity) {
  const size_t first = identity.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = identity.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view digits = identity.substr(first + 1, second - first - 1);
  return SSHByteProvider::parseSize(Bytes(digits.begin(), digits.end()));
}

}  // namespace

std::optional<std::string_view> SSHByteProvider::checkedPage(std::string_view output) const {
  constexpr std::string_view kIdentity = "identity:";
  while (output.ends_with('\n')) output.remove_suffix(1);
  const size_t lastStart = output.rfind('\n') == std::string_view::npos ? 0 : output.rfind('\n') + 1;
  const std::string_view last = output.substr(lastStart);
  // Not the run's own output: no page, and nothing known of the file.
  if (!last.starts_with(kIdentity)) return std::nullopt;
  const std::string_view read = last.substr(kIdentity.size());
  std::optional<std::string_view> readIdentity;
  if (!read.empty()) readIdentity = read;
  const HostFileChange change =
      hostFileChange(*identity, sizeIn(*identity).value_or(totalBytes), readIdentity, sizeIn(read));
  if (change != HostFileChange::none) {
    markChangedOnHost(change);
    return std::nullopt;
  }
  return output.substr(0, lastStart);
}

SSHByteProvider::Page SSHByteProvider::fetchOnce(int64_t index) const {
  const int64_t start = index * pageSize;
  if (start >= totalBytes) return std::make_shared<const Bytes>();
  const std::string command = pageCommand(path, pageSize, index, identity.has_value());
  const std::optional<Bytes> output = run_(SSHClient::commandArguments(host, command));
  if (!output) return nullptr;
  std::string_view text(reinterpret_cast<const char*>(output->data()), output->size());
  if (identity) {
    std::optional<std::string_view> page = checkedPage(text);
    if (!page) return nullptr;
    text = *page;
  }
  std::optional<Bytes> decoded = Base64::decodeIgnoringUnknown(text);
  // A log still being written grows between the size read at open and the read of its last page:
  // the page then holds the bytes asked for and more, which are taken up to the size read at
  // open. A page shorter than that (the file shrank) or longer than a page is no page.
  const int64_t wanted = std::min(totalBytes - start, pageSize);
  if (!decoded || int64_t(decoded->size()) < wanted || int64_t(decoded->size()) > pageSize) return nullptr;
  decoded->resize(size_t(wanted));
  return std::make_shared<const Bytes>(std::move(*decoded));
}

// MARK: Progressive bytes

std::vector<ByteRange> SSHByteProvider::pendingRanges(ByteRange in) {
  // Nothing more comes from a file replaced on the host: its pages not held read as nothing.
  if (isReplacedOnHost()) return {};
  return cache_.pendingRanges(in, totalBytes, pageSize);
}

void SSHByteProvider::warm(ByteRange range) {
  if (isReplacedOnHost()) return;
  // Straight to the host's slots, after the runs someone waits for: no worker of the pool waits
  // for them.
  cache_.warm(
      range, totalBytes, pageSize, maxPages, weak_from_this(),
      [this](int64_t index) { cache_.page(index, [&] { return fetch(index); }); },
      [slots = slots_](std::function<void()> fetch, std::function<bool()> wanted, std::function<void()> dropped) {
        slots->later(std::move(fetch), std::move(wanted), std::move(dropped));
      });
}

std::function<void()> SSHByteProvider::onReady() const { return cache_.onReady(); }

void SSHByteProvider::setOnReady(std::function<void()> callback) { cache_.setOnReady(std::move(callback)); }

// MARK: Commands

SSHByteProvider::Run SSHByteProvider::runner(std::string executable) {
  return [executable = std::move(executable)](const std::vector<std::string>& arguments) {
    return spawnSSH(arguments, executable);
  };
}

std::optional<int64_t> SSHByteProvider::parseSize(const Bytes& output) {
  size_t first = 0, last = output.size();
  while (first < last && isBlank(output[first])) ++first;
  while (last > first && isBlank(output[last - 1])) --last;
  if (first < last && output[first] == '+') ++first;
  if (first == last) return std::nullopt;
  int64_t size = 0;
  for (size_t i = first; i < last; ++i) {
    const uint8_t c = output[i];
    if (c < '0' || c > '9') return std::nullopt;
    if (size > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return std::nullopt;
    size = size * 10 + (c - '0');
  }
  return size;
}

std::optional<Bytes> SSHByteProvider::spawnSSH(const std::vector<std::string>& arguments, const std::string& executable,
                                               std::chrono::milliseconds limit) {
  HostWait::willWait("SSHByteProvider::spawnSSH: an ssh run");
  const Clock::time_point deadline = Clock::now() + limit;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  Descriptor output{ends[0]};
  Descriptor write{ends[1]};
  // The command never reads the program's own input, and its messages are not ours to show.
  Descriptor devNull{::open("/dev/null", O_RDWR | O_CLOEXEC)};
  if (devNull.fd < 0) return std::nullopt;

  std::shared_ptr<ChildProcess> child;
  try {
    child = ChildProcess::spawn(executable, arguments, devNull.fd, write.fd, devNull.fd);
  } catch (const ChildProcess::LaunchError&) {
    return std::nullopt;
  }
  ::close(std::exchange(write.fd, -1));

  Bytes bytes;
  if (!readToEnd(output.fd, deadline, bytes)) {
    child->terminate();
    return std::nullopt;
  }
  const std::optional<int> status = child->waitForExit(deadline);
  if (!status) {
    child->terminate();
    return std::nullopt;
  }
  if (child->exitStatus() != 0) return std::nullopt;
  return bytes;
}

}  // namespace quarn
