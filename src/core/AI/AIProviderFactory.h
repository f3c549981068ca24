#pragma once
// The one place a provider client is made for a kind: its settings are read here, once, and it is
// given the key store of its kind, never a key, so a key saved later is used by its next request.
#include <memory>

#include "AI/AIProvider.h"
#include "AI/SecretStore.h"
#include "platform/DefaultsStore.h"

namespace quarn::AIProviderFactory {

// The key stores come from `stores` (the keyring's for the application); the local kind gets none.
std::shared_ptr<AIProvider> make(AIProviderKind kind, const DefaultsStore& defaults,
                                 const SecretStoreResolving& stores);

}  // namespace quarn::AIProviderFactory
