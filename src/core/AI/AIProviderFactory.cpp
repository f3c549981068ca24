/*
 * Loads the kind's configuration and moves it into the matching client, which for the hosted kinds
 * also receives a key store.
 */
#include "AI/AIProviderFactory.h"

#include "AI/AnthropicProvider.h"
#include "AI/OllamaProvider.h"
#include "AI/OpenAIProvider.h"

namespace quarn::AIProviderFactory {

std::shared_ptr<AIProvider> make(AIProviderKind kind, const DefaultsStore& defaults,
                                 const SecretStoreResolving& stores) {
  AIConfig config = AIConfig::load(kind, defaults);
  switch (kind) {
    case AIProviderKind::anthropic: return std::make_shared<AnthropicProvider>(std::move(config), stores.store(kind));
    case AIProviderKind::openai: return std::make_shared<OpenAIProvider>(std::move(config), stores.store(kind));
    case AIProviderKind::ollama: return std::make_shared<OllamaProvider>(std::move(config));
  }
  // Reached only by a value outside the enum; no case has moved config by then, so it is still
  // whole.
  return std::make_shared<OllamaProvider>(std::move(config));
}

}  // namespace quarn::AIProviderFactory
