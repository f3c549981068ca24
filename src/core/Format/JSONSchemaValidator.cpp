#include "Format/JSONSchemaValidator.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>

#include "Encoding/UTF8Decoding.h"
#include "Encoding/UnicodeCharacters.h"

namespace quarn::JSONSchemaValidator {

namespace {

using json = nlohmann::json;

// ICU's time limit counts steps of its match engine, each on the order of a millisecond: a pattern
// that backtracks catastrophically gives up instead of hanging the window.
constexpr int32_t kPatternTimeLimit = 200;

bool isWholeNumber(double value) { return value == std::round(value); }

// The number as a double; none for booleans and non-numbers.
std::optional<double> asNumber(const json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

// A count or bound as plain decimal digits.
std::string integerText(double value) {
  if (std::fabs(value) < 9e15) return std::to_string(int64_t(value));
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0);
  return std::string(buffer, result.ptr);
}

std::optional<double> wholeNumber(const json& value) {
  std::optional<double> number = asNumber(value);
  if (!number || !isWholeNumber(*number)) return std::nullopt;
  return number;
}

size_t scalarCount(const std::string& text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  size_t count = 0;
  for (size_t at = 0; at < text.size(); ++count) {
    size_t subpart = 1;
    const size_t length = utf8SequenceLength(std::span<const uint8_t>(bytes + at, text.size() - at), &subpart);
    at += length ? length : std::max<size_t>(subpart, 1);
  }
  return count;
}

std::string quoted(const std::string& name) { return "\u201C" + name + "\u201D"; }

bool equalAt(const json& a, const json& b, int depth) {
  if (depth > maxDepth) return false;
  if (a.is_null() && b.is_null()) return true;
  if (a.is_string() && b.is_string()) {
    return UnicodeCharacters::canonicallyEqual(a.get_ref<const std::string&>(), b.get_ref<const std::string&>());
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!equalAt(a[i], b[i], depth + 1)) return false;
    }
    return true;
  }
  if (a.is_object() && b.is_object()) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a.items()) {
      const auto other = b.find(key);
      if (other == b.end() || !equalAt(value, *other, depth + 1)) return false;
    }
    return true;
  }
  if (a.is_boolean() || b.is_boolean()) return a.is_boolean() && b.is_boolean() && a.get<bool>() == b.get<bool>();
  if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
  return false;
}

class Walker {
 public:
  void check(const json& value, const json& schema, const std::string& path, int depth,
             std::vector<SchemaDiagnostic>& out) {
    if (depth > maxDepth) return;
    if (schema.is_boolean()) {
      if (!schema.get<bool>()) add(out, path, "value is not allowed");
      return;
    }
    if (!schema.is_object()) return;
    checkType(value, schema, path, out);
    checkRequired(value, schema, path, out);
    checkProperties(value, schema, path, depth, out);
    checkAdditionalProperties(value, schema, path, depth, out);
    checkItems(value, schema, path, depth, out);
    checkEnumAndConst(value, schema, path, out);
    checkNumberBounds(value, schema, path, out);
    checkStringConstraints(value, schema, path, out);
    checkArrayConstraints(value, schema, path, out);
    checkObjectConstraints(value, schema, path, out);
    checkCombinators(value, schema, path, depth, out);
  }

 private:
  static void add(std::vector<SchemaDiagnostic>& out, const std::string& path, std::string message) {
    out.push_back({path.empty() ? "/" : path, std::move(message)});
  }

  static const json* keyword(const json& schema, const char* name) {
    const auto found = schema.find(name);
    return found == schema.end() ? nullptr : &*found;
  }

  static bool allStrings(const json& array) {
    return std::all_of(array.begin(), array.end(), [](const json& item) { return item.is_string(); });
  }

  // Validated as a whole document would be, into a list that is then dropped.
  bool passes(const json& value, const json& schema, const std::string& path, int depth) {
    std::vector<SchemaDiagnostic> isolated;
    check(value, schema, path, depth, isolated);
    return isolated.empty();
  }

  void checkType(const json& value, const json& schema, const std::string& path, std::vector<SchemaDiagnostic>& out) {
    const json* x = keyword(schema, "type");
    if (!x || !(x->is_string() || (x->is_array() && allStrings(*x)))) return;
    const std::string type = jsonType(value);
    std::string listed;
    bool matched = false;
    auto consider = [&](const std::string& name) {
      matched = matched || name == type || (name == "number" && type == "integer");
      listed += listed.empty() ? name : " or " + name;
    };
    if (x->is_string()) {
      consider(x->get_ref<const std::string&>());
    } else {
      for (const json& name : *x) consider(name.get_ref<const std::string&>());
    }
    if (!matched) add(out, path, "expected " + listed + ", found " + type);
  }

  void checkRequired(const json& value, const json& schema, const std::string& path,
                     std::vector<SchemaDiagnostic>& out) {
    const json* x = keyword(schema, "required");
    if (!x || !x->is_array() || !allStrings(*x) || !value.is_object()) return;
    for (const json& item : *x) {
      const std::string& name = item.get_ref<const std::string&>();
      if (!value.contains(name)) add(out, path + "/" + name, "missing required property " + quoted(name));
    }
  }

  void checkProperties(const json& value, const json& schema, const std::string& path, int depth,
                       std::vector<SchemaDiagnostic>& out) {
    const json* x = keyword(schema, "properties");
    if (!x || !x->is_object() || !value.is_object()) return;
    for (const auto& [name, subschema] : x->items()) {
      const auto member = value.find(name);
      if (member != value.end()) check(*member, subschema, path + "/" + name, depth + 1, out);
    }
  }

  void checkAdditionalProperties(const json& value, const json& schema, const std::string& path, int depth,
                                 std::vector<SchemaDiagnostic>& out) {
    const json* x = keyword(schema, "additionalProperties");
    if (!x || !value.is_object()) return;
    const json* properties = keyword(schema, "properties");
    if (properties && !properties->is_object()) properties = nullptr;
    for (const auto& [key, member] : value.items()) {
      if (properties && properties->contains(key)) continue;
      if (x->is_boolean()) {
        if (!x->get<bool>()) add(out, path + "/" + key, "additional property " + quoted(key) + " not allowed");
      } else if (x->is_object()) {
        check(member, *x, path + "/" + key, depth + 1, out);
      }
    }
  }

  void checkItems(const json& value, const json& schema, const std::string& path, int depth,
                  std::vector<SchemaDiagnostic>& out) {
    const json* x = keyword(schema, "items");
    if (!x || !value.is_array()) return;
    const size_t count = x->is_array() ? std::min(x->size(), value.size()) : value.size();
    for (size_t i = 0; i < count; ++i) {
      check(value[i], x->is_array() ? (*x)[i] : *x, path + "/" + std::to_string(i), depth + 1, out);
    }
  }

  void checkEnumAndConst(const json& value, const json& schema, const std::string& path,
                         std::vector<SchemaDiagnostic>& out) {
    if (const json* x = keyword(schema, "enum"); x && x->is_array()) {
      const bool allowed = std::any_of(x->begin(), x->end(), [&](const json& item) { return jsonEqual(item, value); });
      if (!allowed) add(out, path, "value is not one of the allowed values");
    }
    if (const json* x = keyword(schema, "const"); x && !jsonEqual(*x, value)) {
      add(out, path, "value does not equal the required constant");
    }
  }

  void checkNumberBounds(const json& value, const json& schema, const std::string& path,
                         std::vector<SchemaDiagnostic>& out) {
    const std::optional<double> number = asNumber(value);
    if (!number) return;
    const double v = *number;
    auto bound = [&](const char* name, auto violates, const char* prefix) {
      const json* x = keyword(schema, name);
      const std::optional<double> limit = x ? asNumber(*x) : std::nullopt;
      if (limit && violates(v, *limit)) add(out, path, prefix + num(*limit));
    };
    bound(
        "minimum", [](double a, double b) { return a < b; }, "must be \u2265 ");
    bound(
        "maximum", [](double a, double b) { return a > b; }, "must be \u2264 ");
    bound(
        "exclusiveMinimum", [](double a, double b) { return a <= b; }, "must be > ");
    bound(
        "exclusiveMaximum", [](double a, double b) { return a >= b; }, "must be < ");
    bound(
        "multipleOf",
        [](double a, double b) {
          if (b == 0) return false;
          const double quotient = a / b;
          return std::fabs(quotient - std::round(quotient)) > 1e-9;
        },
        "must be a multiple of ");
  }

  void checkStringConstraints(const json& value, const json& schema, const std::string& path,
                              std::vector<SchemaDiagnostic>& out) {
    if (!value.is_string()) return;
    const std::string& text = value.get_ref<const std::string&>();
    const json* minLength = keyword(schema, "minLength");
    const json* maxLength = keyword(schema, "maxLength");
    if (minLength || maxLength) {
      const double count = double(scalarCount(text));
      if (auto x = minLength ? wholeNumber(*minLength) : std::nullopt; x && count < *x) {
        add(out, path, "must be at least " + integerText(*x) + " characters");
      }
      if (auto x = maxLength ? wholeNumber(*maxLength) : std::nullopt; x && count > *x) {
        add(out, path, "must be at most " + integerText(*x) + " characters");
      }
    }
    const json* pattern = keyword(schema, "pattern");
    if (pattern && pattern->is_string() && searchFails(*pattern, text)) {
      add(out, path, "must match pattern /" + pattern->get<std::string>() + "/");
    }
  }

  // True only when the pattern compiles and a complete search finds no match: a pattern that
  // does not compile or a search that runs out of time says nothing.
  bool searchFails(const json& pattern, const std::string& text) {
    auto [slot, made] = patterns_.try_emplace(&pattern);
    if (made) {
      UErrorCode status = U_ZERO_ERROR;
      UParseError where;
      const icu::UnicodeString source = icu::UnicodeString::fromUTF8(pattern.get_ref<const std::string&>());
      slot->second.reset(icu::RegexPattern::compile(source, 0, where, status));
      if (U_FAILURE(status)) slot->second.reset();
    }
    if (!slot->second) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(slot->second->matcher(subject, status));
    if (U_FAILURE(status) || !matcher) return false;
    matcher->setTimeLimit(kPatternTimeLimit, status);
    const bool found = matcher->find(status);
    return U_SUCCESS(status) && !found;
  }

  void checkArrayConstraints(const json& value, const json& schema, const std::string& path,
                             std::vector<SchemaDiagnostic>& out) {
    if (!value.is_array()) return;
    const double count = double(value.size());
    if (auto x = wholeNumberKeyword(schema, "minItems"); x && count < *x) {
      add(out, path, "must have at least " + integerText(*x) + " items");
    }
    if (auto x = wholeNumberKeyword(schema, "maxItems"); x && count > *x) {
      add(out, path, "must have at most " + integerText(*x) + " items");
    }
    const json* unique = keyword(schema, "uniqueItems");
    if (!unique || !unique->is_boolean() || !unique->get<bool>()) return;
    for (size_t i = 0; i < value.size(); ++i) {
      for (size_t j = i + 1; j < value.size(); ++j) {
        if (jsonEqual(value[i], value[j])) {
          add(out, path, "items must be unique (duplicate at " + std::to_string(i) + " and " + std::to_string(j) + ")");
          return;
        }
      }
    }
  }

  void checkObjectConstraints(const json& value, const json& schema, const std::string& path,
                              std::vector<SchemaDiagnostic>& out) {
    if (!value.is_object()) return;
    const double count = double(value.size());
    if (auto x = wholeNumberKeyword(schema, "minProperties"); x && count < *x) {
      add(out, path, "must have at least " + integerText(*x) + " properties");
    }
    if (auto x = wholeNumberKeyword(schema, "maxProperties"); x && count > *x) {
      add(out, path, "must have at most " + integerText(*x) + " properties");
    }
  }

  void checkCombinators(const json& value, const json& schema, const std::string& path, int depth,
                        std::vector<SchemaDiagnostic>& out) {
    if (const json* x = keyword(schema, "allOf"); x && x->is_array()) {
      for (const json& subschema : *x) check(value, subschema, path, depth + 1, out);
    }
    if (const json* x = keyword(schema, "anyOf"); x && x->is_array()) {
      const bool any = std::any_of(x->begin(), x->end(),
                                   [&](const json& subschema) { return passes(value, subschema, path, depth + 1); });
      if (!any) add(out, path, "does not match any of the allowed schemas");
    }
    if (const json* x = keyword(schema, "oneOf"); x && x->is_array()) {
      size_t matched = 0;
      for (const json& subschema : *x) matched += passes(value, subschema, path, depth + 1) ? 1 : 0;
      if (matched != 1) add(out, path, "must match exactly one schema (matched " + std::to_string(matched) + ")");
    }
    if (const json* x = keyword(schema, "not"); x && passes(value, *x, path, depth + 1)) {
      add(out, path, "must not match the forbidden schema");
    }
  }

  static std::optional<double> wholeNumberKeyword(const json& schema, const char* name) {
    const json* x = keyword(schema, name);
    return x ? wholeNumber(*x) : std::nullopt;
  }

  // Compiled patterns by schema node (none when a pattern does not compile).
  std::unordered_map<const json*, std::unique_ptr<icu::RegexPattern>> patterns_;
};

}  // namespace

std::vector<SchemaDiagnostic> validate(const nlohmann::json& instance, const nlohmann::json& schema) {
  std::vector<SchemaDiagnostic> out;
  Walker walker;
  walker.check(instance, schema, "", 0, out);
  return out;
}

std::string jsonType(const nlohmann::json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "boolean";
  if (value.is_number()) return isWholeNumber(value.get<double>()) ? "integer" : "number";
  if (value.is_string()) return "string";
  if (value.is_array()) return "array";
  if (value.is_object()) return "object";
  return "unknown";
}

std::string num(double value) {
  if (std::isfinite(value) && isWholeNumber(value) && std::fabs(value) < 9e15) return std::to_string(int64_t(value));
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

bool jsonEqual(const nlohmann::json& a, const nlohmann::json& b) { return equalAt(a, b, 0); }

}  // namespace quarn::JSONSchemaValidator
