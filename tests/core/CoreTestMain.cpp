// The core tests' program. Nothing here draws, but the main queue's tasks are the interface
// thread's work in the program: a task that waits for a host fails the test that ran it.
#include <gtest/gtest.h>

#include "support/HostWaitTripwire.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  quarn::test::armHostWaitTripwire();
  return RUN_ALL_TESTS();
}
