#include "Format/JSONSchemaValidator.h"

#include <gtest/gtest.h>

using namespace quarn;
using json = nlohmann::json;

namespace {

struct Case {
  std::string instance;
  std::string schema;
  std::vector<SchemaDiagnostic> expected;
};

const std::vector<Case>& cases() {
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

std::string nested(char open, char close, size_t depth) { return std::string(depth, open) + std::string(depth, close); }

}  // namespace

TEST(JSONSchemaValidatorTest, Diagnostics) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.instance + " against " + c.schema);
    const json instance = json::parse(c.instance);
    const json schema = json::parse(c.schema);
    const std::vector<SchemaDiagnostic> diagnostics = JSONSchemaValidator::validate(instance, schema);
    ASSERT_EQ(diagnostics.size(), c.expected.size());
    for (size_t i = 0; i < diagnostics.size(); ++i) {
      EXPECT_EQ(diagnostics[i].path, c.expected[i].path);
      EXPECT_EQ(diagnostics[i].message, c.expected[i].message);
    }
  }
}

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
  constexpr size_t depth = 100'000;
  const std::string deep = nested('[', ']', depth);
  const json instance = json::parse(deep);
  const json pair = json::parse("[" + deep + "," + deep + "]");
  std::string items;
  for (size_t i = 0; i < depth; ++i) items += "{\"items\":";
  const json itemsSchema = json::parse(items + "{\"type\":\"string\"}" + std::string(depth, '}'));
  std::string nots;
  for (size_t i = 0; i < depth; ++i) nots += "{\"not\":";
  const json notSchema = json::parse(nots + "false" + std::string(depth, '}'));

  // Beyond 512 levels nothing is compared or walked: deep twins are not proven equal.
  EXPECT_TRUE(JSONSchemaValidator::validate(pair, json::parse(R"({"uniqueItems":true})")).empty());
  const json enumSchema = json::parse("{\"enum\":[" + deep + "]}");
  EXPECT_EQ(JSONSchemaValidator::validate(instance, enumSchema).size(), 1u);
  EXPECT_TRUE(JSONSchemaValidator::validate(instance, itemsSchema).empty());
  JSONSchemaValidator::validate(instance, notSchema);
  // Within the limit the walk is complete.
  const json shallow = json::parse(nested('[', ']', 300));
  std::string shallowItems;
  for (size_t i = 0; i < 300; ++i) shallowItems += "{\"items\":";
  const json shallowSchema = json::parse(shallowItems + "{\"type\":\"string\"}" + std::string(300, '}'));
  EXPECT_TRUE(JSONSchemaValidator::validate(shallow, shallowSchema).empty());
  const json leaf = json::parse(std::string(300, '[') + "1" + std::string(300, ']'));
  const auto diagnostics = JSONSchemaValidator::validate(leaf, shallowSchema);
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].message, "expected string, found integer");
  EXPECT_EQ(diagnostics[0].path.size(), 600u);
}

TEST(JSONSchemaValidatorTest, APatternThatRunsOutOfTimeSaysNothing) {
  const json schema = json::parse(R"({"items":{"pattern":"^(a+)+$"}})");
  const json instance = json::parse(R"(["aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!", "b", "aaa"])");
  const auto diagnostics = JSONSchemaValidator::validate(instance, schema);
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0], (SchemaDiagnostic{"/1", "must match pattern /^(a+)+$/"}));
}
