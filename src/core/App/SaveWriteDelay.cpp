/*
 * Builds a wrapper that runs a save's write under a hook which sleeps before block writes and
 * copies, for a time read from the environment.
 */
#include "App/SaveWriteDelay.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/SystemCalls.h"

namespace quarn::SaveWriteDelay {

std::function<void(const std::function<void()>& write)> fromEnvironment() {
  const char* value = std::getenv(kVariable);
  if (!value) return {};
  int milliseconds = 0;
  const char* end = value + std::strlen(value);
  auto [stop, error] = std::from_chars(value, end, milliseconds);
  // The number must fill the whole value: "250" passes, "250ms" leaves characters over and "0" is
  // below the range.
  if (error != std::errc() || stop != end || milliseconds < 1 || milliseconds > 10000) return {};
  return [milliseconds](const std::function<void()>& write) {
    // A local, so the hook goes when write returns or throws.
    sys::ScopedFaultHook pause([milliseconds](sys::Call call) {
      if (call == sys::Call::write || call == sys::Call::copyRange)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
      return 0;
    });
    write();
  };
}

}  // namespace quarn::SaveWriteDelay
