#pragma once
// Key stores held in memory, for the tests that are not about the keyring itself.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "AI/SecretStore.h"

namespace quarn::test {

class InMemorySecretStore final : public SecretStore {
 public:
  std::optional<std::string> read() const override {
    ++reads;
    return secret;
  }
  std::optional<std::string> save(const std::string& value) override {
    if (failure) return failure;
    secret = value;
    return std::nullopt;
  }

  std::optional<std::string> secret;
  // What save answers instead of storing, when set.
  std::optional<std::string> failure;
  mutable int reads = 0;
};

// One in-memory store per kind, made on first use.
class InMemorySecretStores final : public SecretStoreResolving, public SecretWriterResolving {
 public:
  std::shared_ptr<SecretStore> store(AIProviderKind kind) const override { return of(kind); }
  std::shared_ptr<SecretWriting> writer(AIProviderKind kind) const override { return of(kind); }

  std::shared_ptr<InMemorySecretStore> of(AIProviderKind kind) const {
    auto& store = stores_[kind];
    if (!store) store = std::make_shared<InMemorySecretStore>();
    return store;
  }

 private:
  mutable std::map<AIProviderKind, std::shared_ptr<InMemorySecretStore>> stores_;
};

}  // namespace quarn::test
