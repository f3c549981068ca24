#pragma once
// What one turn of a conversation (or one rewrite of the selection) sends to a language model:
// the user's text with its document context, the earlier messages with their tool calls and
// results, the system prompt and the tools offered.
#include <optional>
#include <string>
#include <vector>

#include "AI/SharedText.h"
#include "AI/Tools/AITool.h"
#include "Context/ContextChunk.h"

namespace quarn {

// One tool call as the model made it.
struct ToolCall {
  // Given by the service, or made up by the stream parser when it gave none.
  std::string id;
  // The tool's wire name as sent; it may name no tool.
  std::string name;
  // The text of a JSON object; "{}" when the model sent no arguments.
  std::string argumentsJSON;

  friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

// The answer to one tool call, given back to the model.
struct ToolResultMsg {
  // The id of the call answered.
  std::string id;
  std::string content;
  bool isError = false;

  friend bool operator==(const ToolResultMsg&, const ToolResultMsg&) = default;
};

struct AIMessage {
  enum class Role { user, assistant };

  Role role = Role::user;
  // May be empty (an assistant message that only calls tools). Shared, not copied, with the
  // transcript it came from and with every copy of the request.
  SharedText text;
  std::vector<ToolCall> toolCalls;
  std::vector<ToolResultMsg> toolResults;

  friend bool operator==(const AIMessage&, const AIMessage&) = default;
};

struct AIRequest {
  // The message typed, or the edit instruction.
  std::string instruction;
  // Attached to this user turn, in order; empty means none.
  std::vector<ContextChunk> context;
  // Earlier messages, oldest first.
  std::vector<AIMessage> history;
  // Nothing means no system prompt is sent.
  std::optional<std::string> systemPrompt;
  // Offered to the model in this order; empty sends the request without tools.
  std::vector<AITool> tools;
  // The provider appends one last user message made of context and instruction
  // (ProviderMessages::userContent); when false the history goes as it is and instruction and
  // context are not sent.
  bool appendsUserTurn = true;

  friend bool operator==(const AIRequest&, const AIRequest&) = default;
};

}  // namespace quarn
