#pragma once
// The state of a provider's API key as the menus and the chat panel show it, and the small source
// through which the application's commands ask for it without knowing where keys are kept.
#include <string>

namespace quarn {

// In this order: no key stored (or an empty one), a key stored and neither flag set, the verified
// flag set and the failed one not, the failed flag set, and the local kind that needs no key.
enum class AIKeyStatus { missing, unverified, verified, rejected, notRequired };

// What the "AI Key Status" item shows: the selected provider's display name and its key's status.
struct AIKeyStatusReport {
  std::string providerDisplayName;
  AIKeyStatus status = AIKeyStatus::missing;
  // The keyring has not answered yet (the status then says nothing).
  bool checking = false;
  friend bool operator==(const AIKeyStatusReport&, const AIKeyStatusReport&) = default;
};

// Answers the selected provider and the state of its key. Implementations read the provider
// setting and the key store afresh (or from a cache they drop when a key is stored or the provider
// changes, filled off the interface thread); a key itself never passes through here.
class AIKeyStatusSource {
 public:
  virtual ~AIKeyStatusSource() = default;
  virtual AIKeyStatusReport currentKeyStatus() const = 0;
};

}  // namespace quarn
