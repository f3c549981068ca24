#pragma once
// The six tools the model may call in agent mode, as the model sees them: wire name, description
// and JSON input schema. The schemas of the first five are built from one table of parameters.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Model/RawValue.h"

namespace quarn {

// The raw value is the wire name. kAllAITools is what a request offers, in this order.
enum class AITool { readFileRange, search, outline, enclosingNode, listProjectFiles, proposeEdit };

inline constexpr std::array<AITool, 6> kAllAITools = {AITool::readFileRange,   AITool::search,
                                                      AITool::outline,         AITool::enclosingNode,
                                                      AITool::listProjectFiles, AITool::proposeEdit};

std::string_view toString(AITool tool);
// Exactly one of the six wire names, letter case included.
template <>
std::optional<AITool> fromString<AITool>(std::string_view raw);

// The text the model reads about the tool.
std::string_view description(AITool tool);
// A JSON object: "type" "object", "properties" and "required".
nlohmann::json inputSchema(AITool tool);

struct ToolParameter {
  enum class JSONType { string, integer };

  std::string_view name;
  JSONType type = JSONType::string;
  std::string_view description;
  bool required = false;

  friend bool operator==(const ToolParameter&, const ToolParameter&) = default;
};

std::string_view toString(ToolParameter::JSONType type);

// The parameters of a tool in order; empty for propose_edit, whose schema is nested and fixed.
std::span<const ToolParameter> parameters(AITool tool);

}  // namespace quarn
