#pragma once
// The first application process's end of the hand-over (App/SingleInstance.h): accepts the
// connections of later starts in the same session and display, reads their requests as they
// arrive, without ever blocking the event loop, and has their files opened. A request the
// application cannot take now (its quit flow runs) waits and is offered again, unless its sender
// has stopped waiting and opened the files itself; a connection whose request is not finished
// within 2 seconds is dropped, and when too many wait, the oldest unfinished one makes room for a
// new one.
#include <QObject>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "App/SingleInstance.h"

class QSocketNotifier;

namespace quarn {

class MainWindowController;

// A start that could not hand its files over, or could not look for the running process at all,
// runs as a process of its own: its window says so (the message) in its banner, which the user
// dismisses.
void showSeparateProcess(MainWindowController& window, const std::string& message);

class HandOverServer : public QObject {
 public:
  // True when the files were taken; false keeps the request for later.
  using Open = std::function<bool(const std::vector<std::filesystem::path>& files)>;

  static constexpr int kMaxPending = 32;
  static constexpr int kReadPatienceMs = 2000;

  HandOverServer(SingleInstance::Listener listener, Open open);
  // Stops listening before it lets the waiting requests go: their senders start on their own.
  ~HandOverServer() override;

 private:
  struct Pending;
  void acceptWaiting();
  void read(Pending& pending);
  void offerWaiting();

  SingleInstance::Listener listener_;
  Open open_;
  QSocketNotifier* accepting_ = nullptr;
  std::vector<std::unique_ptr<Pending>> pending_;
  QTimer again_;
  bool offering_ = false;
};

}  // namespace quarn
