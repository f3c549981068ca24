/*
 * Turns a tool name and a JSON text from the model into a call on the context's closures, and the
 * answer into a ToolResult with a summary, a content and a failure flag. Arguments are read
 * leniently: a value of the wrong kind counts as absent, then takes a default, is clamped or makes
 * the call fail. The immediate run goes through uncapped() to one function per tool. The run with
 * a callback sends the three reads to the Later closures where set and hands everything else to
 * the immediate run. Both cap the content at the end, and both use the same call structs, so their
 * answers read alike.
 */
#include "AI/Tools/ToolDispatcher.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "AI/Tools/AITool.h"
#include "Encoding/UTF8Decoding.h"

namespace quarn {

namespace {

using nlohmann::json;

// Anything but a JSON object (invalid JSON, an array, a number, nothing) is no arguments at all.
json parseArguments(std::string_view text) {
  // The final false makes a syntax error yield a discarded value instead of an exception; that
  // value is no object, so it ends up as {} too.
  json parsed = json::parse(text.begin(), text.end(), nullptr, false);
  return parsed.is_object() ? std::move(parsed) : json::object();
}

// "+12", "-3", "007": one optional sign, then ASCII digits only, within the signed 64-bit range.
std::optional<int64_t> decimalInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // The magnitude is read unsigned because the lowest 64-bit integer, -9223372036854775808, has
  // one that doesn't fit in int64_t. More digits than 64 bits can hold come back as an error from
  // from_chars.
  uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr uint64_t kMax = uint64_t(std::numeric_limits<int64_t>::max());
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    // Negating after the cast would overflow for a magnitude of 2^63, so that one value is
    // returned directly.
    return magnitude == kMax + 1 ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return int64_t(magnitude);
}

// A whole JSON number in the signed 64-bit range, or a string holding a decimal integer;
// anything else (a fraction, null, "", " 12") is absent.
std::optional<int64_t> integerArgument(const json& arguments, const char* name) {
  const auto found = arguments.find(name);
  if (found == arguments.end()) return std::nullopt;
  // Must come before the is_number_integer test, which is true for unsigned numbers as well and
  // would let a value above the signed maximum wrap to a negative one.
  if (found->is_number_unsigned()) {
    const uint64_t value = found->get<uint64_t>();
    if (value > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return int64_t(value);
  }
  if (found->is_number_integer()) return found->get<int64_t>();
  // Lets 1e3 or 12.0 pass as 1000 and 12, while 2.5 is absent. The range is checked before the
  // cast, since converting a double outside it is undefined.
  if (found->is_number_float()) {
    const double value = found->get<double>();
    // 2^63 is the first double past the signed range.
    if (!std::isfinite(value) || value != std::trunc(value) || value < -9.223372036854775808e18 ||
        value >= 9.223372036854775808e18) {
      return std::nullopt;
    }
    return int64_t(value);
  }
  if (found->is_string()) return decimalInteger(found->get_ref<const std::string&>());
  return std::nullopt;
}

// An empty string counts as present: a "path" of "" is handed on as a path and doesn't stand for
// the active document.
std::optional<std::string> stringArgument(const json& arguments, const char* name) {
  const auto found = arguments.find(name);
  if (found == arguments.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Line feeds go between entries only, so "a" and "b" give "a\nb" with none at the end; `whenNone`
// keeps the model from getting an empty answer.
std::string joinedLines(const std::vector<std::string>& entries, const char* whenNone) {
  if (entries.empty()) return whenNone;
  std::string joined = entries.front();
  for (size_t i = 1; i < entries.size(); ++i) {
    joined += '\n';
    joined += entries[i];
  }
  return joined;
}

ToolResult failure(std::string summary, std::string content) { return {std::move(summary), std::move(content), true}; }

std::string documentName(const std::optional<std::string>& path) { return path.value_or("the active document"); }

// The three reads, each parsed from its arguments first and answered later or at once.
struct ReadCall {
  std::optional<std::string> path;
  int64_t first;
  int64_t count;

  explicit ReadCall(const json& arguments)
      : path(stringArgument(arguments, "path")),
        first(std::clamp<int64_t>(integerArgument(arguments, "start_line").value_or(1), 1,
                                  ToolDispatcher::kMaxStartLine)),
        count(std::clamp<int64_t>(integerArgument(arguments, "line_count").value_or(ToolDispatcher::kMaxLineCount), 1,
                                  ToolDispatcher::kMaxLineCount)) {}

  // The summary names the range asked for after clamping, not the lines that came back: first 10
  // and count 5 give 10 to 14, even if the file ends at 12.
  ToolResult result(std::string content) const {
    // An en dash between the two line numbers.
    std::string summary = "read lines " + std::to_string(first) + "\u2013" + std::to_string(first + count - 1) +
                          " of " + documentName(path);
    return {std::move(summary), std::move(content), false};
  }
};

// Holds its own copy of the query, so a search that answers later can still name it in the
// summary.
struct SearchCall {
  std::string query;
  int64_t limit;

  // Nothing without a usable query.
  static std::optional<SearchCall> of(const json& arguments) {
    std::optional<std::string> query = stringArgument(arguments, "query");
    if (!query || query->empty()) return std::nullopt;
    return SearchCall{std::move(*query),
                      std::clamp<int64_t>(integerArgument(arguments, "limit").value_or(ToolDispatcher::kMaxSearchMatches),
                                          1, ToolDispatcher::kMaxSearchMatches)};
  }
  static ToolResult missing() { return failure("search (no query)", "Missing 'query'."); }

  ToolResult result(const std::vector<std::string>& entries) const {
    return {"searched \"" + query + "\" (" + std::to_string(entries.size()) + " shown)",
            joinedLines(entries, "No matches."), false};
  }
};

struct ListCall {
  int64_t limit;

  explicit ListCall(const json& arguments)
      : limit(std::clamp<int64_t>(integerArgument(arguments, "limit").value_or(ToolDispatcher::kMaxProjectFiles), 1,
                                  ToolDispatcher::kMaxProjectFiles)) {}

  // Static because the summary needs only the paths, so the later answer has no call to keep.
  static ToolResult result(const std::vector<std::string>& paths) {
    return {"listed " + std::to_string(paths.size()) + " project files",
            joinedLines(paths, "No workspace folder open."), false};
  }
};

ToolResult readFileRange(const ToolContext& context, const json& arguments) {
  const ReadCall call(arguments);
  return call.result(context.readFileRange(call.path, call.first, call.count));
}

ToolResult search(const ToolContext& context, const json& arguments) {
  const std::optional<SearchCall> call = SearchCall::of(arguments);
  if (!call) return SearchCall::missing();
  return call->result(context.search(call->query, call->limit));
}

ToolResult outline(const ToolContext& context, const json& arguments) {
  const std::optional<std::string> path = stringArgument(arguments, "path");
  return {"outline of " + documentName(path), joinedLines(context.outline(path), "No outline."), false};
}

// An offset is required here, with no default to fall back on; finding no node at a given offset
// is an ordinary answer, not a failure.
ToolResult enclosingNode(const ToolContext& context, const json& arguments) {
  const std::optional<int64_t> offset = integerArgument(arguments, "byte_offset");
  if (!offset) return failure("enclosing_node (no offset)", "Missing 'byte_offset'.");
  std::string content = context.enclosingNode(*offset).value_or("No enclosing node (no parse tree at that offset).");
  return {"enclosing node at byte " + std::to_string(*offset), std::move(content), false};
}

ToolResult listProjectFiles(const ToolContext& context, const json& arguments) {
  return ListCall::result(context.listProjectFiles(ListCall(arguments).limit));
}

// All or nothing: the whole list is checked and converted before the context sees any of it, so
// one bad edit turns down the entire call. Offsets are a half-open range: start 5 and end 5 insert
// at byte 5, and an empty replacement over 5 to 8 deletes three bytes.
ToolResult proposeEdit(const ToolContext& context, const json& arguments) {
  const auto edits = arguments.find("edits");
  if (edits == arguments.end() || !edits->is_array() || edits->empty() ||
      !std::all_of(edits->begin(), edits->end(), [](const json& edit) { return edit.is_object(); })) {
    return failure("propose_edit (no edits)", "Missing 'edits' array.");
  }
  std::vector<EditProposal::Op> ops;
  ops.reserve(edits->size());
  for (const json& edit : *edits) {
    const std::optional<int64_t> start = integerArgument(edit, "start_byte");
    const std::optional<int64_t> end = integerArgument(edit, "end_byte");
    std::optional<std::string> replacement = stringArgument(edit, "replacement");
    if (!start || !end || !replacement || *start < 0 || *end < *start) {
      return failure("propose_edit (bad edit)", "Each edit needs start_byte \u2264 end_byte and a replacement string.");
    }
    ops.push_back({{*start, *end}, std::move(*replacement)});
  }
  // Validation has to come before proposeEdit, which puts the proposal in front of the user. The
  // reason serves as both summary and content.
  if (std::optional<std::string> reason = context.validateProposal(ops)) return failure(*reason, *reason);
  std::string summary = context.proposeEdit(ops);
  const size_t n = ops.size();
  return {std::move(summary), "Proposed " + std::to_string(n) + (n == 1 ? " edit" : " edits") + " for the user's review.",
          false};
}

ToolResult uncapped(const ToolContext& context, std::string_view toolName, std::string_view argumentsJSON) {
  // A request whose document changed or closed answers every call alike, whatever it names.
  if (std::optional<std::string> reason = context.invalidReason()) return failure(*reason, *reason);
  const std::optional<AITool> tool = fromString<AITool>(toolName);
  if (!tool) return failure("unknown tool " + std::string(toolName), "Unknown tool: " + std::string(toolName));
  const json arguments = parseArguments(argumentsJSON);
  switch (*tool) {
    case AITool::readFileRange: return readFileRange(context, arguments);
    case AITool::search: return search(context, arguments);
    case AITool::outline: return outline(context, arguments);
    case AITool::enclosingNode: return enclosingNode(context, arguments);
    case AITool::listProjectFiles: return listProjectFiles(context, arguments);
    case AITool::proposeEdit: return proposeEdit(context, arguments);
  }
  // Every enumerator returns inside the switch; this serves a value outside them.
  return failure("unknown tool " + std::string(toolName), "Unknown tool: " + std::string(toolName));
}

}  // namespace

// Only the content is capped, failures included; the summary keeps its length.
ToolResult ToolDispatcher::run(std::string_view toolName, std::string_view argumentsJSON) const {
  ToolResult result = uncapped(context, toolName, argumentsJSON);
  result.content = cappedContent(std::move(result.content));
  return result;
}

// `done` may be called before this returns, as it is for every call that takes the immediate path,
// so a caller must be ready for that.
void ToolDispatcher::run(std::string_view toolName, std::string_view argumentsJSON,
                         std::function<void(ToolResult)> done) const {
  // What a read answered later, unless the request has become invalid meanwhile.
  auto answer = [invalidReason = context.invalidReason, done](ToolResult result) {
    if (std::optional<std::string> reason = invalidReason()) result = failure(*reason, *reason);
    result.content = cappedContent(std::move(result.content));
    done(std::move(result));
  };
  // An invalid request leaves no tool here, so it skips the three branches below and falls to the
  // immediate run, which reports the reason without starting a read.
  const std::optional<AITool> tool = context.invalidReason() ? std::nullopt : fromString<AITool>(toolName);
  if (tool == AITool::readFileRange && context.readFileRangeLater) {
    const ReadCall call(parseArguments(argumentsJSON));
    // The closure gets its own copy of the call, whose path and range are needed for the summary
    // when the content arrives.
    context.readFileRangeLater(call.path, call.first, call.count,
                               [call, answer](std::string content) { answer(call.result(std::move(content))); });
    return;
  }
  if (tool == AITool::search && context.searchLater) {
    const std::optional<SearchCall> call = SearchCall::of(parseArguments(argumentsJSON));
    // With no query there is nothing to wait for, so the failure is answered at once and
    // searchLater isn't called.
    if (!call) return answer(SearchCall::missing());
    context.searchLater(call->query, call->limit,
                        [call = *call, answer](std::vector<std::string> entries) { answer(call.result(entries)); });
    return;
  }
  if (tool == AITool::listProjectFiles && context.listProjectFilesLater) {
    context.listProjectFilesLater(ListCall(parseArguments(argumentsJSON)).limit,
                                  [answer](std::vector<std::string> paths) { answer(ListCall::result(paths)); });
    return;
  }
  done(run(toolName, argumentsJSON));
}

// Content up to the cap is returned unchanged. Longer content is cut so that no UTF-8 sequence is
// split, and the note is added after the cut, so the result can be slightly longer than
// kResultCapBytes.
std::string ToolDispatcher::cappedContent(std::string content) {
  if (content.size() <= kResultCapBytes) return content;
  size_t kept = kResultCapBytes;
  const auto byteAt = [&](size_t index) { return uint8_t(content[index]); };
  while (kept > 0 && (byteAt(kept - 1) & 0xC0) == 0x80) --kept;
  // The loop above has stepped back over continuation bytes, so a lead byte now at the end has
  // lost its tail and goes as well. If the cut falls after E2 80 of the three bytes E2 80 A6, the
  // loop drops 80 and this line drops E2; an ASCII byte at the end stays.
  if (kept > 0 && byteAt(kept - 1) >= 0xC0) --kept;
  std::string capped = decodeUTF8Replacing(std::string_view(content.data(), kept));
  // A line feed, a horizontal ellipsis and the note.
  capped += "\n\u2026 (result truncated)";
  return capped;
}

}  // namespace quarn
