#pragma once
// What a service streams back for one request: pieces of text, whole tool calls, and exactly one
// terminal event (an error or the end), after which nothing more arrives.
#include <string>
#include <variant>

namespace quarn {

// Only auth changes the state of the key (the service refused it: HTTP 401 or 403). Everything
// else is transport: network failures, other HTTP errors, errors inside the stream, a missing key.
enum class AIErrorKind { auth, transport };

struct AIEvent {
  struct TextDelta {
    std::string text;
    friend bool operator==(const TextDelta&, const TextDelta&) = default;
  };
  // One complete tool call, the three fields of a ToolCall.
  struct ToolUse {
    std::string id;
    std::string name;
    std::string argumentsJSON;
    friend bool operator==(const ToolUse&, const ToolUse&) = default;
  };
  // The message is shown to the user as it is.
  struct Error {
    std::string message;
    AIErrorKind kind = AIErrorKind::transport;
    friend bool operator==(const Error&, const Error&) = default;
  };
  struct Done {
    friend bool operator==(const Done&, const Done&) = default;
  };

  std::variant<TextDelta, ToolUse, Error, Done> payload;

  static AIEvent textDelta(std::string text) { return {TextDelta{std::move(text)}}; }
  static AIEvent toolUse(std::string id, std::string name, std::string argumentsJSON) {
    return {ToolUse{std::move(id), std::move(name), std::move(argumentsJSON)}};
  }
  static AIEvent error(std::string message, AIErrorKind kind) { return {Error{std::move(message), kind}}; }
  static AIEvent done() { return {Done{}}; }

  // An error or the end: the last event of a request.
  bool isTerminal() const {
    return std::holds_alternative<Error>(payload) || std::holds_alternative<Done>(payload);
  }

  friend bool operator==(const AIEvent&, const AIEvent&) = default;
};

}  // namespace quarn
