/*
 * Turns a signal into an event-loop callback through a non-blocking pipe. The handler writes one
 * byte, and a notifier on the read end later calls the function given to deliverTo().
 */
#include "ui/App/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace quarn {

namespace {

volatile sig_atomic_t signalPipe = -1;

void caught(int signal) {
  // The interrupted code may be about to read errno, which write() can change.
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  (void)!::write(signalPipe, &number, 1);
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals() {
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  // Set before the handlers are installed, so the first signal finds the pipe.
  signalPipe = pipe_[1];
  struct sigaction action {};
  action.sa_handler = caught;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  // The default actions return before the pipe closes, so no handler writes to a closed
  // descriptor.
  for (int signal : kSignals) ::sigaction(signal, &defaults, nullptr);
  signalPipe = -1;
  delete notifier_.data();
  for (int end : pipe_)
    if (end >= 0) ::close(end);
}

void TerminationSignals::deliverTo(std::function<void()> onSignal) {
  onSignal_ = std::move(onSignal);
  // A second call only replaces the function.
  if (pipe_[0] < 0 || notifier_) return;
  notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    unsigned char numbers[64];
    // The pipe is emptied first, so three signals waiting together give one call.
    bool any = false;
    while (::read(pipe_[0], numbers, sizeof numbers) > 0) any = true;
    if (any && onSignal_) onSignal_();
  });
}

}  // namespace quarn
