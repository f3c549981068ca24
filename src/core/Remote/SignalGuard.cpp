/*
 * Ignores SIGPIPE process-wide; the function-local static makes its initializer run once, even
 * with concurrent callers.
 */
#include "Remote/SignalGuard.h"

#include <csignal>

namespace quarn::SignalGuard {

void ignoreSIGPIPE() {
  static const bool ignored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignored;
}

}  // namespace quarn::SignalGuard
