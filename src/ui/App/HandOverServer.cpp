#include "ui/App/HandOverServer.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSocketNotifier>
#include <algorithm>
#include <iterator>

#include "ui/App/MainWindowController.h"
#include "ui/App/WindowLayout.h"
#include "ui/Chrome/BannerView.h"

namespace quarn {

void showSeparateProcess(MainWindowController& window, const std::string& message) {
  QPointer<MainWindowController> shown(&window);
  // A gzip file's progress keeps its banner while it decompresses; the warning follows it.
  window.layout().showBannerWhenFree(message, std::nullopt, BannerButton{"Dismiss", [shown] {
                      if (shown) shown->layout().hideBanner();
                    }});
}

struct HandOverServer::Pending {
  explicit Pending(int descriptor) : connection(descriptor) { age.start(); }
  SingleInstance::Connection connection;
  std::unique_ptr<QSocketNotifier> notifier;
  // Once the request is complete.
  std::optional<std::vector<std::filesystem::path>> files;
  QElapsedTimer age;
};

HandOverServer::HandOverServer(SingleInstance::Listener listener, Open open)
    : listener_(std::move(listener)), open_(std::move(open)) {
  accepting_ = new QSocketNotifier(listener_.descriptor(), QSocketNotifier::Read, this);
  connect(accepting_, &QSocketNotifier::activated, this, [this] { acceptWaiting(); });
  again_.setInterval(200);
  connect(&again_, &QTimer::timeout, this, [this] { offerWaiting(); });
}

HandOverServer::~HandOverServer() {
  delete accepting_;
  listener_.close();
  pending_.clear();
}

void HandOverServer::acceptWaiting() {
  for (int fd = listener_.accept(); fd >= 0; fd = listener_.accept()) {
    if (int(pending_.size()) >= kMaxPending) {
      // The oldest connection still without a whole request makes room: a later start sends its
      // request as it connects, so idle connections, however many, never keep one out.
      auto idle = std::find_if(pending_.begin(), pending_.end(),
                               [](const std::unique_ptr<Pending>& pending) { return !pending->files; });
      if (idle == pending_.end()) {
        // Every slot holds a request the application cannot take yet; its sender runs on its own.
        SingleInstance::Connection dropped(fd);
        continue;
      }
      pending_.erase(idle);
    }
    auto pending = std::make_unique<Pending>(fd);
    Pending* raw = pending.get();
    raw->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(raw->notifier.get(), &QSocketNotifier::activated, this, [this, raw] { read(*raw); });
    pending_.push_back(std::move(pending));
    read(*raw);
  }
  if (!pending_.empty() && !again_.isActive()) again_.start();
}

void HandOverServer::read(Pending& pending) {
  if (pending.files) return;
  switch (pending.connection.read()) {
    case SingleInstance::Connection::State::reading: return;
    case SingleInstance::Connection::State::complete:
      pending.files = SingleInstance::decodeRequest(pending.connection.bytes());
      pending.notifier->setEnabled(false);
      if (pending.files) break;
      [[fallthrough]];
    case SingleInstance::Connection::State::failed: pending.age.invalidate(); break;
  }
  // Not from inside the notifier's own signal, which the offer may delete.
  QMetaObject::invokeMethod(
      this, [this] { offerWaiting(); }, Qt::QueuedConnection);
}

void HandOverServer::offerWaiting() {
  // Opening may run an event loop (a question), in which more requests arrive.
  if (offering_) return;
  offering_ = true;
  std::erase_if(pending_, [](const std::unique_ptr<Pending>& pending) {
    return !pending->age.isValid() || (!pending->files && pending->age.elapsed() > kReadPatienceMs);
  });
  std::vector<std::unique_ptr<Pending>> complete;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if ((*it)->files) {
      complete.push_back(std::move(*it));
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = complete.begin(); it != complete.end(); ++it) {
    // A start that stopped waiting runs on its own with its files: opening them here too would put
    // one file in two processes.
    if (!(*it)->connection.senderWaits()) {
      it->reset();
      continue;
    }
    if (!open_(*(*it)->files)) {
      // Not now: this one and those after it wait, in order.
      pending_.insert(pending_.end(), std::make_move_iterator(it), std::make_move_iterator(complete.end()));
      break;
    }
    (*it)->connection.accept();
    it->reset();
  }
  offering_ = false;
  if (pending_.empty()) {
    again_.stop();
  } else if (!again_.isActive()) {
    again_.start();
  }
}

}  // namespace quarn
