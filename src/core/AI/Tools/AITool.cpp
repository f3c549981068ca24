/*
 * Gives each tool its wire name, description, parameters and JSON input schema. The name and
 * description switches and the parameter tables hold the facts, and the rest is derived from them:
 * fromString searches kAllAITools through toString, and inputSchema turns the table that
 * parameters() returns into JSON. proposeEdit takes a path of its own, because its nested array of
 * edits doesn't fit the flat tables. Nothing here changes after start-up, so the functions can be
 * called in any order.
 */
#include "AI/Tools/AITool.h"

namespace quarn {

namespace {

using Type = ToolParameter::JSONType;

constexpr std::string_view kPathDescription = "Workspace-relative path; omit for the active document.";

// The limits named in these texts are only words for the model; the dispatcher clamps with
// constants of its own, so a changed limit has to be changed in both places and in description().
// The tables have static storage, which keeps the spans handed out by parameters() valid.
constexpr ToolParameter kReadFileRange[] = {
    {"path", Type::string, kPathDescription, false},
    {"start_line", Type::integer, "1-based first line.", true},
    {"line_count", Type::integer, "How many lines (max 200).", false},
};
constexpr ToolParameter kSearch[] = {
    {"query", Type::string, "Literal string to find.", true},
    {"limit", Type::integer, "Max matches (max 50).", false},
};
constexpr ToolParameter kOutline[] = {
    {"path", Type::string, kPathDescription, false},
};
constexpr ToolParameter kEnclosingNode[] = {
    {"byte_offset", Type::integer, "Byte offset into the active document.", true},
};
constexpr ToolParameter kListProjectFiles[] = {
    {"limit", Type::integer, "Max paths (max 500).", false},
};

// A brace list of pairs that each start with a string becomes a JSON object, here {"type": ...,
// "description": ...}; both views are copied into it.
nlohmann::json property(std::string_view type, std::string_view description) {
  return {{"type", type}, {"description", description}};
}

nlohmann::json proposeEditSchema() {
  nlohmann::json item = {
      {"type", "object"},
      {"properties",
       {{"start_byte", property("integer", "Byte offset where the replaced range begins.")},
        {"end_byte", property("integer", "Byte offset where the replaced range ends (exclusive).")},
        {"replacement", property("string", "Replacement text (empty deletes the range).")}}},
      {"required", nlohmann::json::array({"start_byte", "end_byte", "replacement"})},
  };
  nlohmann::json edits = {{"type", "array"}, {"description", "All edits to propose."}, {"items", std::move(item)}};
  // Starting from object() and assigning by key makes this an object without relying on how a
  // brace list with a single pair is read.
  nlohmann::json properties = nlohmann::json::object();
  properties["edits"] = std::move(edits);
  return {{"type", "object"}, {"properties", std::move(properties)}, {"required", nlohmann::json::array({"edits"})}};
}

}  // namespace

std::string_view toString(AITool tool) {
  switch (tool) {
    case AITool::readFileRange: return "read_file_range";
    case AITool::search: return "search";
    case AITool::outline: return "outline";
    case AITool::enclosingNode: return "enclosing_node";
    case AITool::listProjectFiles: return "list_project_files";
    case AITool::proposeEdit: return "propose_edit";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

// Comparing with toString's own output keeps the two directions in step, but a new tool is
// recognised only once it is in kAllAITools too.
template <>
std::optional<AITool> fromString<AITool>(std::string_view raw) {
  for (AITool tool : kAllAITools) {
    if (toString(tool) == raw) return tool;
  }
  return std::nullopt;
}

std::string_view description(AITool tool) {
  switch (tool) {
    case AITool::readFileRange:
      return "Read a bounded range of lines from a file (the active document if path is omitted). Returns up to 200 "
             "lines.";
    case AITool::search:
      return "Search the active document for a literal string. Returns up to 50 matches as line: preview. (Use "
             "list_project_files + read_file_range to explore other files.)";
    case AITool::outline: return "Get the structural outline (symbols/keys) of the active document.";
    case AITool::enclosingNode: return "Get the source structure node enclosing a byte offset in the active document.";
    case AITool::listProjectFiles:
      return "List files in the open workspace folder (gitignore-filtered). Returns up to 500 relative paths.";
    case AITool::proposeEdit:
      return "Propose edits to the active document for the user to review (per-hunk accept/reject; NEVER "
             "auto-applied). Pass ALL edits in a single call as `edits`, each {start_byte, end_byte, replacement} "
             "(end_byte exclusive; empty replacement deletes).";
  }
  return "";
}

std::string_view toString(ToolParameter::JSONType type) { return type == Type::integer ? "integer" : "string"; }

std::span<const ToolParameter> parameters(AITool tool) {
  switch (tool) {
    case AITool::readFileRange: return kReadFileRange;
    case AITool::search: return kSearch;
    case AITool::outline: return kOutline;
    case AITool::enclosingNode: return kEnclosingNode;
    case AITool::listProjectFiles: return kListProjectFiles;
    case AITool::proposeEdit: return {};
  }
  return {};
}

// For search this gives properties "query" and "limit" and required ["query"].
nlohmann::json inputSchema(AITool tool) {
  if (tool == AITool::proposeEdit) return proposeEditSchema();
  nlohmann::json properties = nlohmann::json::object();
  // Begun as an array so that a tool with no required parameter, such as outline, gets [] and not
  // null.
  nlohmann::json required = nlohmann::json::array();
  for (const ToolParameter& parameter : parameters(tool)) {
    properties[std::string(parameter.name)] = property(toString(parameter.type), parameter.description);
    if (parameter.required) required.push_back(parameter.name);
  }
  return {{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}};
}

}  // namespace quarn
