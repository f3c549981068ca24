#include "AI/KeychainSecretStore.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "AI/AIKeyState.h"
#include "support/CommandOutput.h"
#include "support/ScopedEnvironment.h"

using namespace quarn;
using quarn::test::commandOutput;

namespace {

// The items of an account as secret-tool lists them ("[/path]" opens each).
int itemCount(const std::string& account) {
  const std::string listing =
      commandOutput("secret-tool search --all service org.quarn.Quarn account " + account + " 2>&1");
  int count = 0;
  for (size_t at = listing.find("\n["); at != std::string::npos; at = listing.find("\n[", at + 1)) ++count;
  return count + (listing.starts_with("[") ? 1 : 0);
}

// Stores the bytes printf makes of `format` as the account's secret, the way a user would by hand.
void storeByHand(const std::string& account, const std::string& format) {
  ASSERT_EQ(std::system(("printf '" + format + "' | secret-tool store --label=k service org.quarn.Quarn account " +
                         account)
                            .c_str()),
            0);
}

class KeychainSecretStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A private bus and keyring of its own (tests/tools/KeyringSession.sh): never the user's keys.
    if (!::getenv("QUARN_KEYRING_SESSION")) {
      GTEST_SKIP() << "runs only inside the private keyring session of the keyring_secret_store test";
    }
  }
};

}  // namespace

TEST_F(KeychainSecretStoreTest, StoresReplacesAndReadsOneItemPerAccount) {
  const KeychainSecretStores stores;
  const KeychainSecretWriters writers;
  const auto anthropic = stores.store(AIProviderKind::anthropic);
  const auto openai = stores.store(AIProviderKind::openai);
  EXPECT_EQ(anthropic->read(), std::nullopt);

  EXPECT_EQ(writers.writer(AIProviderKind::anthropic)->save("sk-ant-first"), std::nullopt);
  EXPECT_EQ(anthropic->read(), "sk-ant-first");
  EXPECT_EQ(openai->read(), std::nullopt);
  EXPECT_EQ(itemCount("anthropic-api-key"), 1);

  EXPECT_EQ(anthropic->save("sk-ant-second \u00e9"), std::nullopt);
  EXPECT_EQ(anthropic->read(), "sk-ant-second \u00e9");
  EXPECT_EQ(itemCount("anthropic-api-key"), 1);
  EXPECT_EQ(itemCount("openai-api-key"), 0);
  EXPECT_EQ(commandOutput("secret-tool lookup service org.quarn.Quarn account anthropic-api-key"), "sk-ant-second \u00e9");

  // An item stored by hand is found, and replaced rather than joined by a second one.
  storeByHand("openai-api-key", "sk-by-hand");
  EXPECT_EQ(openai->read(), "sk-by-hand");
  EXPECT_EQ(openai->save("sk-openai"), std::nullopt);
  EXPECT_EQ(openai->read(), "sk-openai");
  EXPECT_EQ(itemCount("openai-api-key"), 1);
  EXPECT_EQ(anthropic->read(), "sk-ant-second \u00e9");
}

TEST_F(KeychainSecretStoreTest, UnusableItemsReadAsNoKey) {
  const auto store = KeychainSecretStores().store(AIProviderKind::openai);
  const auto defaults = JSONFileDefaultsStore::memoryOnly("test");
  struct Case {
    const char* name;
    const char* bytes;
  };
  for (const Case& c : {Case{"not UTF-8", "sk-\\377\\376"}, Case{"empty", ""}}) {
    SCOPED_TRACE(c.name);
    storeByHand("openai-api-key", c.bytes);
    EXPECT_EQ(store->read(), std::nullopt);
    EXPECT_EQ(AIKeyState::status(AIProviderKind::openai, *store, *defaults), AIKeyStatus::missing);
  }
  // The local kind's account is never read or written.
  storeByHand("ollama-no-key", "not-a-key");
  const auto local = KeychainSecretStores().store(AIProviderKind::ollama);
  EXPECT_EQ(local->read(), std::nullopt);
  EXPECT_EQ(local->save("sk"), "Ollama (local) needs no API key");
  EXPECT_EQ(commandOutput("secret-tool lookup service org.quarn.Quarn account ollama-no-key"), "not-a-key");
}

// Runs in the ordinary suite: the session bus is one that nobody serves.
TEST(KeychainSecretStoreUnreachableTest, NoKeyIsReadAndASaveSaysWhyWithoutTheKey) {
  quarn::test::ScopedEnvironment environment;
  environment.set("DBUS_SESSION_BUS_ADDRESS",
                  "unix:path=" + (std::filesystem::path(::testing::TempDir()) / "no-such-bus").string());
  KeychainSecretStore store(KeychainSecretStore::kService, "anthropic-api-key");
  EXPECT_EQ(store.read(), std::nullopt);
  const std::optional<std::string> failure = store.save("sk-secret-value");
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->starts_with("Saving the API key in the keyring failed: ")) << *failure;
  EXPECT_GT(failure->size(), std::string("Saving the API key in the keyring failed: ").size());
  EXPECT_EQ(failure->find("sk-secret-value"), std::string::npos);
}
