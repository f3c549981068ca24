#pragma once
// API keys in the user's keyring through the Secret Service (libsecret): one item per provider
// kind, under the schema "org.quarn.Quarn" with the attributes "service" and "account". There is
// no other place a key is kept: no file, no environment variable, no settings key.
#include <memory>
#include <optional>
#include <string>

#include "AI/AIProviderKind.h"
#include "AI/SecretStore.h"

namespace quarn {

class KeychainSecretStore final : public SecretStore {
 public:
  static constexpr const char* kSchemaName = "org.quarn.Quarn";
  // The application's identifier, the "service" attribute of every item.
  static constexpr const char* kService = "org.quarn.Quarn";

  KeychainSecretStore(std::string service, std::string account)
      : service(std::move(service)), account(std::move(account)) {}

  // Nothing when the lookup fails (no Secret Service, a locked keyring the user did not open, no
  // item) or the stored value is empty or not UTF-8.
  std::optional<std::string> read() const override;
  // Replaces the secret of the item with this service and account (also one stored by other
  // means, such as secret-tool), or creates the item in the default collection.
  std::optional<std::string> save(const std::string& secret) override;

  // "anthropic-api-key", "openai-api-key", "ollama-no-key" (never read or written).
  static std::string keyAccount(AIProviderKind kind);

  const std::string service;
  const std::string account;
};

// For each kind the store of service kService and the kind's account.
class KeychainSecretStores final : public SecretStoreResolving {
 public:
  std::shared_ptr<SecretStore> store(AIProviderKind kind) const override;
};

class KeychainSecretWriters final : public SecretWriterResolving {
 public:
  std::shared_ptr<SecretWriting> writer(AIProviderKind kind) const override;
};

}  // namespace quarn
