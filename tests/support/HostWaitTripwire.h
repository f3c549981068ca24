#pragma once
// The tripwire of the test programs: a wait for a host on the interface thread fails the test that
// made it, naming the door and the stack that reached it (platform/HostWait.h). Widget tests call
// this with the thread that draws; core tests have no such thread, and there the main queue's
// tasks count.
namespace quarn::test {

void armHostWaitTripwire();

}  // namespace quarn::test
