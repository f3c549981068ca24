#include "ui/App/MainQueueQtBridge.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/Dispatch.h"

namespace quarn::MainQueueQtBridge {

namespace {

constexpr std::chrono::milliseconds kSlice{8};

class Bridge final : public QObject {
 public:
  Bridge() {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { drainNow(); });
  }

  // Any thread. At most one drain is waiting in the event queue at a time.
  void wake() {
    if (drainPosted_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this, [this] { drainNow(); }, Qt::QueuedConnection);
  }

 private:
  void drainNow() {
    drainPosted_.store(false);
    // A slice at a time: what a stream queues faster than it is run waits behind the input that
    // came meanwhile, rather than holding the window until the stream ends.
    if (MainQueue::drainFor(kSlice)) wake();
    if (auto next = MainQueue::timeUntilNextDeadline()) {
      auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(*next).count();
      timer_.start(int(std::min<long long>(milliseconds, INT32_MAX)));
    } else {
      timer_.stop();
    }
  }

  QTimer timer_;
  std::atomic<bool> drainPosted_{false};
};

// The waker runs on any thread, possibly while the application is being destroyed; the bridge is
// reached only under this lock, and is unlinked before it goes.
struct Link {
  std::mutex mutex;
  Bridge* bridge = nullptr;
};

Link& link() {
  static Link* instance = new Link;
  return *instance;
}

}  // namespace

void install() {
  auto* application = QCoreApplication::instance();
  {
    std::lock_guard lock(link().mutex);
    if (link().bridge || !application) return;
    link().bridge = new Bridge;
    link().bridge->setParent(application);
  }
  MainQueue::adoptCurrentThread();
  MainQueue::setWaker([] {
    std::lock_guard lock(link().mutex);
    if (link().bridge) link().bridge->wake();
  });
  QObject::connect(application, &QObject::destroyed, [] {
    MainQueue::setWaker(nullptr);
    std::lock_guard lock(link().mutex);
    link().bridge = nullptr;
  });
  // Whatever was queued before the bridge existed.
  std::lock_guard lock(link().mutex);
  link().bridge->wake();
}

bool isInstalled() {
  std::lock_guard lock(link().mutex);
  return link().bridge != nullptr;
}

}  // namespace quarn::MainQueueQtBridge
