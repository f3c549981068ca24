#pragma once
// Pure functions that turn a request into the JSON the chat-completions services read: the last
// user message's text, the "messages" array in a plain and a tool-calling form, and the "tools"
// array in the function form. The clients choose the switches.
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "AI/AIRequest.h"

namespace quarn::ProviderMessages {

// The instruction alone without context; else "Context:\n", the context's payload text, "\n\n"
// and the instruction. Nothing is trimmed.
std::string userContent(const AIRequest& request);

// An array of {"role", "content"} objects: the system prompt first when asked for and present,
// every history message by its text only (tool calls and results are left out), then the user
// turn when the request appends one.
nlohmann::json chatMessages(const AIRequest& request, bool systemAsMessage);

// As chatMessages, but a history message with tool calls goes as an assistant message with
// "tool_calls" (its arguments as the JSON text, or parsed into an object when argumentsAsObject,
// {} when they are not an object), and one with tool results as one "tool" message per result,
// with "tool_call_id" when toolResultIncludesID. Tool calls win over results in one message.
nlohmann::json functionChatMessages(const AIRequest& request, bool systemAsMessage, bool argumentsAsObject,
                                    bool toolResultIncludesID);

// An array with {"type": "function", "function": {"name", "description", "parameters"}} per tool.
nlohmann::json functionTools(std::span<const AITool> tools);

}  // namespace quarn::ProviderMessages
