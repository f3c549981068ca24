#pragma once
// The client of a chat-completions service (the OpenAI one, or any with the same interface at
// "ai.openai.endpoint"): one streaming POST per request with "Authorization: Bearer <key>", its
// server-sent chunks turned into text, tool calls assembled by their "index" and emitted in
// ascending order when the service finishes with "tool_calls", and the end.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "AI/LineStreamingSession.h"
#include "AI/SecretStore.h"

namespace quarn {

class OpenAIStreamParser {
 public:
  struct Pending {
    std::string id;
    std::string name;
    std::string args;
  };

  void parse(std::string_view line, std::vector<AIEvent>& out);
  // The events of one chunk object, appended: content, refusal, tool calls, the end.
  void events(const StreamJSON::Value& chunk, std::vector<AIEvent>& out);

  std::map<int64_t, Pending> calls;

 private:
  StreamJSON::Document scratch_;
};

class OpenAIProvider final : public AIProvider {
 public:
  // The settings window has no key field: the AI menu's item stores the key.
  static constexpr const char* kNoKeyMessage = "No API key. Add your OpenAI key with AI \u25B8 Set API Key\u2026";

  OpenAIProvider(AIConfig config, std::shared_ptr<SecretStore> secrets)
      : config(std::move(config)), secrets(std::move(secrets)) {}

  AIProviderKind kind() const override { return AIProviderKind::openai; }
  std::shared_ptr<AICancellable> send(const AIRequest& request, std::function<void(const AIEvent&)> onEvent) override;

  // The request with the key read now from `secrets` (send does this on the pool, at every
  // send); nothing when none (or an empty one) is stored.
  static std::optional<StreamRequest> makeURLRequest(const AIRequest& request, const AIConfig& config,
                                                     const SecretStore* secrets);
  static std::string makeBody(const AIRequest& request, const AIConfig& config);

  const AIConfig config;
  const std::shared_ptr<SecretStore> secrets;
  LineStreamingSession::Options transport;
};

}  // namespace quarn
