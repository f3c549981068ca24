/*
 * Tells an armed tripwire when the interface thread is about to wait for a host. A caller passes
 * its door to willWait, which checks the calling thread with onInterfaceThread and hands the
 * callback the door and the stack. The callback is shared by all threads under tripLock, while the
 * count behind mayWait belongs to each thread and has no effect on willWait.
 */
#include "platform/HostWait.h"

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Dispatch.h"
#include "platform/WriteAll.h"

namespace quarn::HostWait {

namespace {

std::atomic<bool> hasInterfaceThread{false};
std::atomic<std::thread::id> interfaceThread{};
// A count, not a flag, so that nested WithoutWaiting objects keep it raised until the outermost
// one ends.
thread_local int withoutWaiting = 0;

std::mutex tripLock;
std::shared_ptr<const std::function<void(const std::string&)>>& tripwire() {
  static auto* instance = new std::shared_ptr<const std::function<void(const std::string&)>>;
  return *instance;
}

// The frames that reached the door, one a line (addresses where the symbols are not exported).
std::string stack() {
  void* frames[48];
  const int count = ::backtrace(frames, 48);
  std::string text;
  if (char** names = ::backtrace_symbols(frames, count)) {
    // The first two are this function and willWait.
    for (int i = 2; i < count; ++i) {
      text += "  ";
      text += names[i];
      text += '\n';
    }
    // The names live inside this one block, so they are not freed singly.
    std::free(names);
  }
  return text;
}

}  // namespace

void setInterfaceThread() {
  interfaceThread.store(std::this_thread::get_id());
  // Set after the id, so a thread that sees the flag also sees the id.
  hasInterfaceThread.store(true);
}

bool onInterfaceThread() {
  if (hasInterfaceThread.load()) return interfaceThread.load() == std::this_thread::get_id();
  return MainQueue::isMainThread() && MainQueue::isRunningTask();
}

WithoutWaiting::WithoutWaiting() { ++withoutWaiting; }
WithoutWaiting::~WithoutWaiting() { --withoutWaiting; }
bool mayWait() { return withoutWaiting == 0; }

void willWait(std::string_view door) {
  std::shared_ptr<const std::function<void(const std::string&)>> onTrip;
  {
    // Only the pointer is copied under the lock. The callback then runs unlocked, may itself call
    // arm, and stays alive if another thread replaces it meanwhile.
    std::lock_guard lock(tripLock);
    onTrip = tripwire();
  }
  if (!onTrip || !onInterfaceThread()) return;
  (*onTrip)(std::string(door) + "\n" + stack());
}

void arm(std::function<void(const std::string& road)> onTrip) {
  std::lock_guard lock(tripLock);
  tripwire() = onTrip ? std::make_shared<const std::function<void(const std::string&)>>(std::move(onTrip)) : nullptr;
}

void armFromEnvironment() {
  const char* path = std::getenv(kLogVariable);
  if (!path || !*path) return;
  arm([path = std::string(path)](const std::string& road) {
    const std::string line = "waited for a host on the interface thread: " + road + "\n";
    writeAll(STDERR_FILENO, line.data(), line.size());
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    writeAll(fd, line.data(), line.size());
    ::close(fd);
  });
}

}  // namespace quarn::HostWait
