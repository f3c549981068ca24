#pragma once
// SIGTERM, SIGINT and SIGHUP as a call on the main thread. Their handler only writes into a pipe
// whose other end the event loop watches, so the program ends through its own flow (running saves
// finish, journals are written) instead of wherever the signal happened to strike.
#include <QObject>
#include <QPointer>
#include <csignal>
#include <functional>

class QSocketNotifier;

namespace quarn {

class TerminationSignals : public QObject {
 public:
  static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

  // Catches the signals from now on; one that arrives before deliverTo() waits for it. One object
  // at a time.
  TerminationSignals();
  // Puts the signals' default actions back.
  ~TerminationSignals() override;
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // From the event loop's next turn on, each signal caught calls `onSignal`.
  void deliverTo(std::function<void()> onSignal);

 private:
  int pipe_[2] = {-1, -1};
  QPointer<QSocketNotifier> notifier_;
  std::function<void()> onSignal_;
};

}  // namespace quarn
