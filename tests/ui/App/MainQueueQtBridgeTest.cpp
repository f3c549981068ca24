#include "ui/App/MainQueueQtBridge.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <thread>

#include "platform/Dispatch.h"

using namespace quarn;
using namespace std::chrono_literals;

TEST(MainQueueQtBridgeTest, TasksFromOtherThreadsAndDelayedTasksRunInsideTheEventLoop) {
  MainQueueQtBridge::install();
  MainQueueQtBridge::install();  // a second call changes nothing
  ASSERT_TRUE(MainQueueQtBridge::isInstalled());

  QEventLoop loop;
  std::atomic<int> ran{0};
  bool asyncOnGUIThread = false, delayedOnGUIThread = false, cancelledRan = false;
  auto finishWhenBothRan = [&] {
    if (++ran == 2) loop.quit();
  };
  std::thread poster([&] {
    MainQueue::async([&] {
      asyncOnGUIThread =
          QThread::currentThread() == QCoreApplication::instance()->thread() && MainQueue::isMainThread();
      finishWhenBothRan();
    });
  });
  // Posted from the GUI thread before the loop runs, so only the bridge's timer can run it.
  MainQueue::asyncAfter(30ms, [&] {
    delayedOnGUIThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    finishWhenBothRan();
  });
  MainQueue::asyncAfter(10ms, [&] { cancelledRan = true; })->cancel();
  // Only a guard against hanging when the bridge is broken; nothing is timed.
  bool gaveUp = false;
  QTimer::singleShot(20000, &loop, [&] {
    gaveUp = true;
    loop.quit();
  });
  loop.exec();
  poster.join();
  EXPECT_FALSE(gaveUp);
  EXPECT_EQ(ran.load(), 2);
  EXPECT_TRUE(asyncOnGUIThread);
  EXPECT_TRUE(delayedOnGUIThread);
  EXPECT_FALSE(cancelledRan);
}

// A stream that queues its next task as each runs (as a reply read faster than it is shown does)
// leaves the event loop room: an event posted meanwhile runs long before the stream would end.
TEST(MainQueueQtBridgeTest, ATaskStreamThatKeepsComingLetsTheEventLoopRunBetweenSlices) {
  MainQueueQtBridge::install();
  constexpr int kStreamEnd = 3'000'000;
  int streamed = 0;
  int streamedWhenEventRan = -1;
  std::function<void()> next = [&] {
    if (streamedWhenEventRan >= 0 || ++streamed >= kStreamEnd) return;
    MainQueue::async(next);
  };
  QEventLoop loop;
  MainQueue::async(next);
  QTimer::singleShot(0, &loop, [&] {
    streamedWhenEventRan = streamed;
    loop.quit();
  });
  loop.exec();
  EXPECT_GT(streamedWhenEventRan, 0);
  EXPECT_LT(streamedWhenEventRan, kStreamEnd);
}
