#pragma once
// The interface thread never waits for a host: a page of a remote file, an answer of the agent or
// an ssh run can take seconds, or minutes on a slow link, and a window that waits for one freezes.
// Every place where a thread is about to wait for a host says so here (willWait), and a test
// build arms a tripwire that fails the test whose interface thread got there, naming the door.
// Where the interface thread draws rows whose bytes may be on a host, it reads WithoutWaiting:
// what is held is read, and what is not reads as nothing and is asked for as the views ask for
// the rows they show.
#include <functional>
#include <string>
#include <string_view>

namespace quarn::HostWait {

// The thread that draws (the application's, a widget test's). Without one, the main queue's thread
// counts while it runs one of the queue's tasks.
void setInterfaceThread();
bool onInterfaceThread();

// While one lives on this thread, reads of a host's bytes never wait.
class WithoutWaiting {
 public:
  WithoutWaiting();
  ~WithoutWaiting();
  WithoutWaiting(const WithoutWaiting&) = delete;
  WithoutWaiting& operator=(const WithoutWaiting&) = delete;
};
bool mayWait();

// This thread is about to wait for a host, at the door named. On the interface thread, with the
// tripwire armed, the tripwire hears of it (and the wait goes on).
void willWait(std::string_view door);

// Arms the tripwire: `onTrip` hears the door and the stack that reached it, on the thread that
// tripped it. Empty disarms.
void arm(std::function<void(const std::string& road)> onTrip);
// The program under a test: with QUARN_TEST_HOST_WAIT_LOG set to a path, each trip appends its
// road to that file (and says it on standard error).
void armFromEnvironment();
inline constexpr const char* kLogVariable = "QUARN_TEST_HOST_WAIT_LOG";

}  // namespace quarn::HostWait
