/*
 * Builds the message and tool arrays for a request body, keeping the order of the history and of
 * the tools. Both message forms start with the optional system prompt and finish with the optional
 * user turn through the same helpers, and differ in how they treat tool calls and results between
 * the two. Nothing is kept between calls; each function returns a fresh value.
 */
#include "AI/ProviderMessages.h"

#include "Context/ContextAssembler.h"

namespace quarn::ProviderMessages {

using nlohmann::json;

namespace {

const char* roleName(AIMessage::Role role) { return role == AIMessage::Role::assistant ? "assistant" : "user"; }

// The braces make an object, not an array, since each inner list is a pair that starts with a
// string.
json message(const char* role, std::string content) { return {{"role", role}, {"content", std::move(content)}}; }
json message(const char* role, const SharedText& content) { return message(role, content.str()); }

// The messages before the history, and the one after it.
void appendSystem(json& messages, const AIRequest& request, bool systemAsMessage) {
  if (systemAsMessage && request.systemPrompt) messages.push_back(message("system", *request.systemPrompt));
}

void appendUserTurn(json& messages, const AIRequest& request) {
  if (request.appendsUserTurn) messages.push_back(message("user", userContent(request)));
}

json arguments(const std::string& argumentsJSON, bool asObject) {
  if (!asObject) return argumentsJSON;
  // With exceptions off, bad text gives a discarded value, which is not an object. So {"a":1}
  // passes as it is, while [1] or a cut-off {"a": becomes {}.
  json parsed = json::parse(argumentsJSON, nullptr, false);
  return parsed.is_object() ? std::move(parsed) : json::object();
}

}  // namespace

std::string userContent(const AIRequest& request) {
  if (request.context.empty()) return request.instruction;
  return "Context:\n" + ContextAssembler::payloadText(request.context) + "\n\n" + request.instruction;
}

json chatMessages(const AIRequest& request, bool systemAsMessage) {
  json messages = json::array();
  appendSystem(messages, request, systemAsMessage);
  for (const AIMessage& earlier : request.history) messages.push_back(message(roleName(earlier.role), earlier.text));
  appendUserTurn(messages, request);
  return messages;
}

json functionChatMessages(const AIRequest& request, bool systemAsMessage, bool argumentsAsObject,
                          bool toolResultIncludesID) {
  json messages = json::array();
  appendSystem(messages, request, systemAsMessage);
  for (const AIMessage& earlier : request.history) {
    if (!earlier.toolCalls.empty()) {
      json calls = json::array();
      for (const ToolCall& call : earlier.toolCalls) {
        calls.push_back({{"id", call.id},
                         {"type", "function"},
                         {"function", {{"name", call.name}, {"arguments", arguments(call.argumentsJSON, argumentsAsObject)}}}});
      }
      // The role is fixed here whatever the message's own, and its text goes along even when
      // empty.
      json entry = message("assistant", earlier.text);
      entry["tool_calls"] = std::move(calls);
      messages.push_back(std::move(entry));
    } else if (!earlier.toolResults.empty()) {
      // One message can hold several results, and each gets an entry of its own; the message's own
      // text is not sent.
      for (const ToolResultMsg& result : earlier.toolResults) {
        json entry = message("tool", result.content);
        if (toolResultIncludesID) entry["tool_call_id"] = result.id;
        messages.push_back(std::move(entry));
      }
    } else {
      messages.push_back(message(roleName(earlier.role), earlier.text));
    }
  }
  appendUserTurn(messages, request);
  return messages;
}

json functionTools(std::span<const AITool> tools) {
  // No tools gives an empty array, not null.
  json array = json::array();
  for (AITool tool : tools) {
    json function = json::object();
    function["name"] = toString(tool);
    function["description"] = description(tool);
    function["parameters"] = inputSchema(tool);
    array.push_back({{"type", "function"}, {"function", std::move(function)}});
  }
  return array;
}

}  // namespace quarn::ProviderMessages
