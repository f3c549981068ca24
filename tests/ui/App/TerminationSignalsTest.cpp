#include "ui/App/TerminationSignals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <string>

using namespace quarn;

namespace {

// Each signal that would end the program becomes one call on the event loop; none ends the test.
TEST(TerminationSignalsTest, EachSignalBecomesACallOnTheEventLoop) {
  TerminationSignals caught;
  int calls = 0;
  // Caught before delivery begins: it waits for it.
  ::raise(SIGTERM);
  QCoreApplication::processEvents();
  caught.deliverTo([&calls] { ++calls; });
  for (int signal : TerminationSignals::kSignals) {
    SCOPED_TRACE(std::to_string(signal));
    const int before = calls;
    if (signal != SIGTERM) ::raise(signal);
    QElapsedTimer clock;
    clock.start();
    while (calls == before && clock.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(calls, before + 1);
  }
}

}  // namespace
