#pragma once
// Key stores held in memory, for the tests that are not about the keyring itself.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "AI/SecretStore.h"
#include "platform/Dispatch.h"

namespace quarn::test {

// Read and written on any thread, as the keyring is; each read and save tells whether it ran on
// the thread that drains the main queue.
class InMemorySecretStore final : public SecretStore {
 public:
  std::optional<std::string> read() const override {
    const std::lock_guard lock(mutex_);
    ++reads;
    if (MainQueue::isMainThread()) ++mainThreadReads;
    return secret;
  }
  std::optional<std::string> save(const std::string& value) override {
    const std::lock_guard lock(mutex_);
    if (MainQueue::isMainThread()) ++mainThreadSaves;
    if (failure) return failure;
    secret = value;
    return std::nullopt;
  }
  std::optional<std::string> stored() const {
    const std::lock_guard lock(mutex_);
    return secret;
  }

  std::optional<std::string> secret;
  // What save answers instead of storing, when set.
  std::optional<std::string> failure;
  mutable std::atomic<int> reads{0};
  mutable std::atomic<int> mainThreadReads{0};
  std::atomic<int> mainThreadSaves{0};

 private:
  mutable std::mutex mutex_;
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
