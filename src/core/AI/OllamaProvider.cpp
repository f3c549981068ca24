/*
 * Sends chat requests to an endpoint that needs no key and reads a reply in which every line is a
 * JSON object of its own, without a "data:" prefix. send creates the session and gives it a step
 * that builds the request later, off the caller's thread. During the transfer the session passes
 * each line to parseLineEvents, which keeps no state between lines apart from a reusable parse
 * buffer.
 */
#include "AI/OllamaProvider.h"

#include "AI/ProviderMessages.h"

namespace quarn {

using nlohmann::json;

std::shared_ptr<AICancellable> OllamaProvider::send(const AIRequest& request,
                                                    std::function<void(const AIEvent&)> onEvent) {
  std::shared_ptr<LineStreamingSession> session = LineStreamingSession::make(std::move(onEvent), parseLineEvents, transport);
  // The body, which writes out the whole history, is made on the pool.
  session->start([request, config = config]() -> std::variant<StreamRequest, std::string> {
    return makeURLRequest(request, config);
  });
  return session;
}

StreamRequest OllamaProvider::makeURLRequest(const AIRequest& request) const { return makeURLRequest(request, config); }

StreamRequest OllamaProvider::makeURLRequest(const AIRequest& request, const AIConfig& config) {
  StreamRequest http;
  http.url = config.endpoint;
  http.body = makeBody(request, config);
  http.protocols = AIEndpoint::protocols(config.endpoint, false);
  return http;
}

std::string OllamaProvider::makeBody(const AIRequest& request, const AIConfig& config) {
  json body = {{"model", config.model}, {"stream", true}, {"options", {{"num_predict", config.maxTokens}}}};
  // Without tools the "tools" member is left out altogether, not sent as an empty array.
  if (request.tools.empty()) {
    body["messages"] = ProviderMessages::chatMessages(request, true);
  } else {
    body["messages"] = ProviderMessages::functionChatMessages(request, true, true, false);
    body["tools"] = ProviderMessages::functionTools(request.tools);
  }
  return compactJSON(body);
}

void OllamaProvider::parseLineEvents(std::string_view line, std::vector<AIEvent>& out) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  if (line.empty()) return;
  // Each line is read by the thread of its request's transfer.
  thread_local StreamJSON::Document scratch;
  if (!scratch.parse(line)) return;
  const StreamJSON::Value object = scratch.root();
  if (!object.isObject()) return;
  // An error text ends the handling of the line, so a message beside it is ignored.
  if (std::optional<std::string> error = object["error"].string()) {
    out.push_back(AIEvent::error(std::move(*error), AIErrorKind::transport));
    return;
  }
  const StreamJSON::Value message = object["message"];
  if (message.isObject()) {
    const StreamJSON::Value toolCalls = message["tool_calls"];
    size_t position = 0;
    // position also advances past entries skipped for lack of a name: if the second of three has
    // none, the ids are ollama_0 and ollama_2.
    for (StreamJSON::Value entry = toolCalls.isArrayOfObjects() ? toolCalls.firstChild() : StreamJSON::Value(); entry.exists();
         entry = entry.nextSibling(), ++position) {
      const StreamJSON::Value function = entry["function"];
      std::optional<std::string> name = function.isObject() ? function["name"].string() : std::nullopt;
      if (!name) continue;
      const StreamJSON::Value arguments = function["arguments"];
      // Stays "{}" when the arguments are missing, null or a number. A string is taken as it is,
      // and an object or array is written out as compact JSON.
      std::string argumentsText = "{}";
      if (std::optional<std::string> text = arguments.string()) {
        argumentsText = std::move(*text);
      } else if (arguments.isObject() || arguments.isArray()) {
        argumentsText = arguments.compactText();
      }
      out.push_back(AIEvent::toolUse("ollama_" + std::to_string(position), std::move(*name), std::move(argumentsText)));
    }
    std::optional<std::string> content = message["content"].string();
    if (content && !content->empty()) out.push_back(AIEvent::textDelta(std::move(*content)));
  }
  // Comes last because the session drops whatever follows a terminal event, and the final line may
  // still carry text or tool calls. A missing or non-boolean "done" does not equal true.
  if (object["done"].boolean() == true) out.push_back(AIEvent::done());
}

}  // namespace quarn
