#include "ui/App/MainQueueQtBridge.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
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
