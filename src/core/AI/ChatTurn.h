#pragma once
// The transcript of the assistant panel: turns of the user and the assistant, each a list of
// segments (streamed text, tool-call summaries, an error, a cancel mark).
#include <string>
#include <variant>
#include <vector>

#include "AI/AIRequest.h"

namespace quarn {

struct ChatSegment {
  struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
  };
  // The summary of a tool call.
  struct ToolCall {
    std::string summary;
    friend bool operator==(const ToolCall&, const ToolCall&) = default;
  };
  struct Error {
    std::string message;
    friend bool operator==(const Error&, const Error&) = default;
  };
  // The reply was stopped before any content.
  struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
  };

  std::variant<Text, ToolCall, Error, Cancelled> payload;

  static ChatSegment text(std::string text) { return {Text{std::move(text)}}; }
  static ChatSegment toolCall(std::string summary) { return {ToolCall{std::move(summary)}}; }
  static ChatSegment error(std::string message) { return {Error{std::move(message)}}; }
  static ChatSegment cancelled() { return {Cancelled{}}; }

  bool isText() const { return std::holds_alternative<Text>(payload); }

  friend bool operator==(const ChatSegment&, const ChatSegment&) = default;
};

struct ChatTurn {
  AIMessage::Role role = AIMessage::Role::user;
  std::vector<ChatSegment> segments;

  // Every segment is an empty text (true without segments).
  bool isEmpty() const;

  friend bool operator==(const ChatTurn&, const ChatTurn&) = default;
};

namespace ChatTranscript {

// How a turn reads as one text: text segments as they are; every other segment on a paragraph of
// its own, "› " + summary, "Error: " + message or "(cancelled)", between underscores when
// emphasised (the panel's Markdown); "\n\n" only between segments of different kinds.
std::string turnText(const ChatTurn& turn, bool emphasised = false);

}  // namespace ChatTranscript

}  // namespace quarn
