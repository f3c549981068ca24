#pragma once
// The client of an Ollama server, by default on this computer: no key, one streaming POST per
// request, and a reply of one JSON object per line, each understood by itself.
#include <optional>
#include <string>

#include "AI/LineStreamingSession.h"

namespace quarn {

class OllamaProvider final : public AIProvider {
 public:
  explicit OllamaProvider(AIConfig config) : config(std::move(config)) {}

  AIProviderKind kind() const override { return AIProviderKind::ollama; }
  std::shared_ptr<AICancellable> send(const AIRequest& request, std::function<void(const AIEvent&)> onEvent) override;

  StreamRequest makeURLRequest(const AIRequest& request) const;
  static StreamRequest makeURLRequest(const AIRequest& request, const AIConfig& config);
  static std::string makeBody(const AIRequest& request, const AIConfig& config);
  // The events of one line: tool calls (ids "ollama_<position in the line>"), text, the end (only
  // when "done" is the Boolean true).
  static void parseLineEvents(std::string_view line, std::vector<AIEvent>& out);

  const AIConfig config;
  LineStreamingSession::Options transport;
};

}  // namespace quarn
