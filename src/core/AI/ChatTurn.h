#pragma once
// The transcript of the assistant panel: turns of the user and the assistant, each a list of
// segments (streamed text, tool-call summaries, an error, a cancel mark).
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "AI/AIRequest.h"

namespace quarn {

struct ChatSegment {
  struct Text {
    SharedText text;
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
// emphasised (the panel's Markdown); "\n\n" only between segments of different kinds. Long text
// is shared with the turn, not copied.
SharedText turnText(const ChatTurn& turn, bool emphasised = false);

// Follows one turn as it grows (text added to its last segment, segments added after it) and
// gives what its turnText gained since the last call, in time proportional to that, not to the
// whole turn. A turn only ever grows while it streams: its text gains at its end.
class TurnTextReader {
 public:
  explicit TurnTextReader(bool emphasised = false) : emphasised_(emphasised) {}
  // The text added since the last call; nothing when the turn is no longer a continuation of what
  // was read (a segment was taken away), and then a new reader must start over.
  std::optional<std::string> added(const ChatTurn& turn);

 private:
  bool emphasised_;
  // The segment being read and how much of its text was given.
  size_t segment_ = 0;
  size_t offset_ = 0;
  // The kind of the last segment that counted; none before any.
  std::optional<bool> previousWasText_;
  // Whether anything was given yet.
  bool anyGiven_ = false;
};

}  // namespace ChatTranscript

}  // namespace quarn
