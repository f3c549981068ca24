#pragma once
// Checks a parsed JSON document against a parsed JSON Schema: the type, object, array, number and
// string keywords and the four combinators, without references, definitions, formats or
// conditional keywords. It never fails: whatever it does not understand it ignores. Nothing
// recurses without bound (the walk and deep equality stop 512 levels down), and a pattern is
// compiled once per schema node and matched under a time limit.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarn {

struct SchemaDiagnostic {
  // "/" and the property names and array indices from the root joined by "/"; "/" at the root.
  std::string path;
  std::string message;
  friend bool operator==(const SchemaDiagnostic&, const SchemaDiagnostic&) = default;
};

namespace JSONSchemaValidator {

inline constexpr int maxDepth = 512;

// Every violation, in keyword order, depth first; empty when the document is valid.
std::vector<SchemaDiagnostic> validate(const nlohmann::json& instance, const nlohmann::json& schema);

// The type name of a value: "null", "boolean", "integer" (a whole number, 3.0 included),
// "number", "string", "array", "object".
std::string jsonType(const nlohmann::json& value);
// A whole number below 9e15 in magnitude as an integer (-0 as 0), else the shortest decimal form
// that reads back as the same double.
std::string num(double value);
// Deep equality: strings under canonical equivalence, numbers by value, booleans never equal to
// numbers; values nested deeper than maxDepth are never equal.
bool jsonEqual(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace JSONSchemaValidator

}  // namespace quarn
