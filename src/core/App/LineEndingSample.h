#pragma once
// The line ending the inspector shows, read once per content provider and off the interface
// thread. The sample is the provider's first 64 KiB, the saved bytes that no edit changes, so it
// needs no new read while the user types; and a remote provider's read is a round trip to its host.
// Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quarn {

class ContentProvider;

class LineEndingSample {
 public:
  // The answer for this provider; nothing while it is read, which starts on the pool the first
  // time the provider is asked about.
  std::optional<std::string> lineEnding(const std::shared_ptr<ContentProvider>& provider);

  // A read finished: the answer is there to show.
  std::function<void()> onReady;

 private:
  std::weak_ptr<ContentProvider> provider_;
  std::optional<std::string> answer_;
  uint64_t generation_ = 0;
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace quarn
