#pragma once
// A file on a host read by its path, a page at a time (without the agent, nothing holds it open):
// another program may put a new file at the path while the document shows the old one. A read that
// finds another file there reads nothing of it, since its bytes would land at the old file's
// offsets; from then on the provider reads nothing more from the host and says so, once.
#include <functional>

namespace quarn {

class HostFileReplacement {
 public:
  virtual ~HostFileReplacement() = default;
  // A read found that the path no longer names the file that was opened.
  virtual bool isReplacedOnHost() const = 0;
  // Called on the thread whose read found the change, or at once when set after a read did.
  virtual void setOnReplacedOnHost(std::function<void()> callback) = 0;
};

}  // namespace quarn
