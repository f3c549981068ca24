// The three clients and their factory against a local server that speaks each service's protocol:
// what goes out (headers, the key exactly once, the body) and what comes back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "AI/AIProviderFactory.h"
#include "AI/AnthropicProvider.h"
#include "AI/OllamaProvider.h"
#include "AI/OpenAIProvider.h"
#include "Commands/AICommands.h"
#include "Commands/CommandRegistry.h"
#include "support/AIStreamSupport.h"
#include "support/InMemorySecretStore.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::EventLog;
using quarn::test::InMemorySecretStore;
using quarn::test::InMemorySecretStores;
using quarn::test::LocalHTTPServer;
using quarn::test::streamedReply;
using nlohmann::json;

namespace {

constexpr const char* kKey = "sk-test-0123456789";

AIRequest rewriteRequest() {
  AIRequest request;
  request.instruction = "Make it shorter";
  request.context = {ContextChunk{"Selection", Bytes{'a', 'b', 'c'}, ByteRange{0, 3}, false}};
  request.systemPrompt = "Be brief.";
  return request;
}

AIRequest agentRequest() {
  AIRequest request = rewriteRequest();
  request.tools = {AITool::search, AITool::outline};
  request.history = {AIMessage{AIMessage::Role::user, "Find x", {}, {}},
                     AIMessage{AIMessage::Role::assistant, "Looking.", {ToolCall{"c1", "search", "{\"query\":\"x\"}"}}, {}},
                     AIMessage{AIMessage::Role::user, "", {}, {ToolResultMsg{"c1", "3 matches", false}}},
                     AIMessage{AIMessage::Role::assistant, "", {ToolCall{"c2", "outline", "not json"}}, {}}};
  return request;
}

AIConfig configFor(AIProviderKind kind, const std::string& endpoint) {
  AIConfig config;
  config.endpoint = endpoint;
  config.model = "model-x";
  config.maxTokens = 321;
  config.apiVersion = "2023-06-01";
  (void)kind;
  return config;
}

// Every place a key could travel: the target, each header's name and value, the body.
size_t occurrences(const LocalHTTPServer::Request& request, const std::string& needle) {
  std::string all = request.target + "\n";
  for (const auto& [name, value] : request.headers) all += name + ": " + value + "\n";
  all += request.body;
  size_t count = 0;
  for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++count;
  return count;
}

size_t headerCount(const LocalHTTPServer::Request& request, const std::string& name) {
  size_t count = 0;
  for (const auto& header : request.headers) count += strcasecmp(header.first.c_str(), name.c_str()) == 0 ? 1 : 0;
  return count;
}

std::shared_ptr<InMemorySecretStore> storeWith(std::optional<std::string> key) {
  auto store = std::make_shared<InMemorySecretStore>();
  store->secret = std::move(key);
  return store;
}

EventLog sendAndWait(AIProvider& provider, const AIRequest& request) {
  EventLog log;
  provider.send(request, log.sink());
  EXPECT_TRUE(log.waitForEnd());
  EXPECT_EQ(log.terminalCount(), 1u);
  return log;
}

}  // namespace

TEST(AIProvidersTest, AnthropicSendsTheKeyOnceTheVersionAndTheMessagesBody) {
  LocalHTTPServer server;
  server.route("/v1/messages",
               streamedReply({"event: content_block_delta\n",
                              "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"Hi\"}}\n\n",
                              "data: {\"type\":\"message_stop\"}\n"}));
  AnthropicProvider provider(configFor(AIProviderKind::anthropic, server.url("/v1/messages")), storeWith(kKey));
  EventLog log = sendAndWait(provider, agentRequest());
  EXPECT_EQ(log.events, (std::vector<AIEvent>{AIEvent::textDelta("Hi"), AIEvent::done()}));

  ASSERT_EQ(server.requests().size(), 1u);
  const LocalHTTPServer::Request sent = server.requests()[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.header("content-type"), "application/json");
  EXPECT_EQ(sent.header("x-api-key"), kKey);
  EXPECT_EQ(headerCount(sent, "x-api-key"), 1u);
  EXPECT_EQ(occurrences(sent, kKey), 1u);
  EXPECT_EQ(sent.header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(sent.header("authorization"), std::nullopt);

  const json body = json::parse(sent.body);
  EXPECT_EQ(sent.body, body.dump()) << "compact";
  EXPECT_EQ(body["model"], "model-x");
  EXPECT_EQ(body["max_tokens"], 321);
  EXPECT_EQ(body["stream"], true);
  EXPECT_EQ(body["system"], "Be brief.");
  ASSERT_EQ(body["tools"].size(), 2u);
  EXPECT_EQ(body["tools"][0]["name"], "search");
  EXPECT_TRUE(body["tools"][0]["input_schema"].is_object());
  const json& messages = body["messages"];
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[0], json({{"role", "user"}, {"content", "Find x"}}));
  EXPECT_EQ(messages[1]["content"],
            json::parse("[{\"type\":\"text\",\"text\":\"Looking.\"},"
                        "{\"type\":\"tool_use\",\"id\":\"c1\",\"name\":\"search\",\"input\":{\"query\":\"x\"}}]"));
  EXPECT_EQ(messages[2], json::parse("{\"role\":\"user\",\"content\":[{\"type\":\"tool_result\",\"tool_use_id\":\"c1\","
                                     "\"content\":\"3 matches\",\"is_error\":false}]}"));
  EXPECT_EQ(messages[3]["content"],
            json::parse("[{\"type\":\"tool_use\",\"id\":\"c2\",\"name\":\"outline\",\"input\":{}}]"))
      << "an empty text gives no text block; arguments that are no object go as {}";
  EXPECT_EQ(messages[4]["role"], "user");
  EXPECT_EQ(messages[4]["content"], "Context:\n## Selection\nabc\n\nMake it shorter");
}

TEST(AIProvidersTest, OpenAISendsABearerKeyOnceAndTheSystemPromptAsAMessage) {
  LocalHTTPServer server;
  server.route("/v1/chat/completions",
               streamedReply({"data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"},\"finish_reason\":null}]}\n\n",
                              "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n", "data: [DONE]\n\n"}));
  OpenAIProvider provider(configFor(AIProviderKind::openai, server.url("/v1/chat/completions")), storeWith(kKey));
  for (const AIRequest& request : {rewriteRequest(), agentRequest()}) {
    const size_t before = server.requests().size();
    EventLog log = sendAndWait(provider, request);
    EXPECT_EQ(log.events, (std::vector<AIEvent>{AIEvent::textDelta("Hi"), AIEvent::done()}));
    ASSERT_EQ(server.requests().size(), before + 1);
    const LocalHTTPServer::Request sent = server.requests().back();
    EXPECT_EQ(sent.header("authorization"), std::string("Bearer ") + kKey);
    EXPECT_EQ(headerCount(sent, "authorization"), 1u);
    EXPECT_EQ(occurrences(sent, kKey), 1u);
    EXPECT_EQ(sent.header("x-api-key"), std::nullopt);
    const json body = json::parse(sent.body);
    EXPECT_EQ(body["max_tokens"], 321);
    EXPECT_EQ(body["messages"][0], json({{"role", "system"}, {"content", "Be brief."}}));
    EXPECT_EQ(body.contains("tools"), !request.tools.empty());
    if (!request.tools.empty()) {
      // Arguments as JSON text; tool results with their call's id.
      EXPECT_EQ(body["messages"][2]["tool_calls"][0]["function"]["arguments"], "{\"query\":\"x\"}");
      EXPECT_EQ(body["messages"][3], json({{"role", "tool"}, {"content", "3 matches"}, {"tool_call_id", "c1"}}));
    }
  }
}

TEST(AIProvidersTest, OllamaSendsNoKeyAndItsTokenLimitAsAnOption) {
  LocalHTTPServer server;
  server.route("/api/chat", streamedReply({"{\"message\":{\"role\":\"assistant\",\"content\":\"Hi\"},\"done\":false}\n",
                                           "{\"message\":{\"content\":\"\"},\"done\":true}\n"}));
  OllamaProvider provider(configFor(AIProviderKind::ollama, server.url("/api/chat")));
  EventLog log = sendAndWait(provider, agentRequest());
  EXPECT_EQ(log.events, (std::vector<AIEvent>{AIEvent::textDelta("Hi"), AIEvent::done()}));
  ASSERT_EQ(server.requests().size(), 1u);
  const LocalHTTPServer::Request sent = server.requests()[0];
  EXPECT_EQ(sent.header("content-type"), "application/json");
  EXPECT_EQ(sent.header("authorization"), std::nullopt);
  EXPECT_EQ(sent.header("x-api-key"), std::nullopt);
  const json body = json::parse(sent.body);
  EXPECT_EQ(body["options"], json({{"num_predict", 321}}));
  EXPECT_FALSE(body.contains("max_tokens"));
  // Arguments as objects; tool results without an id.
  EXPECT_EQ(body["messages"][2]["tool_calls"][0]["function"]["arguments"], json({{"query", "x"}}));
  EXPECT_EQ(body["messages"][3], json({{"role", "tool"}, {"content", "3 matches"}}));
}

TEST(AIProvidersTest, NoKeyOrAnEndpointAKeyMayNotGoToStartsNoTransfer) {
  LocalHTTPServer server;
  server.route("/v1", streamedReply({"data: [DONE]\n"}));
  struct Case {
    const char* name;
    std::shared_ptr<AIProvider> provider;
    std::string message;
  };
  const std::string offLoopback = "http://192.0.2.1:" + std::to_string(server.port()) + "/v1";
  const std::vector<Case> cases = {
      {"Anthropic without a key",
       std::make_shared<AnthropicProvider>(configFor(AIProviderKind::anthropic, server.url("/v1")), storeWith(std::nullopt)),
       "No API key. Add your Anthropic key with AI \u25B8 Set API Key\u2026"},
      {"OpenAI with an empty key",
       std::make_shared<OpenAIProvider>(configFor(AIProviderKind::openai, server.url("/v1")), storeWith("")),
       "No API key. Add your OpenAI key with AI \u25B8 Set API Key\u2026"},
      {"Anthropic over http off this computer",
       std::make_shared<AnthropicProvider>(configFor(AIProviderKind::anthropic, offLoopback), storeWith(kKey)),
       "The API key is only sent over https (plain http only to this computer): check ai.anthropic.endpoint."},
      {"OpenAI over http off this computer",
       std::make_shared<OpenAIProvider>(configFor(AIProviderKind::openai, "http://api.example.com/v1"), storeWith(kKey)),
       "The API key is only sent over https (plain http only to this computer): check ai.openai.endpoint."},
  };
  for (const Case& c : cases) {
    EventLog log = sendAndWait(*c.provider, rewriteRequest());
    EXPECT_EQ(log.events, std::vector<AIEvent>{AIEvent::error(c.message, AIErrorKind::transport)}) << c.name;
  }
  EXPECT_TRUE(server.requests().empty());
}

// A missing key sends the user where a key is stored: the AI menu's item, by its title.
TEST(AIProvidersTest, TheNoKeyMessageNamesTheMenuItemThatStoresTheKey) {
  CommandRegistry registry;
  AICommands::registerCommands(registry, CommandScope{});
  const std::optional<Command> setKey = registry.command("ai.setApiKey");
  ASSERT_TRUE(setKey && setKey->menuPath);
  const std::string item = setKey->menuPath->front() + " \u25B8 " + setKey->title;
  for (const std::string message : {AnthropicProvider::kNoKeyMessage, OpenAIProvider::kNoKeyMessage}) {
    EXPECT_NE(message.find(item), std::string::npos) << message;
    EXPECT_EQ(message.find("settings"), std::string::npos) << message;
  }
}

TEST(AIProvidersTest, KeysGoOverHttpsWithTheCertificateChecked) {
  test::TempDir dir;
  const test::TestCertificates certificates = test::TestCertificates::make(dir.path());
  LocalHTTPServer server(certificates.serverTLS());
  server.route("/v1/messages", streamedReply({"data: {\"type\":\"message_stop\"}\n"}));
  AnthropicProvider trusting(configFor(AIProviderKind::anthropic, server.url("/v1/messages")), storeWith(kKey));
  trusting.transport.caFile = certificates.authority;
  EXPECT_EQ(sendAndWait(trusting, rewriteRequest()).events, std::vector<AIEvent>{AIEvent::done()});
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("x-api-key"), kKey);

  // The system's authorities do not know the test's own.
  AnthropicProvider checking(configFor(AIProviderKind::anthropic, server.url("/v1/messages")), storeWith(kKey));
  EventLog refused = sendAndWait(checking, rewriteRequest());
  ASSERT_EQ(refused.events.size(), 1u);
  const auto* error = std::get_if<AIEvent::Error>(&refused.events[0].payload);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind, AIErrorKind::transport);
  EXPECT_EQ(server.requests().size(), 1u);
}

// The key is read at every send, where keyring calls run: a keyring that takes long to answer, or
// asks the user to unlock it, never holds up the interface thread.
TEST(AIProvidersTest, TheFactoryHandsOverAKeyStoreThatIsReadAtEverySend) {
  LocalHTTPServer server;
  server.route("/v1", streamedReply({"data: [DONE]\n"}));
  auto defaults = JSONFileDefaultsStore::memoryOnly("test");
  for (AIProviderKind kind : kAllAIProviderKinds) defaults->set(AIConfig::key(kind, "endpoint"), server.url("/v1"));
  defaults->set(AIConfig::key(AIProviderKind::openai, "model"), "gpt-test");
  InMemorySecretStores stores;

  for (AIProviderKind kind : kAllAIProviderKinds) {
    const std::shared_ptr<AIProvider> provider = AIProviderFactory::make(kind, *defaults, stores);
    EXPECT_EQ(provider->kind(), kind);
  }
  const std::shared_ptr<AIProvider> openai = AIProviderFactory::make(AIProviderKind::openai, *defaults, stores);
  EXPECT_EQ(sendAndWait(*openai, rewriteRequest()).events,
            std::vector<AIEvent>{AIEvent::error(OpenAIProvider::kNoKeyMessage, AIErrorKind::transport)});
  // Saved after the client was made: its next send carries it.
  ASSERT_EQ(stores.of(AIProviderKind::openai)->save("sk-later"), std::nullopt);
  EXPECT_EQ(sendAndWait(*openai, rewriteRequest()).events, std::vector<AIEvent>{AIEvent::done()});
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer sk-later");
  EXPECT_EQ(json::parse(server.requests()[0].body)["model"], "gpt-test");
  EXPECT_EQ(stores.of(AIProviderKind::openai)->reads, 2);
  EXPECT_EQ(stores.of(AIProviderKind::openai)->mainThreadReads, 0);

  const std::shared_ptr<AIProvider> ollama = AIProviderFactory::make(AIProviderKind::ollama, *defaults, stores);
  sendAndWait(*ollama, rewriteRequest());
  EXPECT_EQ(stores.of(AIProviderKind::ollama)->reads, 0) << "the local kind reads no key store";
}
