/*
 * Builds the JSON body of a streaming POST from an AIRequest and turns the lines of the reply into
 * events. send gives LineStreamingSession both halves: a closure that makes the request, and the
 * parser type that reads the answer. Each line goes first to a fast reader for plain text pieces,
 * and otherwise through a JSON document to AnthropicStreamParser::event. That method gathers a
 * tool call over several lines in toolID, toolName and partialJSON, and leaves the rest to the
 * stateless mapping.
 */
#include "AI/AnthropicProvider.h"

#include "AI/ProviderMessages.h"

namespace quarn {

using nlohmann::json;

std::shared_ptr<AICancellable> AnthropicProvider::send(const AIRequest& request,
                                                       std::function<void(const AIEvent&)> onEvent) {
  // The closure holds copies of the request, the config and the shared store rather than this
  // provider, so it does not depend on the provider still existing when it runs.
  return LineStreamingSession::startWithKey<AnthropicStreamParser>(
      kind(), [request, config = config, secrets = secrets] { return makeURLRequest(request, config, secrets.get()); },
      kNoKeyMessage, std::move(onEvent), transport);
}

std::optional<StreamRequest> AnthropicProvider::makeURLRequest(const AIRequest& request, const AIConfig& config,
                                                          const SecretStore* secrets) {
  return requestWithKey(config, secrets, [&](StreamRequest& http, std::string key) {
    http.headers = {{"x-api-key", std::move(key)}, {"anthropic-version", config.apiVersion}};
    http.body = makeBody(request, config);
  });
}

std::string AnthropicProvider::makeBody(const AIRequest& request, const AIConfig& config) {
  json body = {{"model", config.model},
               {"max_tokens", config.maxTokens},
               {"stream", true},
               {"messages", anthropicMessages(request)}};
  // The system prompt is a field of the body, not an entry in "messages"; without one the field is
  // left out. The same goes for "tools" below.
  if (request.systemPrompt) body["system"] = *request.systemPrompt;
  if (!request.tools.empty()) {
    json tools = json::array();
    for (AITool tool : request.tools)
      tools.push_back({{"name", toString(tool)}, {"description", description(tool)}, {"input_schema", inputSchema(tool)}});
    body["tools"] = std::move(tools);
  }
  return compactJSON(body);
}

json AnthropicProvider::anthropicMessages(const AIRequest& request) {
  json messages = json::array();
  for (const AIMessage& message : request.history) {
    // The kind of a message is decided by what it carries: tool calls first, then tool results,
    // and its role counts only when it has neither. Calls are sent as the assistant's and results
    // as the user's, as the service expects.
    if (!message.toolCalls.empty()) {
      json blocks = json::array();
      // A turn made of calls alone gets no text block, since the service refuses empty ones.
      if (!message.text.empty()) blocks.push_back({{"type", "text"}, {"text", message.text.str()}});
      for (const ToolCall& call : message.toolCalls) {
        // Parsing with exceptions off gives a discarded value for broken text, and that is not an
        // object either. So "", "[1]" and a half-received "{\"a\":" are all sent as {}, and the
        // history stays a valid request.
        json input = json::parse(call.argumentsJSON, nullptr, false);
        if (!input.is_object()) input = json::object();
        blocks.push_back({{"type", "tool_use"}, {"id", call.id}, {"name", call.name}, {"input", std::move(input)}});
      }
      messages.push_back({{"role", "assistant"}, {"content", std::move(blocks)}});
    } else if (!message.toolResults.empty()) {
      json blocks = json::array();
      for (const ToolResultMsg& result : message.toolResults) {
        // The id must be that of the tool_use block it answers; the service pairs the two by it.
        blocks.push_back({{"type", "tool_result"},
                          {"tool_use_id", result.id},
                          {"content", result.content},
                          {"is_error", result.isError}});
      }
      messages.push_back({{"role", "user"}, {"content", std::move(blocks)}});
    } else {
      messages.push_back(
          {{"role", message.role == AIMessage::Role::assistant ? "assistant" : "user"}, {"content", message.text.str()}});
    }
  }
  if (request.appendsUserTurn) messages.push_back({{"role", "user"}, {"content", ProviderMessages::userContent(request)}});
  return messages;
}

namespace {

// What the stateless mapping gives for an object of the type.
std::optional<AIEvent> statelessEvent(const StreamJSON::Value& object, const StreamJSON::Value& type) {
  if (type.isString("content_block_delta")) {
    const StreamJSON::Value delta = object["delta"];
    // Deltas that carry no string "text", such as pieces of tool arguments, give no event.
    if (std::optional<std::string> text = delta.isObject() ? delta["text"].string() : std::nullopt)
      return AIEvent::textDelta(std::move(*text));
    return std::nullopt;
  }
  if (type.isString("message_stop")) return AIEvent::done();
  if (type.isString("error")) {
    const StreamJSON::Value error = object["error"];
    std::optional<std::string> message = error.isObject() ? error["message"].string() : std::nullopt;
    // The kind is transport, not auth, so an error told inside the stream does not mark the stored
    // key as failed.
    return AIEvent::error(message.value_or("AI error"), AIErrorKind::transport);
  }
  return std::nullopt;
}

// The line nearly every reply is made of, exactly in this form:
// {"type":"content_block_delta","index":<n>,"delta":{"type":"text_delta","text":"<text>"}}. It is
// JSON whenever its text is a valid string, and then it means that text and nothing else, so it is
// read without a Document; any other line, however close, goes the general way. True when the
// payload was that line and its piece was added.
bool readTextPiece(std::string_view payload, std::vector<AIEvent>& out) {
  constexpr std::string_view kHead = R"({"type":"content_block_delta","index":)";
  constexpr std::string_view kMiddle = R"(,"delta":{"type":"text_delta","text":")";
  constexpr std::string_view kTail = R"(}})";
  if (!payload.starts_with(kHead)) return false;
  size_t at = kHead.size();
  size_t digits = 0;
  while (at + digits < payload.size() && payload[at + digits] >= '0' && payload[at + digits] <= '9') ++digits;
  // JSON allows no leading zero: "0" and "12" pass, "01" and an empty index do not. The digits are
  // never converted, so a long index cannot overflow.
  if (digits == 0 || (digits > 1 && payload[at] == '0')) return false;
  at += digits;
  if (payload.substr(at, kMiddle.size()) != kMiddle) return false;
  at += kMiddle.size();
  AIEvent::TextDelta piece;
  // The view starts just after the opening quote, and the length counts the raw bytes before the
  // closing one. For Hi"}} it is 2, so the tail is compared from offset 3, past the quote.
  const std::optional<size_t> length = StreamJSON::readStringContents(payload.substr(at), piece.text);
  if (!length || payload.substr(at + *length + 1) != kTail) return false;
  // The piece is added only once the whole line has matched. A refused line leaves `out` as it
  // was, and the general way can read it again without doubling text.
  out.emplace_back(std::move(piece));
  return true;
}

}  // namespace

std::optional<AIEvent> AnthropicProvider::event(const StreamJSON::Value& object) {
  return statelessEvent(object, object["type"]);
}

void AnthropicStreamParser::parse(std::string_view line, std::vector<AIEvent>& out) {
  const std::optional<std::string_view> payload = StreamLineParser::ssePayload(line);
  // The fast path skips event, which is sound because a text piece changes nothing in the pending
  // call.
  if (!payload || readTextPiece(*payload, out)) return;
  StreamLineParser::ssePayloadEvent(
      *payload, scratch_, [this](const StreamJSON::Value& object) { return event(object); }, out);
}

std::optional<AIEvent> AnthropicStreamParser::closePendingCall() {
  // Both parts are needed to name a call. The end of a text block also comes here and gives
  // nothing, as no call is pending then.
  if (!toolID || !toolName) return std::nullopt;
  AIEvent call = AIEvent::toolUse(std::move(*toolID), std::move(*toolName), partialJSON.empty() ? "{}" : partialJSON);
  // A moved-from optional still holds a value, so without these resets the next content_block_stop
  // would give a second call. A tool that received no arguments was given "{}" above, which keeps
  // them valid JSON.
  toolID.reset();
  toolName.reset();
  partialJSON.clear();
  return call;
}

std::optional<AIEvent> AnthropicStreamParser::event(const StreamJSON::Value& object) {
  const StreamJSON::Value type = object["type"];
  if (type.isString("content_block_start")) {
    const StreamJSON::Value block = object["content_block"];
    if (block.isObject() && block["type"].isString("tool_use")) {
      toolID = block["id"].string();
      toolName = block["name"].string();
      // Arguments left from an earlier block must not run into those of this one.
      partialJSON.clear();
    }
    return std::nullopt;
  }
  if (type.isString("content_block_delta")) {
    const StreamJSON::Value delta = object["delta"];
    if (std::optional<std::string> fragment = delta.isObject() ? delta["partial_json"].string() : std::nullopt) {
      // Fragments are joined unparsed, as they may break anywhere: {"pa and th":"x"} become
      // {"path":"x"} only when the block ends.
      partialJSON += *fragment;
      return std::nullopt;
    }
  }
  if (type.isString("content_block_stop")) return closePendingCall();
  // The end of the message closes a call still open; its own end then comes from the session.
  if (type.isString("message_stop") && toolID && toolName) return closePendingCall();
  // With no call open, message_stop reaches the stateless mapping and gives the done event.
  return statelessEvent(object, type);
}

}  // namespace quarn
