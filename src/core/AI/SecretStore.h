#pragma once
// Where a provider's API key is kept, as the providers and the key entry see it. A key passes
// through here and into a request header only: it is never logged, shown or written anywhere else.
#include <memory>
#include <optional>
#include <string>

#include "AI/AIProviderKind.h"

namespace quarn {

class SecretWriting {
 public:
  virtual ~SecretWriting() = default;
  // Stores the secret in place of any earlier one. Nothing on success, else the store's own
  // account of the failure, in words for the user (never containing the secret).
  [[nodiscard]] virtual std::optional<std::string> save(const std::string& secret) = 0;
};

class SecretStore : public SecretWriting {
 public:
  // The stored secret; nothing when there is none or it cannot be read (for any reason).
  virtual std::optional<std::string> read() const = 0;
};

class SecretStoreResolving {
 public:
  virtual ~SecretStoreResolving() = default;
  virtual std::shared_ptr<SecretStore> store(AIProviderKind kind) const = 0;
};

class SecretWriterResolving {
 public:
  virtual ~SecretWriterResolving() = default;
  virtual std::shared_ptr<SecretWriting> writer(AIProviderKind kind) const = 0;
};

}  // namespace quarn
