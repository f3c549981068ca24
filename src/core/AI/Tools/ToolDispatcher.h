#pragma once
// Runs one tool call of the model: parses its JSON arguments (anything but an object reads as
// {}), clamps every number to its limit, calls the context's closure and turns the outcome into a
// line for the transcript, a text for the model and an error flag. It never throws and never
// touches the document itself; every result's content is capped at 32,768 bytes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "AI/Tools/ToolContext.h"

namespace quarn {

struct ToolResult {
  // One short line shown to the user in the transcript.
  std::string summary;
  // What goes back to the model.
  std::string content;
  bool isError = false;

  friend bool operator==(const ToolResult&, const ToolResult&) = default;
};

struct ToolDispatcher {
  static constexpr size_t kResultCapBytes = 32768;
  static constexpr int64_t kMaxStartLine = INT64_MAX - 200;
  static constexpr int64_t kMaxLineCount = 200;
  static constexpr int64_t kMaxSearchMatches = 50;
  static constexpr int64_t kMaxProjectFiles = 500;

  ToolContext context;

  // The tool's wire name as the model sent it and the arguments as the text of a JSON object.
  ToolResult run(std::string_view tool, std::string_view argumentsJSON) const;
  // The same call, the context's reads done off the interface thread where it offers that:
  // `done` gets the result once, at once or later on the main thread. A request that became
  // invalid while its read ran answers with the reason, as every later call does.
  void run(std::string_view tool, std::string_view argumentsJSON, std::function<void(ToolResult)> done) const;

  // At most kResultCapBytes of UTF-8: longer text is cut there, a character at the cut is dropped
  // whole (even when all its bytes fitted), what is left is repaired and "\n… (result truncated)"
  // follows.
  static std::string cappedContent(std::string content);
};

}  // namespace quarn
