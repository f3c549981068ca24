#include "AI/AIKeyState.h"

#include <gtest/gtest.h>

#include "support/InMemorySecretStore.h"

using namespace quarn;
using quarn::test::InMemorySecretStore;
using quarn::test::InMemorySecretStores;

TEST(AIKeyStateTest, StatusTakesTheFirstMatchInOrder) {
  struct Case {
    const char* name;
    AIProviderKind kind;
    std::optional<std::string> key;
    nlohmann::json verified;
    nlohmann::json failed;
    AIKeyStatus status;
  };
  const std::vector<Case> cases = {
      {"no key", AIProviderKind::anthropic, std::nullopt, nullptr, nullptr, AIKeyStatus::missing},
      {"empty key", AIProviderKind::anthropic, "", true, nullptr, AIKeyStatus::missing},
      {"no key whatever the flags", AIProviderKind::openai, std::nullopt, true, true, AIKeyStatus::missing},
      {"a key and no flag", AIProviderKind::anthropic, "sk", nullptr, nullptr, AIKeyStatus::unverified},
      {"both flags false", AIProviderKind::openai, "sk", false, false, AIKeyStatus::unverified},
      {"verified", AIProviderKind::anthropic, "sk", true, false, AIKeyStatus::verified},
      {"failed", AIProviderKind::anthropic, "sk", nullptr, true, AIKeyStatus::rejected},
      {"both flags", AIProviderKind::openai, "sk", true, true, AIKeyStatus::rejected},
      {"a flag that is not a Boolean", AIProviderKind::openai, "sk", "yes", 1, AIKeyStatus::unverified},
      {"local, flags set", AIProviderKind::ollama, std::nullopt, true, true, AIKeyStatus::notRequired},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto defaults = JSONFileDefaultsStore::memoryOnly("test");
    if (!c.verified.is_null()) defaults->set(AIKeyState::verifiedKey(c.kind), c.verified);
    if (!c.failed.is_null()) defaults->set(AIKeyState::failedKey(c.kind), c.failed);
    InMemorySecretStore secrets;
    secrets.secret = c.key;
    EXPECT_EQ(AIKeyState::status(c.kind, secrets, *defaults), c.status);
    // The local kind never looks in the store.
    EXPECT_EQ(secrets.reads, c.kind == AIProviderKind::ollama ? 0 : 1);
  }
  EXPECT_EQ(AIKeyState::verifiedKey(AIProviderKind::anthropic), "ai.keyVerified.anthropic");
  EXPECT_EQ(AIKeyState::failedKey(AIProviderKind::openai), "ai.keyFailed.openai");
}

TEST(AIKeyStateTest, KeyLifeThroughRepliesRefusalsAndNewKeys) {
  auto defaults = JSONFileDefaultsStore::memoryOnly("test");
  auto stores = std::make_shared<InMemorySecretStores>();
  const AIKeyStatusReader reader(stores, defaults);
  AIKeyStateRecorder recorder(defaults);
  const AIProviderKind kind = AIProviderKind::anthropic;

  EXPECT_EQ(reader.status(kind), AIKeyStatus::missing);
  // Blanks and line breaks around a pasted key are trimmed; a blank entry stores nothing.
  EXPECT_EQ(AIKeyState::saveKey(kind, " \t\r\n", *stores, *defaults), std::nullopt);
  EXPECT_EQ(stores->of(kind)->secret, std::nullopt);
  EXPECT_EQ(AIKeyState::saveKey(kind, "  sk-ant-1\n", *stores, *defaults), std::nullopt);
  EXPECT_EQ(stores->of(kind)->secret, "sk-ant-1");
  EXPECT_EQ(reader.status(kind), AIKeyStatus::unverified);

  recorder.recordVerified(kind);
  EXPECT_EQ(reader.status(kind), AIKeyStatus::verified);
  recorder.recordFailed(kind);
  EXPECT_EQ(reader.status(kind), AIKeyStatus::rejected);
  EXPECT_EQ(defaults->boolean("ai.keyVerified.anthropic"), true);
  recorder.recordVerified(kind);
  EXPECT_EQ(reader.status(kind), AIKeyStatus::verified);
  recorder.recordFailed(kind);

  // A store that refuses keeps the old key and the flags, and says why.
  stores->of(kind)->failure = "Saving the API key in the keyring failed: Cannot create an item in a locked collection";
  EXPECT_EQ(AIKeyState::saveKey(kind, "sk-ant-2", *stores, *defaults), stores->of(kind)->failure);
  EXPECT_EQ(stores->of(kind)->secret, "sk-ant-1");
  EXPECT_EQ(reader.status(kind), AIKeyStatus::rejected);
  stores->of(kind)->failure.reset();
  EXPECT_EQ(AIKeyState::saveKey(kind, "sk-ant-2", *stores, *defaults), std::nullopt);
  EXPECT_EQ(reader.status(kind), AIKeyStatus::unverified);

  // Removing the key by other means shows it missing, whatever the flags say.
  recorder.recordVerified(kind);
  stores->of(kind)->secret.reset();
  EXPECT_EQ(reader.status(kind), AIKeyStatus::missing);
  // The other hosted kind is untouched; the key never reaches the settings.
  EXPECT_EQ(reader.status(AIProviderKind::openai), AIKeyStatus::missing);
  for (const char* key : {"ai.keyVerified.openai", "ai.keyFailed.openai"}) EXPECT_EQ(defaults->value(key), std::nullopt);
}

TEST(AIKeyStateTest, TheStatusSourceReportsTheSelectedProvider) {
  auto defaults = JSONFileDefaultsStore::memoryOnly("test");
  auto stores = std::make_shared<InMemorySecretStores>();
  stores->of(AIProviderKind::openai)->secret = "sk-openai";
  const AIKeyStatusReader reader(stores, defaults);
  const AIKeyStatusSource& source = reader;
  struct Case {
    nlohmann::json provider;
    AIKeyStatusReport report;
  };
  const std::vector<Case> cases = {
      {nullptr, {"Anthropic (Claude)", AIKeyStatus::missing}},
      {"openai", {"OpenAI-compatible", AIKeyStatus::unverified}},
      {"ollama", {"Ollama (local)", AIKeyStatus::notRequired}},
      {"Ollama", {"Anthropic (Claude)", AIKeyStatus::missing}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider.dump());
    if (c.provider.is_null()) defaults->remove("ai.provider");
    else defaults->set("ai.provider", c.provider);
    EXPECT_EQ(source.currentKeyStatus(), c.report);
  }
}

TEST(AIKeyStateTest, RecordingWritesTheSettingsOnlyWhenAFlagChanges) {
  const auto file = std::filesystem::path(::testing::TempDir()) / "ai-key-flags.json";
  std::filesystem::remove(file);
  auto defaults = std::make_shared<JSONFileDefaultsStore>(file);
  AIKeyStateRecorder recorder(defaults);
  recorder.recordVerified(AIProviderKind::openai);
  ASSERT_TRUE(std::filesystem::exists(file));
  const auto written = std::filesystem::last_write_time(file);
  std::filesystem::last_write_time(file, written - std::chrono::hours(1));
  // Every text delta of a reply records again.
  for (int i = 0; i < 100; ++i) recorder.recordVerified(AIProviderKind::openai);
  EXPECT_EQ(std::filesystem::last_write_time(file), written - std::chrono::hours(1));
  recorder.recordFailed(AIProviderKind::openai);
  EXPECT_NE(std::filesystem::last_write_time(file), written - std::chrono::hours(1));
  EXPECT_EQ(defaults->boolean("ai.keyVerified.openai"), true);
  EXPECT_EQ(defaults->boolean("ai.keyFailed.openai"), true);
  std::filesystem::remove(file);
}
