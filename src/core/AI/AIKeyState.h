#pragma once
// Whether a provider's key is missing, stored but unconfirmed, confirmed by a reply, refused by
// the service, or not needed: the key store says whether there is a key, and two flags per kind in
// the settings say what the service made of it. The flags are set as replies arrive.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AI/AIKeyStatus.h"
#include "AI/AIProviderKind.h"
#include "AI/SecretStore.h"
#include "platform/DefaultsStore.h"

namespace quarn {

namespace AIKeyState {

// "ai.keyVerified.<kind>" and "ai.keyFailed.<kind>"; absent (or not a Boolean) reads as false.
std::string verifiedKey(AIProviderKind kind);
std::string failedKey(AIProviderKind kind);

// First match wins: the local kind needs no key (the store is not read); no key or an empty one
// is missing; the failed flag is rejected; the verified flag is verified; else unverified.
AIKeyStatus status(AIProviderKind kind, const SecretStore& secrets, const DefaultsStore& defaults);
// The same once it is known whether a non-empty key is stored.
AIKeyStatus status(AIProviderKind kind, bool keyStored, const DefaultsStore& defaults);
// Whether the store holds a non-empty key for the kind (false for the local kind, which is never
// read). Asks the keyring: off the interface thread.
bool keyStored(AIProviderKind kind, const SecretStoreResolving* stores);

// The key entry: blanks and line breaks trimmed from both ends, an empty result ignored, otherwise
// written for the kind and both flags cleared so the new key shows as unverified. Nothing on
// success (or when ignored), else the store's failure, and then the flags are left as they were.
std::optional<std::string> saveKey(AIProviderKind kind, const std::string& text, const SecretWriterResolving& writers,
                                   DefaultsStore& defaults);
// The same, the keyring written where keyring calls run: `done` gets the outcome on the main
// queue, after the flags were cleared on success (at once when there is nothing to write).
void saveKeyLater(AIProviderKind kind, const std::string& text, std::shared_ptr<const SecretWriterResolving> writers,
                  std::shared_ptr<DefaultsStore> defaults, std::function<void(std::optional<std::string>)> done);

}  // namespace AIKeyState

// What the chat panel and the "AI Key Status" item read.
class AIKeyStatusReader final : public AIKeyStatusSource {
 public:
  AIKeyStatusReader(std::shared_ptr<const SecretStoreResolving> stores, std::shared_ptr<DefaultsStore> defaults)
      : stores(std::move(stores)), defaults(std::move(defaults)) {}

  AIKeyStatus status(AIProviderKind kind) const;
  // The selected provider's display name and the status of its key, read afresh.
  AIKeyStatusReport currentKeyStatus() const override;

  const std::shared_ptr<const SecretStoreResolving> stores;
  const std::shared_ptr<DefaultsStore> defaults;
};

class KeyVerificationRecording {
 public:
  virtual ~KeyVerificationRecording() = default;
  // A reply streamed text with this kind's key.
  virtual void recordVerified(AIProviderKind kind) = 0;
  // The service refused this kind's key (an auth error); transport errors are not recorded.
  virtual void recordFailed(AIProviderKind kind) = 0;
};

class AIKeyStateRecorder final : public KeyVerificationRecording {
 public:
  explicit AIKeyStateRecorder(std::shared_ptr<DefaultsStore> defaults) : defaults(std::move(defaults)) {}

  // Verified true and failed false.
  void recordVerified(AIProviderKind kind) override;
  // Failed true; the verified flag stays.
  void recordFailed(AIProviderKind kind) override;

  const std::shared_ptr<DefaultsStore> defaults;
};

}  // namespace quarn
