#include "AI/CachedAIKeyStatus.h"

#include <gtest/gtest.h>

#include "platform/Dispatch.h"
#include "support/InMemorySecretStore.h"

using namespace quarn;
using quarn::test::InMemorySecretStores;

namespace {

struct Cached {
  std::shared_ptr<DefaultsStore> defaults = JSONFileDefaultsStore::memoryOnly("test");
  std::shared_ptr<InMemorySecretStores> stores = std::make_shared<InMemorySecretStores>();
  CachedAIKeyStatus status{std::make_shared<AIKeyStatusReader>(stores, defaults)};
  int answers = 0;

  Cached() {
    status.onChange = [this] { ++answers; };
  }
  int reads(AIProviderKind kind) { return stores->of(kind)->reads; }
  // Asks, says it is checking, and answers once the keyring has.
  AIKeyStatusReport answered() {
    const AIKeyStatusReport first = status.currentKeyStatus();
    EXPECT_TRUE(first.checking) << first.providerDisplayName;
    const int before = answers;
    EXPECT_TRUE(MainQueue::runUntil([&] { return answers > before; }, std::chrono::seconds(30)));
    return status.currentKeyStatus();
  }
};

}  // namespace

// The keyring is asked on a thread of its own, never on the interface thread, once per provider
// until a key is stored or the provider changes; until it answers the status says it is checking,
// and asking again meanwhile asks nothing more.
TEST(CachedAIKeyStatusTest, TheKeyringIsAskedOffTheInterfaceThreadOncePerProvider) {
  Cached cached;
  const AIProviderKind anthropic = AIProviderKind::anthropic;
  EXPECT_EQ(cached.status.currentKeyStatus(), (AIKeyStatusReport{"Anthropic (Claude)", AIKeyStatus::missing, true}));
  EXPECT_EQ(cached.answered(), (AIKeyStatusReport{"Anthropic (Claude)", AIKeyStatus::missing}));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cached.status.currentKeyStatus().status, AIKeyStatus::missing);
  EXPECT_EQ(cached.reads(anthropic), 1);

  // A key stored behind the cache's back shows only once it is told.
  cached.stores->of(anthropic)->save("sk-ant-secret");
  EXPECT_EQ(cached.status.currentKeyStatus().status, AIKeyStatus::missing);
  cached.status.keyStatusChanged();
  EXPECT_EQ(cached.answered().status, AIKeyStatus::unverified);
  EXPECT_EQ(cached.reads(anthropic), 2);

  // A reply's verification flags are seen at once, without asking the keyring again.
  cached.defaults->set(AIKeyState::verifiedKey(anthropic), true);
  EXPECT_EQ(cached.status.currentKeyStatus().status, AIKeyStatus::verified);
  cached.defaults->set(AIKeyState::failedKey(anthropic), true);
  EXPECT_EQ(cached.status.currentKeyStatus().status, AIKeyStatus::rejected);
  EXPECT_EQ(cached.reads(anthropic), 2);

  // Another provider is asked afresh, and so is the first one when it comes back; the local one
  // needs nobody to be asked.
  cached.defaults->set("ai.provider", "openai");
  EXPECT_EQ(cached.answered(), (AIKeyStatusReport{"OpenAI-compatible", AIKeyStatus::missing}));
  EXPECT_EQ(cached.reads(AIProviderKind::openai), 1);
  cached.defaults->set("ai.provider", "ollama");
  EXPECT_EQ(cached.status.currentKeyStatus(), (AIKeyStatusReport{"Ollama (local)", AIKeyStatus::notRequired}));
  EXPECT_EQ(cached.reads(AIProviderKind::ollama), 0);
  cached.stores->of(anthropic)->save("");
  cached.defaults->remove("ai.provider");
  EXPECT_EQ(cached.answered().status, AIKeyStatus::missing);
  EXPECT_EQ(cached.reads(anthropic), 3);

  // An answer overtaken by a stored key is dropped; the newer question's answer counts.
  cached.status.keyStatusChanged();
  EXPECT_TRUE(cached.status.currentKeyStatus().checking);
  cached.stores->of(anthropic)->save("sk-ant-again");
  cached.status.keyStatusChanged();
  EXPECT_EQ(cached.answered().status, AIKeyStatus::rejected);
  MainQueue::drain();
  EXPECT_EQ(cached.status.currentKeyStatus().status, AIKeyStatus::rejected);

  for (AIProviderKind kind : kAllAIProviderKinds) EXPECT_EQ(cached.stores->of(kind)->mainThreadReads, 0);
}
