/*
 * Checks how the AI settings are read from a defaults store: which provider is chosen, what each
 * provider falls back to, and which stored values replace a default. Every case fills a fresh
 * in-memory store from a JSON object and compares the loaded result as a whole. A value of the
 * wrong type or form is expected to give the default, not an error.
 */
#include "AI/AIConfig.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

// Each top-level key of the object becomes one setting, dots included; an empty object stands for
// a user who has stored nothing.
std::shared_ptr<JSONFileDefaultsStore> defaultsWith(const nlohmann::json& values) {
  auto store = JSONFileDefaultsStore::memoryOnly("test");
  for (const auto& [key, value] : values.items()) store->set(key, value);
  return store;
}

}  // namespace

TEST(AIConfigTest, ProviderSelectionTakesOnlyTheExactOtherRawValues) {
  struct Case {
    nlohmann::json stored;
    AIProviderKind kind;
  };
  // Matching is exact, so a capital letter, a leading space, an unknown name and a number all end
  // at the anthropic fallback.
  const std::vector<Case> cases = {
      {nullptr, AIProviderKind::anthropic},       {"openai", AIProviderKind::openai},
      {"ollama", AIProviderKind::ollama},         {"anthropic", AIProviderKind::anthropic},
      {"OpenAI", AIProviderKind::anthropic},      {"gemini", AIProviderKind::anthropic},
      {" ollama", AIProviderKind::anthropic},     {1, AIProviderKind::anthropic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.dump());
    // Null marks the case with no stored setting: the key is left out, not stored as null.
    const auto defaults = c.stored.is_null() ? defaultsWith(nlohmann::json::object())
                                             : defaultsWith({{"ai.provider", c.stored}});
    EXPECT_EQ(AIProviderSelection::current(*defaults), c.kind);
  }
}

TEST(AIConfigTest, KindsRawValuesEndpointsAndNames) {
  struct Case {
    AIProviderKind kind;
    const char* raw;
    const char* endpoint;
    const char* name;
    const char* model;
  };
  const Case cases[] = {
      {AIProviderKind::anthropic, "anthropic", "https://api.anthropic.com/v1/messages", "Anthropic (Claude)",
       "claude-sonnet-4-6"},
      {AIProviderKind::openai, "openai", "https://api.openai.com/v1/chat/completions", "OpenAI-compatible",
       "gpt-4o-mini"},
      {AIProviderKind::ollama, "ollama", "http://127.0.0.1:11434/api/chat", "Ollama (local)", "llama3.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(toString(c.kind), c.raw);
    // Text and kind must convert both ways, since the stored setting is the raw text.
    EXPECT_EQ(fromString<AIProviderKind>(c.raw), c.kind);
    EXPECT_EQ(defaultEndpoint(c.kind), c.endpoint);
    EXPECT_TRUE(parsesAsURL(defaultEndpoint(c.kind)));
    EXPECT_EQ(displayName(c.kind), c.name);
    const AIConfig config = AIConfig::load(c.kind, *defaultsWith(nlohmann::json::object()));
    // The token limit of 4096 and the API version are the same for all three kinds; only endpoint
    // and model differ.
    EXPECT_EQ(config, (AIConfig{c.endpoint, c.model, 4096, "2023-06-01"}));
  }
  // Unknown text gives no value here; the fallback to anthropic belongs to the selection tested
  // above.
  EXPECT_EQ(fromString<AIProviderKind>("Anthropic"), std::nullopt);
  EXPECT_EQ(fromString<AIProviderKind>(""), std::nullopt);
}

TEST(AIConfigTest, StoredSettingsAreTakenOnlyWhenUsable) {
  struct Case {
    const char* name;
    nlohmann::json stored;
    AIConfig expected;
  };
  const std::string openai = "https://api.openai.com/v1/chat/completions";
  // For the token limit the JSON type decides, not the range: 0 and -5 are kept, while "8000",
  // 8000.5 and true give 4096. A model may be any string, even an empty one. An endpoint needs
  // both a scheme and a host, and is then kept character for character, with no path added. The
  // API version key names no provider.
  const std::vector<Case> cases = {
      {"a string number of tokens", {{"ai.openai.maxTokens", "8000"}}, {openai, "gpt-4o-mini", 4096, "2023-06-01"}},
      {"an integer", {{"ai.openai.maxTokens", 8000}}, {openai, "gpt-4o-mini", 8000, "2023-06-01"}},
      {"zero is kept", {{"ai.openai.maxTokens", 0}}, {openai, "gpt-4o-mini", 0, "2023-06-01"}},
      {"negative is not clamped", {{"ai.openai.maxTokens", -5}}, {openai, "gpt-4o-mini", -5, "2023-06-01"}},
      {"a fraction", {{"ai.openai.maxTokens", 8000.5}}, {openai, "gpt-4o-mini", 4096, "2023-06-01"}},
      {"a Boolean", {{"ai.openai.maxTokens", true}}, {openai, "gpt-4o-mini", 4096, "2023-06-01"}},
      {"an empty model stays empty", {{"ai.openai.model", ""}}, {openai, "", 4096, "2023-06-01"}},
      {"a model of another kind", {{"ai.openai.model", 4}}, {openai, "gpt-4o-mini", 4096, "2023-06-01"}},
      {"another kind's model is not read", {{"ai.ollama.model", "x"}}, {openai, "gpt-4o-mini", 4096, "2023-06-01"}},
      {"an empty endpoint", {{"ai.openai.endpoint", ""}}, {openai, "gpt-4o-mini", 4096, "2023-06-01"}},
      {"no scheme", {{"ai.openai.endpoint", "api.example.com/v1"}}, {openai, "gpt-4o-mini", 4096, "2023-06-01"}},
      {"no host", {{"ai.openai.endpoint", "file:///etc/passwd"}}, {openai, "gpt-4o-mini", 4096, "2023-06-01"}},
      {"not a URL", {{"ai.openai.endpoint", "http://exa mple.com"}}, {openai, "gpt-4o-mini", 4096, "2023-06-01"}},
      {"a URL with any path, unchanged",
       {{"ai.openai.endpoint", "http://localhost:8080/proxy/v1/chat/completions?x=1"}},
       {"http://localhost:8080/proxy/v1/chat/completions?x=1", "gpt-4o-mini", 4096, "2023-06-01"}},
      {"a URL without a path", {{"ai.openai.endpoint", "https://llm.internal"}},
       {"https://llm.internal", "gpt-4o-mini", 4096, "2023-06-01"}},
      {"the API version", {{"ai.apiVersion", "2024-10-22"}}, {openai, "gpt-4o-mini", 4096, "2024-10-22"}},
      {"an API version of another kind", {{"ai.apiVersion", 2023}}, {openai, "gpt-4o-mini", 4096, "2023-06-01"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row loads the openai settings, which is why a stored ollama model changes nothing.
    // Comparing the whole config also shows that one unusable value leaves the other fields at
    // their defaults.
    EXPECT_EQ(AIConfig::load(AIProviderKind::openai, *defaultsWith(c.stored)), c.expected);
  }
}
