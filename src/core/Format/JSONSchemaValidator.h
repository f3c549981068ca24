#pragma once
// Checks a parsed JSON document against a parsed JSON Schema: the type, object, array, number and
// string keywords and the four combinators, without references, definitions, formats or
// conditional keywords. It never fails: whatever it does not understand it ignores.
//
// Nothing grows without bound: the walk and deep equality stop 512 levels down, a pattern is
// compiled once per schema node and searched under a step limit per value and one for the whole
// validation, and duplicates are looked for among values of equal hash only. A check that a limit
// stops is neither a pass nor a violation: the validation stops there and says where.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Model/CancellationToken.h"

namespace quarn {

struct SchemaDiagnostic {
  // "/" and the property names and array indices from the root joined by "/"; "/" at the root.
  std::string path;
  std::string message;
  friend bool operator==(const SchemaDiagnostic&, const SchemaDiagnostic&) = default;
};

struct SchemaValidationLimits {
  // Steps of the regular-expression engine (each about ten thousand backtracking steps, some tenths
  // of a millisecond), for the search in one value and for all searches of one validation.
  int32_t patternStepsPerValue = 200;
  int64_t patternStepsInAll = 10'000;
  // Polled as the walk goes: a cancelled validation stops early.
  std::shared_ptr<const CancellationToken> cancellation;
};

struct SchemaValidation {
  // Violations, in keyword order, depth first.
  std::vector<SchemaDiagnostic> diagnostics;
  // Where a limit stopped the check and which limit (its message). The document is then neither
  // valid nor shown invalid beyond `diagnostics`, which were found before the stop.
  std::optional<SchemaDiagnostic> stoppedEarly;
  // Engine steps the pattern searches took in all.
  int64_t patternSteps = 0;

  bool isValid() const { return diagnostics.empty() && !stoppedEarly; }
};

namespace JSONSchemaValidator {

inline constexpr int maxDepth = 512;

// Why a validation stopped early.
inline constexpr const char* kTooDeepMessage = "nested deeper than 512 levels";
inline constexpr const char* kPatternBudgetMessage = "the time allowed for patterns ran out";
inline constexpr const char* kCancelledMessage = "validation was cancelled";
// "pattern /X/ ran out of time"
std::string patternTimeOutMessage(const std::string& pattern);

SchemaValidation validate(const nlohmann::json& instance, const nlohmann::json& schema,
                          const SchemaValidationLimits& limits = {});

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
