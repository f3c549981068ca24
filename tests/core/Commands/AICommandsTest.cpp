#include "Commands/AICommands.h"

#include <gtest/gtest.h>

#include "AI/CachedAIKeyStatus.h"
#include "platform/Dispatch.h"
#include "support/CommandSupport.h"
#include "support/InMemorySecretStore.h"

using namespace quarn;
using quarn::test::InMemorySecretStores;
using quarn::test::ScopedRegistry;

namespace {

struct AIRegistry : ScopedRegistry {
  AIRegistry() : ScopedRegistry({AICommands::registerCommands}) {}
};

// The application's key status over keys and settings in memory.
class MemoryKeyStatusApplication final : public CommandApplication, public AssistantCommandActions {
 public:
  AssistantCommandActions* assistantActions() override { return this; }
  const AIKeyStatusSource* aiKeyStatus() const override { return &status; }
  std::shared_ptr<DefaultsStore> defaults = JSONFileDefaultsStore::memoryOnly("test");
  std::shared_ptr<InMemorySecretStores> stores = std::make_shared<InMemorySecretStores>();
  CachedAIKeyStatus status{std::make_shared<AIKeyStatusReader>(stores, defaults)};
};

}  // namespace

TEST(AICommandsTest, OnlyEditingTheSelectionLooksAtTheWindowAndEachRunsTheAssistant) {
  struct Case {
    const char* name;
    bool window;
    DocumentViewMode mode;
    bool selection;
    std::vector<std::string> enabled;
  };
  const Case cases[] = {
      {"no window", false, DocumentViewMode::text, true, {"ai.chooseProvider", "ai.setApiKey"}},
      {"text without a selection", true, DocumentViewMode::text, false, {"ai.chooseProvider", "ai.setApiKey"}},
      {"text with a selection", true, DocumentViewMode::text, true,
       {"ai.editSelection", "ai.chooseProvider", "ai.setApiKey"}},
      {"a selection in the byte lens", true, DocumentViewMode::bytes, true, {"ai.chooseProvider", "ai.setApiKey"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AIRegistry ai;
    if (!c.window) ai.current = nullptr;
    ai.window.mode = c.mode;
    ai.window.selection = c.selection;
    EXPECT_EQ(ai.enabled(), c.enabled);
  }

  AIRegistry ai;
  ai.window.selection = true;
  for (const char* id : {"ai.editSelection", "ai.chooseProvider", "ai.setApiKey"}) EXPECT_TRUE(ai.registry.run(id));
  EXPECT_FALSE(ai.registry.run("ai.keyStatus"));
  EXPECT_EQ(ai.app->calls, (std::vector<std::string>{"editSelectionWithAI", "chooseAIProvider", "setAIAPIKey"}));
  EXPECT_TRUE(ai.window.calls.empty());
  ai.app.reset();
  EXPECT_TRUE(ai.registry.run("ai.setApiKey"));
}

TEST(AICommandsTest, TheKeyStatusIsTitledByTheSelectedProviderAndTheStateOfItsKey) {
  struct Case {
    const char* provider;
    std::optional<std::string> key;
    std::optional<bool> verified;
    std::optional<bool> failed;
    const char* title;
  };
  const Case cases[] = {
      {nullptr, std::nullopt, std::nullopt, std::nullopt, "Anthropic (Claude): No API key"},
      {"anthropic", "sk-ant-1", std::nullopt, std::nullopt, "Anthropic (Claude): Key set · unverified"},
      {"anthropic", "sk-ant-1", true, false, "Anthropic (Claude): Key verified ✓"},
      {"anthropic", "sk-ant-1", true, true, "Anthropic (Claude): Key rejected ✗"},
      {"openai", std::nullopt, true, std::nullopt, "OpenAI-compatible: No API key"},
      {"openai", "sk-oai-1", false, false, "OpenAI-compatible: Key set · unverified"},
      {"openai", "sk-oai-1", true, std::nullopt, "OpenAI-compatible: Key verified ✓"},
      {"openai", "sk-oai-1", std::nullopt, true, "OpenAI-compatible: Key rejected ✗"},
      {"ollama", std::nullopt, std::nullopt, std::nullopt, "Ollama (local): Local · no key"},
      {"ollama", "anything", true, true, "Ollama (local): Local · no key"},
      // Unknown or differently spelt: the first provider.
      {"Ollama", "sk-ant-1", std::nullopt, std::nullopt, "Anthropic (Claude): Key set · unverified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    auto application = std::make_shared<MemoryKeyStatusApplication>();
    CommandRegistry registry;
    AICommands::registerCommands(registry, {.app = application});
    if (c.provider) application->defaults->set("ai.provider", c.provider);
    const AIProviderKind kind = AIProviderSelection::current(*application->defaults);
    application->stores->of(kind)->secret = c.key;
    if (c.verified) application->defaults->set(AIKeyState::verifiedKey(kind), *c.verified);
    if (c.failed) application->defaults->set(AIKeyState::failedKey(kind), *c.failed);
    std::optional<Command> status = registry.command("ai.keyStatus");
    ASSERT_TRUE(status && status->dynamicTitle);
    // Until the keyring answers, off the interface thread, the title says it is being asked.
    const bool asks = requiresAPIKey(kind);
    EXPECT_EQ(status->dynamicTitle(), asks ? std::string(displayName(kind)) + ": " + AICommands::kCheckingText : c.title);
    MainQueue::runUntil([&] { return status->dynamicTitle() == c.title; }, std::chrono::seconds(30));
    EXPECT_EQ(status->dynamicTitle(), c.title);
    EXPECT_FALSE(status->isEnabled());
    // The title names the state of the key, never the key.
    if (c.key) {
      EXPECT_EQ(status->dynamicTitle().find(*c.key), std::string::npos);
    }
  }

  // Without an application, or one that cannot tell, the item keeps its static title.
  CommandRegistry registry;
  auto application = std::make_shared<quarn::test::FakeCommandApplication>();
  AICommands::registerCommands(registry, {.app = application});
  application->assistant.keyStatus.reset();
  EXPECT_EQ(registry.command("ai.keyStatus")->currentTitle(), "AI Key Status");
  application.reset();
  EXPECT_EQ(registry.command("ai.keyStatus")->currentTitle(), "AI Key Status");
}
