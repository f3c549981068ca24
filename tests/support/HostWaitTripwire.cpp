/*
 * Turns a reported wait into a non-fatal failure of the running test, naming its road.
 */
#include "support/HostWaitTripwire.h"

#include <gtest/gtest.h>

#include "platform/HostWait.h"

namespace quarn::test {

void armHostWaitTripwire() {
  HostWait::arm([](const std::string& road) { ADD_FAILURE() << "waited for a host on the interface thread: " << road; });
}

}  // namespace quarn::test
