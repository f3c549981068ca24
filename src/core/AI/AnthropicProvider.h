#pragma once
// The client of the Anthropic Messages service: one streaming POST per request with the key in
// "x-api-key", its server-sent events turned into text pieces, tool calls (their arguments joined
// from "partial_json" fragments) and the end.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "AI/LineStreamingSession.h"
#include "AI/SecretStore.h"

namespace quarn {

// The one tool call being received; one per request.
class AnthropicStreamParser {
 public:
  // The events of one line of the stream.
  void parse(std::string_view line, std::vector<AIEvent>& out);
  // What one event object of the stream gives.
  std::optional<AIEvent> event(const StreamJSON::Value& object);

  std::optional<std::string> toolID;
  std::optional<std::string> toolName;
  std::string partialJSON;

 private:
  // The pending call as a toolUse, cleared; nothing without one.
  std::optional<AIEvent> closePendingCall();

  StreamJSON::Document scratch_;
};

class AnthropicProvider final : public AIProvider {
 public:
  // The settings window has no key field: the AI menu's item stores the key.
  static constexpr const char* kNoKeyMessage = "No API key. Add your Anthropic key with AI \u25B8 Set API Key\u2026";

  AnthropicProvider(AIConfig config, std::shared_ptr<SecretStore> secrets)
      : config(std::move(config)), secrets(std::move(secrets)) {}

  AIProviderKind kind() const override { return AIProviderKind::anthropic; }
  std::shared_ptr<AICancellable> send(const AIRequest& request, std::function<void(const AIEvent&)> onEvent) override;

  // The request with the key read now from `secrets` (send does this on the pool, at every
  // send); nothing when none (or an empty one) is stored.
  static std::optional<StreamRequest> makeURLRequest(const AIRequest& request, const AIConfig& config,
                                                     const SecretStore* secrets);
  static std::string makeBody(const AIRequest& request, const AIConfig& config);
  // One entry per history message, then the user turn when the request appends one.
  static nlohmann::json anthropicMessages(const AIRequest& request);
  // The part of the event mapping that needs no state: text, the end, an error.
  static std::optional<AIEvent> event(const StreamJSON::Value& object);

  const AIConfig config;
  const std::shared_ptr<SecretStore> secrets;
  LineStreamingSession::Options transport;
};

}  // namespace quarn
