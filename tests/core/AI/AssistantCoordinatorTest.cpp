#include "AI/AssistantCoordinator.h"

#include <gtest/gtest.h>

#include "AI/AIConfig.h"
#include "Context/ContextAssembler.h"
#include "platform/Dispatch.h"
#include "support/EditingFixtures.h"
#include "support/InMemorySecretStore.h"
#include "support/ScriptedPrompter.h"

using namespace quarn;
using quarn::test::ControllerHarness;
using quarn::test::InMemorySecretStores;
using quarn::test::ScriptedPrompter;

namespace {

// A client whose replies the test speaks, event by event, as the main queue would deliver them.
class ScriptedProvider final : public AIProvider {
 public:
  explicit ScriptedProvider(AIProviderKind kind) : kind_(kind) {}
  AIProviderKind kind() const override { return kind_; }
  std::shared_ptr<AICancellable> send(const AIRequest& request, std::function<void(const AIEvent&)> onEvent) override {
    requests.push_back(request);
    sinks.push_back(std::move(onEvent));
    return std::make_shared<NoopCancellable>();
  }
  void reply(const std::vector<AIEvent>& events) {
    for (const AIEvent& event : events) sinks.back()(event);
  }

  std::vector<AIRequest> requests;
  std::vector<std::function<void(const AIEvent&)>> sinks;

 private:
  AIProviderKind kind_;
};

// A document window over a real edit controller, answering through a scripted prompter.
class TestWindow final : public AIEditHost {
 public:
  explicit TestWindow(std::string_view text) : harness(text) {}

  std::shared_ptr<EditController> editController() const override { return harness.controller; }
  bool isDocumentClosed() const override { return closed; }
  WindowPrompter* prompter() override { return &prompts; }
  ChatContext assembleAIContext(int64_t budget) override {
    budgets.push_back(budget);
    DocumentContextRequest request;
    request.buffer = harness.buffer;
    if (!harness.primary().isCaret()) request.selection = harness.primary().range();
    request.activePath = "/work/notes.txt";
    request.budgetBytes = budget;
    return DocumentContextAssembler().assemble(request);
  }
  void presentProposal(const EditProposal& proposal) override { proposals.push_back(proposal); }

  void select(ByteRange range) { harness.controller->select(range); }
  void type(std::string_view text) { harness.controller->insertText(text, true, "Typing"); }

  ControllerHarness harness;
  ScriptedPrompter prompts;
  bool closed = false;
  std::vector<int64_t> budgets;
  std::vector<EditProposal> proposals;
};

struct Fixture {
  std::shared_ptr<JSONFileDefaultsStore> defaults = JSONFileDefaultsStore::memoryOnly("test");
  std::shared_ptr<InMemorySecretStores> stores = std::make_shared<InMemorySecretStores>();
  std::shared_ptr<TestWindow> window = std::make_shared<TestWindow>("Hello, wide world.\nSecond line.\n");
  std::vector<AIProviderKind> made;
  std::shared_ptr<ScriptedProvider> provider;
  std::shared_ptr<AssistantCoordinator> coordinator;
  int providerChanges = 0;
  // How often the key status was told to read afresh.
  int keyStatusChanges = 0;

  explicit Fixture(std::string_view text = {}) {
    if (!text.empty()) window = std::make_shared<TestWindow>(text);
    AssistantCoordinator::Services services;
    services.activeWindow = [this]() -> std::shared_ptr<AIEditHost> { return window; };
    services.defaults = defaults;
    services.keyRecorder = std::make_shared<AIKeyStateRecorder>(defaults);
    services.keyWriters = stores;
    services.makeProvider = [this](AIProviderKind kind) {
      made.push_back(kind);
      provider = std::make_shared<ScriptedProvider>(kind);
      return provider;
    };
    coordinator = std::make_shared<AssistantCoordinator>(std::move(services));
    coordinator->onProviderChanged = [this] { ++providerChanges; };
    coordinator->onKeyStatusChanged = [this] { ++keyStatusChanges; };
  }
  // A request the test never answered: a real client's stream ends and lets its sink go, this one
  // keeps it in the provider the coordinator holds.
  ~Fixture() {
    if (provider) provider->sinks.clear();
  }
  ScriptedPrompter& prompts() { return window->prompts; }
  std::optional<bool> flag(const std::string& key) const { return defaults->boolean(key); }
};

}  // namespace

TEST(AssistantCoordinatorTest, TheRewriteAsksSendsTheSelectionAndProposesTheReply) {
  Fixture f;
  f.window->select({7, 11});  // "wide"
  f.coordinator->editSelection();
  ASSERT_EQ(f.prompts().textPrompts.size(), 1u);
  const TextPromptRequest& asked = f.prompts().textPrompts[0];
  EXPECT_EQ(asked.alert.messageText, "Edit Selection with AI");
  EXPECT_EQ(asked.alert.informativeText, "Describe the change. The result is shown as a diff to review.");
  EXPECT_EQ(asked.alert.buttons, (std::vector<std::string>{"Generate", "Cancel"}));
  EXPECT_EQ(std::pair(asked.fieldWidth, asked.fieldHeight), std::pair(340, 24));
  EXPECT_FALSE(asked.secure);

  f.prompts().answerText("  Make it narrow \n");
  ASSERT_TRUE(f.provider);
  ASSERT_EQ(f.provider->requests.size(), 1u);
  const AIRequest& sent = f.provider->requests[0];
  EXPECT_EQ(sent.instruction, "Make it narrow");
  EXPECT_EQ(sent.systemPrompt, AssistantCoordinator::kRewriteSystemPrompt);
  EXPECT_TRUE(sent.appendsUserTurn);
  EXPECT_TRUE(sent.tools.empty());
  EXPECT_TRUE(sent.history.empty());
  EXPECT_EQ(f.window->budgets, std::vector<int64_t>{12288});
  ASSERT_EQ(sent.context.size(), 2u);
  EXPECT_EQ(sent.context[0].label, "Selection");
  EXPECT_EQ(std::string(sent.context[0].bytes.begin(), sent.context[0].bytes.end()), "wide");
  EXPECT_EQ(sent.context[1].label, "Project");

  const int changes = f.keyStatusChanges;
  f.provider->reply({AIEvent::textDelta("nar"), AIEvent::toolUse("t", "search", "{}"), AIEvent::textDelta("row"),
                     AIEvent::done()});
  ASSERT_EQ(f.window->proposals.size(), 1u);
  EXPECT_EQ(f.window->proposals[0], (EditProposal{{EditProposal::Op{{7, 11}, "narrow"}}}));
  EXPECT_EQ(f.flag("ai.keyVerified.anthropic"), true) << "a reply that streamed text confirms the key";
  EXPECT_EQ(f.keyStatusChanges, changes + 1) << "once, when the flag changed";
  EXPECT_TRUE(f.prompts().alerts.empty());
}

TEST(AssistantCoordinatorTest, NothingIsAskedOrSentWhenThereIsNothingToRewrite) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> arrange;
    bool asks;
    std::optional<std::string> answer;  // the dialog's entry; nothing cancels it
    // What the user does while the dialog is open.
    std::function<void(Fixture&)> meanwhile;
  };
  const auto selectHello = [](Fixture& f) { f.window->select({0, 5}); };
  const std::vector<Case> cases = {
      {"a caret without a selection", [](Fixture&) {}, false, "x", {}},
      {"no window", [](Fixture& f) { f.window.reset(); }, false, "x", {}},
      {"a closed document",
       [](Fixture& f) {
         f.window->select({0, 5});
         f.window->closed = true;
       },
       false, "x", {}},
      {"the dialog cancelled", selectHello, true, std::nullopt, {}},
      {"a blank instruction", selectHello, true, " \n\t", {}},
      {"typing while the dialog is open", selectHello, true, "x", [](Fixture& f) { f.window->type("!"); }},
      {"the window closed while the dialog is open", selectHello, true, "x", [](Fixture& f) { f.window->closed = true; }},
  };
  for (const Case& c : cases) {
    Fixture f;
    c.arrange(f);
    f.coordinator->editSelection();
    const bool asked = f.window && !f.prompts().textPrompts.empty();
    EXPECT_EQ(asked, c.asks) << c.name;
    if (asked) {
      if (c.meanwhile) c.meanwhile(f);
      f.prompts().answerText(c.answer);
    }
    EXPECT_TRUE(!f.provider || f.provider->requests.empty()) << c.name;
    EXPECT_TRUE(!f.window || f.prompts().alerts.empty()) << c.name;
  }
  // A given instruction skips the dialog, and a blank one does nothing.
  Fixture f;
  f.window->select({0, 5});
  f.coordinator->editSelection("   ");
  f.coordinator->editSelection(" Shout\n");
  EXPECT_TRUE(f.prompts().textPrompts.empty());
  ASSERT_EQ(f.provider->requests.size(), 1u);
  EXPECT_EQ(f.provider->requests[0].instruction, "Shout");
}

TEST(AssistantCoordinatorTest, ADocumentChangedOrARefusedKeyEndsInAnAlertAndNeverAPatch) {
  {
    Fixture f;
    f.window->select({0, 5});
    f.coordinator->editSelection("Shout");
    f.provider->reply({AIEvent::textDelta("HELLO")});
    f.window->type("typed while it streamed");
    f.provider->reply({AIEvent::done()});
    EXPECT_TRUE(f.window->proposals.empty());
    ASSERT_EQ(f.prompts().alerts.size(), 1u);
    EXPECT_EQ(f.prompts().alerts[0].messageText, "Document changed during AI edit");
    EXPECT_EQ(f.prompts().alerts[0].informativeText,
              "The document changed while the response streamed. Re-select and try again.");
  }
  {
    Fixture f;
    f.window->select({0, 5});
    f.coordinator->editSelection("Shout");
    f.window->closed = true;
    f.provider->reply({AIEvent::done()});
    EXPECT_TRUE(f.window->proposals.empty());
    EXPECT_TRUE(f.prompts().alerts.empty()) << "a closed document gets nothing at all";
  }
  {
    Fixture f;
    std::vector<std::pair<std::string, std::string>> shown;
    f.coordinator->editErrorPresenter = [&](const std::string& title, const std::string& message) {
      shown.emplace_back(title, message);
    };
    f.window->select({0, 5});
    f.coordinator->editSelection("Shout");
    f.provider->reply({AIEvent::error("Request failed (HTTP 401).", AIErrorKind::auth)});
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{{"AI error", "Request failed (HTTP 401)."}}));
    EXPECT_EQ(f.flag("ai.keyFailed.anthropic"), true);
    EXPECT_TRUE(f.window->proposals.empty());
  }
  {
    Fixture f;
    f.window->select({0, 5});
    f.coordinator->editSelection("Shout");
    f.provider->reply({AIEvent::error("No API key. Add your Anthropic key in settings.", AIErrorKind::transport)});
    ASSERT_EQ(f.prompts().alerts.size(), 1u);
    EXPECT_EQ(f.prompts().alerts[0].messageText, "AI error");
    EXPECT_EQ(f.prompts().alerts[0].informativeText, "No API key. Add your Anthropic key in settings.");
    EXPECT_EQ(f.flag("ai.keyFailed.anthropic"), std::nullopt) << "only a refusal marks the key";
  }
}

TEST(AssistantCoordinatorTest, ASelectionLongerThanTheBudgetIsReplacedOnlyAsFarAsItWasSent) {
  // One byte, then characters of three bytes: the budget ends inside a character.
  std::string text = "x";
  for (int i = 0; i < 6000; ++i) text += "\u20AC";
  text += "\ntail\n";
  Fixture f(text);
  const int64_t selectionEnd = int64_t(text.size()) - 6;
  f.window->select({0, selectionEnd});
  f.coordinator->editSelection("Translate");
  ASSERT_EQ(f.provider->requests.size(), 1u);
  const ContextChunk& sent = f.provider->requests[0].context[0];
  EXPECT_TRUE(sent.truncated);
  EXPECT_EQ(sent.bytes.size(), 1u + 3 * 4095) << "the character cut by the budget is not sent";
  EXPECT_EQ(ContextAssembler::payloadText({sent}).find("\uFFFD"), std::string::npos);

  f.provider->reply({AIEvent::textDelta("y"), AIEvent::done()});
  ASSERT_EQ(f.window->proposals.size(), 1u);
  EXPECT_EQ(f.window->proposals[0].ops[0].range, (ByteRange{0, 1 + 3 * 4095}))
      << "what the model did not see stays";
}

TEST(AssistantCoordinatorTest, ChoosingAProviderStoresItAndReplacesTheClient) {
  Fixture f;
  f.defaults->set("ai.provider", "ollama");
  const std::shared_ptr<AIProvider> first = f.coordinator->provider();
  EXPECT_EQ(first->kind(), AIProviderKind::ollama);
  EXPECT_EQ(f.coordinator->provider(), first) << "cached";

  f.coordinator->chooseProvider();
  ASSERT_EQ(f.prompts().choicePrompts.size(), 1u);
  const ChoicePromptRequest& asked = f.prompts().choicePrompts[0];
  EXPECT_EQ(asked.alert.messageText, "AI Provider");
  EXPECT_EQ(asked.alert.informativeText, AssistantCoordinator::kProviderText);
  EXPECT_EQ(asked.alert.buttons, (std::vector<std::string>{"Choose", "Cancel"}));
  EXPECT_EQ(asked.choices, (std::vector<std::string>{"Anthropic (Claude)", "OpenAI-compatible", "Ollama (local)"}));
  EXPECT_EQ(asked.selected, 2u);
  EXPECT_EQ(asked.tooltip, "Pick the backend the assistant sends to \u2014 this re-creates any open assistant");
  EXPECT_EQ(std::pair(asked.width, asked.height), std::pair(260, 24));

  f.prompts().answerChoice(std::nullopt);
  EXPECT_EQ(f.defaults->string("ai.provider"), "ollama");
  EXPECT_EQ(f.providerChanges, 0);

  const int changes = f.keyStatusChanges;
  f.prompts().answerChoice(1);
  EXPECT_EQ(f.defaults->string("ai.provider"), "openai");
  EXPECT_EQ(f.coordinator->provider()->kind(), AIProviderKind::openai);
  EXPECT_EQ(f.made, (std::vector<AIProviderKind>{AIProviderKind::ollama, AIProviderKind::openai}));
  EXPECT_EQ(f.providerChanges, 1);
  EXPECT_EQ(f.keyStatusChanges, changes + 1);
}

TEST(AssistantCoordinatorTest, TheKeyIsTrimmedStoredAndItsFlagsCleared) {
  Fixture f;
  f.defaults->set("ai.keyVerified.anthropic", true);
  f.defaults->set("ai.keyFailed.anthropic", true);
  f.coordinator->setApiKey();
  ASSERT_EQ(f.prompts().textPrompts.size(), 1u);
  const TextPromptRequest& asked = f.prompts().textPrompts[0];
  EXPECT_EQ(asked.alert.messageText, "Anthropic (Claude) API Key");
  EXPECT_EQ(asked.alert.informativeText, "Stored in your keyring (Secret Service) \u2014 never logged or placed in URLs.");
  EXPECT_EQ(asked.alert.buttons, (std::vector<std::string>{"Save", "Cancel"}));
  EXPECT_EQ(std::pair(asked.fieldWidth, asked.fieldHeight), std::pair(320, 24));
  EXPECT_TRUE(asked.secure);

  f.prompts().answerText(" \n ");
  EXPECT_EQ(f.stores->of(AIProviderKind::anthropic)->secret, std::nullopt) << "blanks are not a key";
  EXPECT_EQ(f.flag("ai.keyFailed.anthropic"), true);

  // Stored where keyring calls run, never on the interface thread; the flags change once it is.
  const int changes = f.keyStatusChanges;
  f.prompts().answerText("  sk-ant-123\n");
  ASSERT_TRUE(MainQueue::runUntil([&] { return f.keyStatusChanges == changes + 1; }, std::chrono::seconds(30)));
  EXPECT_EQ(f.stores->of(AIProviderKind::anthropic)->stored(), "sk-ant-123");
  EXPECT_EQ(f.stores->of(AIProviderKind::anthropic)->mainThreadSaves, 0);
  EXPECT_EQ(f.flag("ai.keyVerified.anthropic"), false);
  EXPECT_EQ(f.flag("ai.keyFailed.anthropic"), false);
  EXPECT_TRUE(f.prompts().alerts.empty());

  // A keyring that refuses says why.
  f.defaults->set("ai.provider", "openai");
  f.stores->of(AIProviderKind::openai)->failure = "The keyring is locked.";
  f.coordinator->setApiKey();
  EXPECT_EQ(f.prompts().textPrompts.back().alert.messageText, "OpenAI-compatible API Key");
  f.prompts().answerText("sk-oa");
  ASSERT_TRUE(MainQueue::runUntil([&] { return !f.prompts().alerts.empty(); }, std::chrono::seconds(30)));
  ASSERT_EQ(f.prompts().alerts.size(), 1u);
  EXPECT_EQ(f.prompts().alerts[0].messageText, "Could not store the API key: The keyring is locked.");
  EXPECT_EQ(f.prompts().alerts[0].informativeText.find("sk-oa"), std::string::npos);

  // The local kind needs none.
  f.defaults->set("ai.provider", "ollama");
  f.coordinator->setApiKey();
  EXPECT_EQ(f.prompts().textPrompts.size(), 2u) << "no field to type into";
  ASSERT_EQ(f.prompts().alerts.size(), 2u);
  EXPECT_EQ(f.prompts().alerts[1].messageText, "Ollama (local) needs no API key");
  EXPECT_EQ(f.prompts().alerts[1].informativeText,
            "It runs locally. Configure its model/endpoint via the ai.ollama.model / ai.ollama.endpoint settings.");
  EXPECT_EQ(f.stores->of(AIProviderKind::ollama)->secret, std::nullopt);
}
