/*
 * Feeds instance and schema text through JSONSchemaValidator::validate and compares the reported
 * diagnostics, by count, order, path and message, with written-out expectations. A table of small
 * cases goes through the keywords, including keyword values of the wrong kind. Later tests build
 * very deep or costly inputs to reach the depth, pattern and cancellation limits, where the result
 * carries a separate stoppedEarly entry beside the diagnostics found so far. The last test checks
 * uniqueItems against a plain comparison of pairs made with jsonEqual.
 */
#include "Format/JSONSchemaValidator.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace quarn;
using json = nlohmann::json;

namespace {

// One instance and one schema, both as JSON text. An empty expected list means the instance must
// be valid, which is also how a keyword value of an unusable kind, such as "minimum":"5", is shown
// to be ignored.
struct Case {
  std::string instance;
  std::string schema;
  // In the order the validator reports them, since the test compares position by position.
  std::vector<SchemaDiagnostic> expected;
};

// Several rows pin down less obvious semantics. 0.3 passes multipleOf 0.1 although the quotient in
// doubles is 2.9999999999999996, so the check needs a tolerance. String length counts code points:
// the emoji is 1 although it takes four UTF-8 bytes, and "e" with a combining accent is 2. That
// same decomposed text nevertheless equals the precomposed letter under enum and const, so
// equality follows canonical equivalence.
const std::vector<Case>& cases() {
  // A schema that is neither a boolean nor an object accepts everything, which is why "not":5
  // fails while "not":false passes. A list keyword with one unusable entry is dropped as a whole:
  // "oneOf":[false, 7] reports nothing, although false alone would give zero matches. In
  // [1,2,1.0,2] the items at 0 and 2 are equal as numbers, and the second pair at 1 and 3 is not
  // reported.
  static const std::vector<Case> table = {
      {"1", "false", {{"/", "value is not allowed"}}},
      {"1", "true", {}},
      {"1", "{}", {}},
      {"1", "5", {}},
      {"1", "\"string\"", {}},
      {R"({"a":1})", R"({"required":["b"]})", {{"/b", "missing required property \u201Cb\u201D"}}},
      {R"({"a":1})", R"({"required":"b"})", {}},
      {R"({"a":1})", R"({"required":["b", 1]})", {}},
      {"3", R"({"type":"number"})", {}},
      {"3.0", R"({"type":"integer"})", {}},
      {"3.5", R"({"type":"integer"})", {{"/", "expected integer, found number"}}},
      {"true", R"({"type":"number"})", {{"/", "expected number, found boolean"}}},
      {"7", R"({"type":["string","null"]})", {{"/", "expected string or null, found integer"}}},
      {"7", R"({"type":[]})", {{"/", "expected , found integer"}}},
      {"7", R"({"type":["string", 1]})", {}},
      {"7", R"({"type":"float"})", {{"/", "expected float, found integer"}}},
      {"5", R"({"exclusiveMinimum":5})", {{"/", "must be > 5"}}},
      {"5", R"({"exclusiveMaximum":5, "exclusiveMinimum":true})", {{"/", "must be < 5"}}},
      {"5", R"({"minimum":5, "maximum":5})", {}},
      {"1", R"({"minimum":2.5})", {{"/", "must be \u2265 2.5"}}},
      {"-1", R"({"minimum":-0.0})", {{"/", "must be \u2265 0"}}},
      {"1e21", R"({"maximum":1e20})", {{"/", "must be \u2264 1e+20"}}},
      {"1", R"({"minimum":"5"})", {}},
      {"true", R"({"minimum":5})", {}},
      {"0.3", R"({"multipleOf":0.1})", {}},
      {"3", R"({"multipleOf":0})", {}},
      {"3", R"({"multipleOf":2})", {{"/", "must be a multiple of 2"}}},
      {"\"\U0001F600\"", R"({"minLength":2})", {{"/", "must be at least 2 characters"}}},
      {"\"e\u0301\"", R"({"minLength":2, "maxLength":1})", {{"/", "must be at most 1 characters"}}},
      {"\"ab\"", R"({"minLength":2.5})", {}},
      {"\"banana\"", R"({"pattern":"nan"})", {}},
      {"\"banana\"", R"({"pattern":"^x"})", {{"/", "must match pattern /^x/"}}},
      {"\"banana\"", R"({"pattern":"("})", {}},
      {"\"\u00E9\"", R"({"pattern":"^\\p{L}$"})", {}},
      {"[1,2,1.0,2]", R"({"uniqueItems":true})", {{"/", "items must be unique (duplicate at 0 and 2)"}}},
      {"[true,1,\"a\"]", R"({"uniqueItems":true})", {}},
      {"[1,1]", R"({"uniqueItems":1})", {}},
      {"[1,2,3]",
       R"({"minItems":4, "maxItems":2})",
       {{"/", "must have at least 4 items"}, {"/", "must have at most 2 items"}}},
      {R"({"a":1})",
       R"({"minProperties":2, "maxProperties":0})",
       {{"/", "must have at least 2 properties"}, {"/", "must have at most 0 properties"}}},
      {"1", R"({"anyOf":[]})", {{"/", "does not match any of the allowed schemas"}}},
      {"1", R"({"anyOf":[{"type":"string"}, true]})", {}},
      {"1", R"({"oneOf":[{"type":"integer"}, {"minimum":0}]})", {{"/", "must match exactly one schema (matched 2)"}}},
      {"1", R"({"oneOf":[false, {"type":"string"}]})", {{"/", "must match exactly one schema (matched 0)"}}},
      {"1", R"({"oneOf":[false, 7]})", {}},
      {"1", R"({"not":{"type":"integer"}})", {{"/", "must not match the forbidden schema"}}},
      {"1", R"({"not":5})", {{"/", "must not match the forbidden schema"}}},
      {"1", R"({"not":false})", {}},
      {"3",
       R"({"allOf":[{"minimum":5},{"maximum":0}, false]})",
       {{"/", "must be \u2265 5"}, {"/", "must be \u2264 0"}, {"/", "value is not allowed"}}},
      {R"({"a":1,"b":2})",
       R"({"additionalProperties":false})",
       {{"/a", "additional property \u201Ca\u201D not allowed"},
        {"/b", "additional property \u201Cb\u201D not allowed"}}},
      {R"({"a":1,"b":2})",
       R"({"properties":{"a":{}}, "additionalProperties":{"type":"string"}})",
       {{"/b", "expected string, found integer"}}},
      {R"({"a":1})",
       R"({"properties":5, "additionalProperties":false})",
       {{"/a", "additional property \u201Ca\u201D not allowed"}}},
      {"[1,2]", R"({"items":[{"type":"string"}]})", {{"/0", "expected string, found integer"}}},
      {"[1,2]", R"({"items":false})", {{"/0", "value is not allowed"}, {"/1", "value is not allowed"}}},
      {R"({"tags":["a",2]})",
       R"({"properties":{"tags":{"items":{"type":"string"}}}})",
       {{"/tags/1", "expected string, found integer"}}},
      {R"({"a b/c":{"":1}})",
       R"({"properties":{"a b/c":{"properties":{"":false}}}})",
       {{"/a b/c/", "value is not allowed"}}},
      {"\"e\u0301\"", R"({"enum":["\u00E9"], "const":"\u00E9"})", {}},
      {"true", R"({"enum":[1]})", {{"/", "value is not one of the allowed values"}}},
      {"1", R"({"enum":[]})", {{"/", "value is not one of the allowed values"}}},
      {"1", R"({"enum":[1.0]})", {}},
      {"0", R"({"const":null})", {{"/", "value does not equal the required constant"}}},
      {"null", R"({"const":null})", {}},
      {R"({"a":[1,{"b":null}]})", R"({"const":{"a":[1.0,{"b":null}]}})", {}},
      {R"({"a":[1,{"b":null}]})",
       R"({"const":{"a":[1,{"b":false}]}})",
       {{"/", "value does not equal the required constant"}}},
      // Keywords run in a fixed order, whatever the schema's order.
      {"3",
       R"({"maximum":0, "not":{}, "type":"string", "enum":[4]})",
       {{"/", "expected string, found integer"},
        {"/", "value is not one of the allowed values"},
        {"/", "must be \u2264 0"},
        {"/", "must not match the forbidden schema"}}},
  };
  return table;
}

// The innermost pair is empty, so nested('[', ']', 3) gives "[[[]]]": three arrays, with no value
// three levels down.
std::string nested(char open, char close, size_t depth) { return std::string(depth, open) + std::string(depth, close); }

// The path of the value `levels` array levels down, each the first element.
std::string firstElementsPath(int levels) {
  std::string path;
  // Each level adds two bytes, so 300 levels make a path of 600 bytes. Zero levels would give an
  // empty string, not the "/" that the validator reports for the root.
  for (int i = 0; i < levels; ++i) path += "/0";
  return path;
}

}  // namespace

namespace quarn {
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SchemaDiagnostic. Paths in the limit tests exceed 1000 bytes, so only the first 40 are printed,
// with the full size beside them to tell two long paths apart.
void PrintTo(const SchemaDiagnostic& diagnostic, std::ostream* out) {
  *out << "{" << diagnostic.path.substr(0, 40) << (diagnostic.path.size() > 40 ? "…" : "") << " (" << diagnostic.path.size()
       << " bytes), " << diagnostic.message << "}";
}
}  // namespace quarn

TEST(JSONSchemaValidatorTest, Diagnostics) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.instance + " against " + c.schema);
    const json instance = json::parse(c.instance);
    const json schema = json::parse(c.schema);
    const SchemaValidation result = JSONSchemaValidator::validate(instance, schema);
    // None of these small inputs may reach a limit; a walk that stopped could lack diagnostics for
    // reasons unrelated to the keyword.
    EXPECT_FALSE(result.stoppedEarly);
    EXPECT_EQ(result.isValid(), c.expected.empty());
    const std::vector<SchemaDiagnostic>& diagnostics = result.diagnostics;
    // The loop below indexes both lists with one counter, so a difference in size has to end the
    // test first.
    ASSERT_EQ(diagnostics.size(), c.expected.size());
    for (size_t i = 0; i < diagnostics.size(); ++i) {
      EXPECT_EQ(diagnostics[i].path, c.expected[i].path);
      EXPECT_EQ(diagnostics[i].message, c.expected[i].message);
    }
  }
}

// Whole numbers print without an exponent up to 8999999999999999 and with one from 9e15. Both are
// below 2^53, so the doubles are exact and the two rows really sit on either side of the switch.
// Negative zero loses its sign, which the "minimum":-0.0 row of the table above relies on.
TEST(JSONSchemaValidatorTest, NumbersInMessages) {
  const std::pair<double, const char*> numbers[] = {
      {5, "5"},
      {-3, "-3"},
      {-0.0, "0"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {1e-7, "1e-07"},
      {8999999999999999.0, "8999999999999999"},
      {9e15, "9e+15"},
      {-1.5e300, "-1.5e+300"},
  };
  for (const auto& [value, text] : numbers) EXPECT_EQ(JSONSchemaValidator::num(value), text);
}

TEST(JSONSchemaValidatorTest, DeepDocumentsAndSchemasEndTheWalkInsteadOfTheProgram) {
  // Far beyond the depth at which the validator gives up. A walk that recursed through all these
  // levels could exhaust the call stack and end the test program, not just fail an expectation.
  constexpr size_t depth = 100'000;
  const std::string deep = nested('[', ']', depth);
  const json instance = json::parse(deep);
  std::string items;
  for (size_t i = 0; i < depth; ++i) items += "{\"items\":";
  // Here schema and instance go down together, one array element for each "items".
  const json itemsSchema = json::parse(items + "{\"type\":\"string\"}" + std::string(depth, '}'));
  std::string nots;
  for (size_t i = 0; i < depth; ++i) nots += "{\"not\":";
  // With "not" the schema gets deeper while the value stays the same, so the depth must also be
  // counted where the instance does not descend.
  const json notSchema = json::parse(nots + "false" + std::string(depth, '}'));
  EXPECT_TRUE(JSONSchemaValidator::validate(instance, itemsSchema).stoppedEarly);
  EXPECT_TRUE(JSONSchemaValidator::validate(instance, notSchema).stoppedEarly);

  // Within the limit the walk is complete.
  const json shallow = json::parse(nested('[', ']', 300));
  std::string shallowItems;
  for (size_t i = 0; i < 300; ++i) shallowItems += "{\"items\":";
  const json shallowSchema = json::parse(shallowItems + "{\"type\":\"string\"}" + std::string(300, '}'));
  // Valid because the string type is never applied: 300 "items" lead to values 300 levels down,
  // but the innermost array is at level 299 and empty.
  EXPECT_TRUE(JSONSchemaValidator::validate(shallow, shallowSchema).isValid());
  // Now a number sits exactly 300 levels down, where the string type applies, so one violation
  // with a path of 300 times "/0" proves that the walk reached the bottom.
  const json leaf = json::parse(std::string(300, '[') + "1" + std::string(300, ']'));
  const auto diagnostics = JSONSchemaValidator::validate(leaf, shallowSchema).diagnostics;
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].message, "expected string, found integer");
  EXPECT_EQ(diagnostics[0].path.size(), 600u);
}

// A check that a limit stops is neither a pass nor a violation: the validation stops there and
// says where and why, with the violations it found before.
TEST(JSONSchemaValidatorTest, EveryLimitStopsTheValidationAndNeverPasses) {
  // 600 levels exceed the limit by a small margin, so the exact place of the stop can be checked.
  const std::string deep = nested('[', ']', 600);
  std::string deepItems;
  for (size_t i = 0; i < 600; ++i) deepItems += "{\"items\":";
  deepItems += "{}" + std::string(600, '}');
  // Nests the schema alone: applied to the plain value 1, it must stop with the path still at "/".
  std::string deepAllOf;
  for (size_t i = 0; i < 600; ++i) deepAllOf += "{\"allOf\":[";
  deepAllOf += "{}";
  for (size_t i = 0; i < 600; ++i) deepAllOf += "]}";
  // The 28 letters can be split into non-empty runs in 2^27 ways, and the final "!" makes each of
  // them fail. A backtracking matcher for ^(a+)+$ therefore runs out of its allowance for a single
  // value.
  const std::string catastrophic = "\"" + std::string(28, 'a') + "!\"";
  // Without "foo" in it, this text makes x*y*foo fail only after the run of x has been given back
  // step by step: costly, but within the limit for one value.
  const std::string slow = "\"" + std::string(1000, 'x') + "\"";
  // A subschema tried on its own counts one level more: the limit falls a value earlier.
  const std::string path513 = firstElementsPath(513);
  const std::string path512 = firstElementsPath(512);
  // Cancelled before any validation begins, so that case must stop at the root with no
  // diagnostics, although both items of [1,2] violate the schema.
  const auto cancelled = std::make_shared<CancellationToken>();
  cancelled->cancel();

  // Hides the file's other Case inside this test.
  struct Case {
    std::string name;
    std::string instance;
    std::string schema;
    // Given by position: the step limit for one pattern on one value, the step budget of the whole
    // validation, and the cancellation token. Empty braces keep the defaults.
    SchemaValidationLimits limits;
    std::optional<SchemaDiagnostic> stop;  // none: decided without the undecided branch
    // Violations found before the stop stay in the result. In the budget case "/0" has already
    // failed its pattern when the budget of 1 runs out at "/1".
    std::vector<SchemaDiagnostic> found = {};
  };
  const std::string tooDeep = JSONSchemaValidator::kTooDeepMessage;
  const std::string timeOut = JSONSchemaValidator::patternTimeOutMessage("^(a+)+$");
  // An undecided branch matters only if it could change the answer. One decided match settles
  // anyOf, so the deep branch is forgotten there; for oneOf the same branch might be a second
  // match, so the validation stops. Under "not" a stop must not be turned into a pass, and under
  // enum, const and uniqueItems a comparison cut short must not count as "different".
  const std::vector<Case> cases = {
      {"the walk 512 levels down", deep, deepItems, {}, SchemaDiagnostic{path513, tooDeep}},
      {"a schema 512 levels deep", "1", deepAllOf, {}, SchemaDiagnostic{"/", tooDeep}},
      {"deep twins under uniqueItems", "[" + deep + "," + deep + "]", R"({"uniqueItems":true})", {},
       SchemaDiagnostic{"/", tooDeep}},
      {"a deep value against enum", deep, "{\"enum\":[1," + deep + "]}", {}, SchemaDiagnostic{"/", tooDeep}},
      {"a deep value against const", deep, "{\"const\":" + deep + "}", {}, SchemaDiagnostic{"/", tooDeep}},
      {"not over a deep walk", deep, "{\"not\":" + deepItems + "}", {}, SchemaDiagnostic{path512, tooDeep}},
      {"anyOf without a decided match", deep, "{\"anyOf\":[" + deepItems + ",{\"type\":\"string\"}]}", {},
       SchemaDiagnostic{path512, tooDeep}},
      {"anyOf with a decided match", deep, "{\"anyOf\":[" + deepItems + ",{\"type\":\"array\"}]}", {},
       std::nullopt},
      {"oneOf with an undecided branch", deep, "{\"oneOf\":[" + deepItems + ",{\"type\":\"array\"}]}", {},
       SchemaDiagnostic{path512, tooDeep}},
      {"a pattern out of time", "[" + catastrophic + ",\"b\"]", R"({"items":{"pattern":"^(a+)+$"}})", {},
       SchemaDiagnostic{"/0", timeOut}},
      {"a pattern out of time under not", catastrophic, R"({"not":{"pattern":"^(a+)+$"}})", {},
       SchemaDiagnostic{"/", timeOut}},
      {"the whole validation's pattern budget", "[\"y\"," + slow + "," + slow + "," + slow + "]",
       R"({"items":{"pattern":"x*y*foo"}})", SchemaValidationLimits{200, 1, nullptr},
       SchemaDiagnostic{"/1", JSONSchemaValidator::kPatternBudgetMessage},
       {{"/0", "must match pattern /x*y*foo/"}}},
      {"a cancelled validation", "[1,2]", R"({"items":{"type":"string"}})", SchemaValidationLimits{200, 10'000, cancelled},
       SchemaDiagnostic{"/", JSONSchemaValidator::kCancelledMessage}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SchemaValidation result =
        JSONSchemaValidator::validate(json::parse(c.instance), json::parse(c.schema), c.limits);
    // Compares optionals: both empty, or both set with equal path and message.
    EXPECT_EQ(result.stoppedEarly, c.stop);
    EXPECT_EQ(result.diagnostics, c.found);
    // A stopped validation is invalid even when it has no diagnostics, so a caller that asks only
    // isValid never takes an undecided document for a good one.
    EXPECT_EQ(result.isValid(), !c.stop && c.found.empty());
  }
}

TEST(JSONSchemaValidatorTest, PatternStepsAreCountedAgainstOneBudgetForTheWholeValidation) {
  // "x*y*foo" costs the engine some steps on each of these strings, never its limit per value.
  std::string values = "[";
  // Forty equal strings, so the steps spent on each should be nearly the same and the average
  // below is meaningful.
  for (int i = 0; i < 40; ++i) values += (i ? ",\"" : "\"") + std::string(1000, 'x') + "\"";
  const json instance = json::parse(values + "]");
  const json schema = json::parse(R"({"items":{"pattern":"x*y*foo"}})");

  // At under 200 steps a value, forty values need fewer than 8,000, so a budget of a million
  // cannot be what stops this run.
  const SchemaValidation unbounded = JSONSchemaValidator::validate(instance, schema, {200, 1'000'000, nullptr});
  ASSERT_FALSE(unbounded.stoppedEarly);
  EXPECT_EQ(unbounded.diagnostics.size(), 40u);
  // An average rounded down, measured here so that the test does not depend on the engine's own
  // way of counting steps.
  const int64_t perValue = unbounded.patternSteps / 40;
  ASSERT_GT(perValue, 0);
  // If one value came near its own limit of 200, the second run might stop for that reason and not
  // for the shared budget.
  ASSERT_LT(perValue, 200);

  // Enough for about ten values. Rounding can cost one: if 40 values took 1,030 steps, the average
  // would be 25 and the budget 250, while ten values need about 257. Hence the range of 8 to 10
  // diagnostics below.
  const int64_t budget = perValue * 10;
  const SchemaValidation bounded = JSONSchemaValidator::validate(instance, schema, {200, budget, nullptr});
  ASSERT_TRUE(bounded.stoppedEarly);
  EXPECT_EQ(bounded.stoppedEarly->message, JSONSchemaValidator::kPatternBudgetMessage);
  EXPECT_LE(bounded.patternSteps, budget);
  EXPECT_GE(bounded.diagnostics.size(), 8u);
  EXPECT_LT(bounded.diagnostics.size(), 11u);
  // Items are checked in order and each one fails, so the number of failures is also the index of
  // the item that was interrupted: after 9 diagnostics the stop is at "/9".
  EXPECT_EQ(bounded.stoppedEarly->path, "/" + std::to_string(bounded.diagnostics.size()));
}

TEST(JSONSchemaValidatorTest, UniqueItemsReportsTheFirstPairOfEqualItems) {
  const json unique = json::parse(R"({"uniqueItems":true})");
  // Returns the message of the first diagnostic, or nothing when the array was accepted.
  const auto firstPair = [&](const json& array) -> std::optional<std::string> {
    const auto diagnostics = JSONSchemaValidator::validate(array, unique).diagnostics;
    if (diagnostics.empty()) return std::nullopt;
    return diagnostics[0].message;
  };
  const auto pair = [](size_t i, size_t j) {
    return "items must be unique (duplicate at " + std::to_string(i) + " and " + std::to_string(j) + ")";
  };
  // "First" means the smallest first index, then the smallest second. In [1,2,3,2,1] the pair 1
  // and 3 is complete sooner in a scan from the left, yet 0 and 4 is expected. Key order in
  // objects does not matter and 2 equals 2.0, but array order counts, and true, 1 and "1" all
  // differ.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"[1,2,3,2,1]", pair(0, 4)},
      {R"(["b","a","b","a"])", pair(0, 2)},
      {"[\"\u00E9\", \"e\u0301\"]", pair(0, 1)},
      {R"([{"a":1,"b":[2]}, {"b":[2.0],"a":1}])", pair(0, 1)},
      {"[-0.0, 0]", pair(0, 1)},
      {"[true, 1, null, false, 0, \"1\"]", std::nullopt},
      {"[[1,2], [2,1], {\"a\":1}, {\"a\":2}]", std::nullopt},
  };
  for (const auto& [array, expected] : cases) {
    SCOPED_TRACE(array);
    EXPECT_EQ(firstPair(json::parse(array)), expected);
  }

  // Against every pair compared, over arrays with many repeats and values of every kind.
  const std::vector<json> pool = {json(1),         json(1.0),     json(2),          json("a"),
                                  json("b"),       json(true),    json(false),      json(nullptr),
                                  json::array({1}), json::array({1.0}), json::object({{"k", 1}}),
                                  json::object({{"k", "a"}})};
  // A fixed start gives the same arrays on each run, so a failure can be repeated.
  uint64_t seed = 12345;
  for (int round = 0; round < 300; ++round) {
    json array = json::array();
    // Lengths cycle through 0 to 16, which includes the empty and one-item arrays that cannot have
    // a pair.
    const size_t length = size_t(round % 17);
    for (size_t i = 0; i < length; ++i) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      // The unsigned multiplication wraps by design. The high bits are used because the low bits
      // of such a generator repeat after very few steps.
      array.push_back(pool[(seed >> 33) % pool.size()]);
    }
    std::optional<std::string> expected;
    // Both loops stop once a pair is set, so the lowest i wins and, for it, the lowest j.
    for (size_t i = 0; i < array.size() && !expected; ++i) {
      for (size_t j = i + 1; j < array.size() && !expected; ++j) {
        if (JSONSchemaValidator::jsonEqual(array[i], array[j])) expected = pair(i, j);
      }
    }
    SCOPED_TRACE(array.dump());
    EXPECT_EQ(firstPair(array), expected);
  }
}
