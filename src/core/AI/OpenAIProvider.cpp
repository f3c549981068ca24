/*
 * Sends a request to the chat-completions service and turns its streamed chunks back into events.
 * Going out, the key is read when the request is built, and the body takes a plain or a
 * tool-calling form depending on the request's tools. Coming back, parse unwraps each line and
 * passes chunk objects to events; text leaves at once, while tool call fragments gather in calls,
 * so one parser must see the lines of one reply in order.
 */
#include "AI/OpenAIProvider.h"

#include "AI/ProviderMessages.h"

namespace quarn {

using nlohmann::json;

std::shared_ptr<AICancellable> OpenAIProvider::send(const AIRequest& request,
                                                    std::function<void(const AIEvent&)> onEvent) {
  // The builder holds its own copies of the request, the settings and the store pointer, so it
  // does not depend on this provider when it runs.
  return LineStreamingSession::startWithKey<OpenAIStreamParser>(
      kind(), [request, config = config, secrets = secrets] { return makeURLRequest(request, config, secrets.get()); },
      kNoKeyMessage, std::move(onEvent), transport);
}

std::optional<StreamRequest> OpenAIProvider::makeURLRequest(const AIRequest& request, const AIConfig& config,
                                                          const SecretStore* secrets) {
  return requestWithKey(config, secrets, [&](StreamRequest& http, std::string key) {
    http.headers = {{"Authorization", "Bearer " + key}};
    http.body = makeBody(request, config);
  });
}

std::string OpenAIProvider::makeBody(const AIRequest& request, const AIConfig& config) {
  json body = {{"model", config.model}, {"max_tokens", config.maxTokens}, {"stream", true}};
  if (request.tools.empty()) {
    body["messages"] = ProviderMessages::chatMessages(request, true);
  } else {
    // The switches: system prompt as a message, arguments as JSON text, and an id on each result
    // to tie it to its call.
    body["messages"] = ProviderMessages::functionChatMessages(request, true, false, true);
    body["tools"] = ProviderMessages::functionTools(request.tools);
  }
  return compactJSON(body);
}

void OpenAIStreamParser::parse(std::string_view line, std::vector<AIEvent>& out) {
  const std::optional<std::string_view> payload = StreamLineParser::ssePayload(line);
  if (!payload) return;
  if (*payload == "[DONE]") {
    out.push_back(AIEvent::done());
    return;
  }
  // The document only views the payload, so its values must be used before the line's bytes go
  // away.
  if (!scratch_.parse(*payload)) return;
  const StreamJSON::Value chunk = scratch_.root();
  if (chunk.isObject()) events(chunk, out);
}

void OpenAIStreamParser::events(const StreamJSON::Value& chunk, std::vector<AIEvent>& out) {
  const StreamJSON::Value error = chunk["error"];
  if (std::optional<std::string> message = error.isObject() ? error["message"].string() : std::nullopt) {
    out.push_back(AIEvent::error(std::move(*message), AIErrorKind::transport));
    return;
  }
  const StreamJSON::Value choices = chunk["choices"];
  if (!choices.isArrayOfObjects()) return;
  const StreamJSON::Value choice = choices.firstChild();
  // An empty choices array passes the check above and stops here.
  if (!choice.exists()) return;
  const StreamJSON::Value delta = choice["delta"];
  if (delta.isObject()) {
    const StreamJSON::Value toolCalls = delta["tool_calls"];
    if (toolCalls.isArrayOfObjects()) {
      for (StreamJSON::Value entry = toolCalls.firstChild(); entry.exists(); entry = entry.nextSibling()) {
        // A missing index counts as 0. The id and name replace earlier ones, but arguments are
        // appended: {"a" and then :1} become {"a":1}.
        Pending& call = calls[entry["index"].integer().value_or(0)];
        if (std::optional<std::string> id = entry["id"].string()) call.id = std::move(*id);
        const StreamJSON::Value function = entry["function"];
        if (function.isObject()) {
          if (std::optional<std::string> name = function["name"].string()) call.name = std::move(*name);
          if (std::optional<std::string> arguments = function["arguments"].string()) call.args += *arguments;
        }
      }
    }
    for (const char* member : {"content", "refusal"}) {
      std::optional<std::string> text = delta[member].string();
      if (text && !text->empty()) out.push_back(AIEvent::textDelta(std::move(*text)));
    }
  }
  const StreamJSON::Value finish = choice["finish_reason"];
  // A null or absent reason means the reply goes on.
  if (!finish.isString()) return;
  if (finish.isString("tool_calls")) {
    for (auto& [index, call] : calls) {
      // A call without an id at index 2 gets call_2; empty arguments become {} so that they still
      // parse as an object.
      out.push_back(AIEvent::toolUse(call.id.empty() ? "call_" + std::to_string(index) : std::move(call.id),
                                     std::move(call.name), call.args.empty() ? "{}" : std::move(call.args)));
    }
    calls.clear();
  }
  out.push_back(AIEvent::done());
}

}  // namespace quarn
