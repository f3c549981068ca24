#include "AI/CachedAIKeyStatus.h"

#include <gtest/gtest.h>

#include "support/InMemorySecretStore.h"

using namespace quarn;
using quarn::test::InMemorySecretStores;

namespace {

struct Cached {
  std::shared_ptr<DefaultsStore> defaults = JSONFileDefaultsStore::memoryOnly("test");
  std::shared_ptr<InMemorySecretStores> stores = std::make_shared<InMemorySecretStores>();
  CachedAIKeyStatus status{std::make_shared<AIKeyStatusReader>(stores, defaults)};

  int reads(AIProviderKind kind) { return stores->of(kind)->reads; }
};

}  // namespace

TEST(CachedAIKeyStatusTest, TheKeyringIsAskedOncePerProviderUntilAKeyIsStoredOrTheProviderChanges) {
  Cached cached;
  const AIProviderKind anthropic = AIProviderKind::anthropic;
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(cached.status.currentKeyStatus(), (AIKeyStatusReport{"Anthropic (Claude)", AIKeyStatus::missing}));
  EXPECT_EQ(cached.reads(anthropic), 1);

  // A key stored behind the cache's back shows only once it is told.
  cached.stores->of(anthropic)->secret = "sk-ant-secret";
  EXPECT_EQ(cached.status.currentKeyStatus().status, AIKeyStatus::missing);
  cached.status.keyStatusChanged();
  EXPECT_EQ(cached.status.currentKeyStatus().status, AIKeyStatus::unverified);
  EXPECT_EQ(cached.reads(anthropic), 2);

  // A reply's verification flag is seen at once, without asking the keyring again.
  cached.defaults->set(AIKeyState::verifiedKey(anthropic), true);
  EXPECT_EQ(cached.status.currentKeyStatus().status, AIKeyStatus::verified);
  cached.defaults->set(AIKeyState::failedKey(anthropic), true);
  EXPECT_EQ(cached.status.currentKeyStatus().status, AIKeyStatus::rejected);
  EXPECT_EQ(cached.reads(anthropic), 4);

  // Another provider is read afresh, and so is the first one when it comes back.
  cached.defaults->set("ai.provider", "openai");
  EXPECT_EQ(cached.status.currentKeyStatus(), (AIKeyStatusReport{"OpenAI-compatible", AIKeyStatus::missing}));
  EXPECT_EQ(cached.status.currentKeyStatus().status, AIKeyStatus::missing);
  EXPECT_EQ(cached.reads(AIProviderKind::openai), 1);
  cached.defaults->set("ai.provider", "ollama");
  EXPECT_EQ(cached.status.currentKeyStatus(), (AIKeyStatusReport{"Ollama (local)", AIKeyStatus::notRequired}));
  EXPECT_EQ(cached.reads(AIProviderKind::ollama), 0);
  cached.stores->of(anthropic)->secret.reset();
  cached.defaults->remove("ai.provider");
  EXPECT_EQ(cached.status.currentKeyStatus().status, AIKeyStatus::missing);
  EXPECT_EQ(cached.reads(anthropic), 5);
}
