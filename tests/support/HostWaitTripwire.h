#pragma once
// The tripwire of the test programs: a wait for a host on the interface thread fails the test that
// made it, naming the door and the stack that reached it (platform/HostWait.h). Widget tests call
// this with the thread that draws; core tests have no such thread, and there the main queue's
// tasks count.
#include <optional>
#include <thread>
#include <utility>

namespace quarn::test {

void armHostWaitTripwire();

// What a test itself asks of a host (connecting, opening a file, reading a document's bytes to
// check them) runs on a thread of its own, as the program's sessions run it: only the program's
// own roads to a host are the tripwire's business.
template <class Work>
auto offTheInterfaceThread(Work work) {
  std::optional<decltype(work())> result;
  std::thread([&] { result.emplace(work()); }).join();
  return std::move(*result);
}

}  // namespace quarn::test
