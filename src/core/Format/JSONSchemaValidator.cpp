/*
 * Checks a JSON value against a JSON schema by walking both together and collecting a diagnostic
 * for each violation. At every schema node a fixed series of keyword checks runs; those for nested
 * values and combinators call back into the same walk one level deeper. Violations do not end the
 * walk, but a limit (depth, cancellation, pattern steps) sets the scope's stop, which every level
 * tests so that the recursion unwinds. Outcomes have three values, because a check cut short by a
 * limit must count neither as a match nor as a violation.
 */
#include "Format/JSONSchemaValidator.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>

#include "Encoding/UTF8Decoding.h"
#include "Encoding/UnicodeCharacters.h"

namespace quarn::JSONSchemaValidator {

namespace {

using json = nlohmann::json;

// A check's outcome: a limit can leave it undecided.
enum class Verdict { pass, fail, undecided };

// True for 3.0 as for 3, so whether a number counts as whole goes by its value and not by how it
// was written.
bool isWholeNumber(double value) { return value == std::round(value); }

// The number as a double; none for booleans and non-numbers.
std::optional<double> asNumber(const json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

// A count or bound as plain decimal digits.
std::string integerText(double value) {
  // Below 9e15 the cast fits an int64_t and loses nothing. Larger values are printed in fixed
  // notation; a finite double has at most 309 digits before the point, so 400 bytes are enough.
  if (std::fabs(value) < 9e15) return std::to_string(int64_t(value));
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0);
  return std::string(buffer, result.ptr);
}

std::optional<double> wholeNumber(const json& value) {
  std::optional<double> number = asNumber(value);
  // A limit such as 2.5 gives no number here, and the callers then ignore the keyword; 2.0 is
  // accepted as 2.
  if (!number || !isWholeNumber(*number)) return std::nullopt;
  return number;
}

size_t scalarCount(const std::string& text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  size_t count = 0;
  for (size_t at = 0; at < text.size(); ++count) {
    size_t subpart = 1;
    const size_t length = utf8SequenceLength(std::span<const uint8_t>(bytes + at, text.size() - at), &subpart);
    // A length of 0 steps over the reported subpart, which then counts as one character; the
    // minimum of 1 keeps the loop moving. A well-formed two-byte "é" adds 1 to the count, not 2.
    at += length ? length : std::max<size_t>(subpart, 1);
  }
  return count;
}

std::string quoted(const std::string& name) { return "\u201C" + name + "\u201D"; }

// Values nested deeper than maxDepth cannot be compared: neither equal nor unequal.
Verdict equalAt(const json& a, const json& b, int depth) {
  if (depth > maxDepth) return Verdict::undecided;
  if (a.is_null() && b.is_null()) return Verdict::pass;
  const auto verdict = [](bool equal) { return equal ? Verdict::pass : Verdict::fail; };
  if (a.is_string() && b.is_string()) {
    return verdict(
        UnicodeCharacters::canonicallyEqual(a.get_ref<const std::string&>(), b.get_ref<const std::string&>()));
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return Verdict::fail;
    for (size_t i = 0; i < a.size(); ++i) {
      // The first inner verdict other than pass is returned as it is, so an undecided element ends
      // the comparison without a look at the ones after it.
      if (const Verdict inner = equalAt(a[i], b[i], depth + 1); inner != Verdict::pass) return inner;
    }
    return Verdict::pass;
  }
  if (a.is_object() && b.is_object()) {
    // With equal member counts, finding every key of a in b proves that both have the same keys,
    // so b needs no pass of its own. Keys are looked up exactly as stored, unlike string values,
    // which compare by canonical equivalence.
    if (a.size() != b.size()) return Verdict::fail;
    for (const auto& [key, value] : a.items()) {
      const auto other = b.find(key);
      if (other == b.end()) return Verdict::fail;
      if (const Verdict inner = equalAt(value, *other, depth + 1); inner != Verdict::pass) return inner;
    }
    return Verdict::pass;
  }
  // Must precede the final fail only for two booleans; a boolean paired with anything else, such
  // as true with 1, is unequal.
  if (a.is_boolean() || b.is_boolean()) {
    return verdict(a.is_boolean() && b.is_boolean() && a.get<bool>() == b.get<bool>());
  }
  // Both sides are read as doubles, so 1 and 1.0 are equal. canonicalHash reads numbers the same
  // way and has to keep doing so.
  if (a.is_number() && b.is_number()) return verdict(a.get<double>() == b.get<double>());
  return Verdict::fail;
}

// Chained calls depend on order, which suits arrays: [1,2] and [2,1] normally get different
// hashes. The arithmetic is unsigned, so overflow wraps by definition.
uint64_t mixed(uint64_t seed, uint64_t value) {
  value += 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
  return seed ^ (value ^ (value >> 31));
}

// Values that are equal under equalAt hash alike; below maxDepth nothing more is looked at.
uint64_t canonicalHash(const json& value, int depth) {
  // The bound matches equalAt's. Values that differ only below it share a hash, land in the same
  // group in checkUnique and are compared there, where equalAt reports them as undecided instead
  // of letting them pass as different.
  if (depth > maxDepth) return 0x5EED;
  if (value.is_null()) return 1;
  if (value.is_boolean()) return value.get<bool>() ? 2 : 3;
  if (value.is_number()) {
    double number = value.get<double>();
    if (number == 0) number = 0;  // -0 equals 0
    uint64_t bits = 0;
    std::memcpy(&bits, &number, sizeof bits);
    return mixed(4, bits);
  }
  if (value.is_string()) {
    // Composing first gives "é" as one code point and "e" with a combining accent the same hash,
    // as equalAt treats them as equal.
    return mixed(5, std::hash<std::string>()(UnicodeCharacters::composed(value.get_ref<const std::string&>())));
  }
  if (value.is_array()) {
    uint64_t hash = mixed(6, value.size());
    for (const json& item : value) hash = mixed(hash, canonicalHash(item, depth + 1));
    return hash;
  }
  if (value.is_object()) {
    // Members in any order: a sum of the members' own hashes.
    uint64_t sum = 0;
    for (const auto& [key, member] : value.items()) {
      sum += mixed(std::hash<std::string>()(key), canonicalHash(member, depth + 1));
    }
    return mixed(7, sum);
  }
  return 8;
}

// One walker serves one validation. Its step count and compiled patterns are shared by all
// branches, including those tried in isolation, so the pattern budget covers the whole run. The
// pattern cache is keyed by the addresses of schema nodes, so the schema must neither move nor
// change while the walker lives.
class Walker {
 public:
  explicit Walker(const SchemaValidationLimits& limits) : limits_(limits) {}

  // Where the walk puts its violations, and where it stopped, if it did.
  struct Scope {
    // Borrowed, so a branch can be given a list of its own while the main walk writes straight
    // into the result.
    std::vector<SchemaDiagnostic>& out;
    std::optional<SchemaDiagnostic> stop;
  };

  // Checks one value against one schema node. The path names the value for diagnostics and is
  // empty at the root; depth grows by one for each nested value and also for each combinator
  // branch, so schemas nested through allOf or not are bounded too.
  void check(const json& value, const json& schema, const std::string& path, int depth, Scope& scope) {
    if (scope.stop) return;
    if (limits_.cancellation && limits_.cancellation->isCancelled()) return halt(scope, path, kCancelledMessage);
    if (depth > maxDepth) return halt(scope, path, kTooDeepMessage);
    if (schema.is_boolean()) {
      // The schema true accepts every value and false rejects every value.
      if (!schema.get<bool>()) add(scope, path, "value is not allowed");
      return;
    }
    // A schema that is neither a boolean nor an object sets no rules.
    if (!schema.is_object()) return;
    using Step = void (Walker::*)(const json&, const json&, const std::string&, int, Scope&);
    // The order of this table is the order in which one node's violations are reported. The shared
    // signature lets the loop call every check alike, which is why some of them leave the depth
    // unnamed.
    static constexpr Step steps[] = {
        &Walker::checkType,           &Walker::checkRequired,          &Walker::checkProperties,
        &Walker::checkAdditionalProperties, &Walker::checkItems,       &Walker::checkEnumAndConst,
        &Walker::checkNumberBounds,   &Walker::checkStringConstraints, &Walker::checkArrayConstraints,
        &Walker::checkObjectConstraints, &Walker::checkCombinators,
    };
    for (Step step : steps) {
      (this->*step)(value, schema, path, depth, scope);
      // Without this test the remaining keywords would still add violations after the walk has
      // been stopped.
      if (scope.stop) return;
    }
  }

  int64_t patternSteps() const { return patternSteps_; }

 private:
  static void add(Scope& scope, const std::string& path, std::string message) {
    scope.out.push_back({path.empty() ? "/" : path, std::move(message)});
  }

  static void halt(Scope& scope, const std::string& path, std::string why) {
    // The first stop is kept, so the reported reason is the one that actually ended the walk.
    if (!scope.stop) scope.stop = SchemaDiagnostic{path.empty() ? "/" : path, std::move(why)};
  }

  // A verdict reached here: a violation with `message`, or the stop `why` when a limit left it open.
  static void conclude(Scope& scope, const std::string& path, Verdict verdict, const std::string& message,
                       const std::optional<SchemaDiagnostic>& why) {
    // A pass leaves the scope untouched. An undecided verdict adds no violation; it stops the walk
    // with the reason the caller collected.
    if (verdict == Verdict::fail) add(scope, path, message);
    if (verdict == Verdict::undecided && why && !scope.stop) scope.stop = why;
  }

  // Returns a pointer into the schema itself, not a copy: null means the keyword is absent, which
  // differs from a keyword whose value is JSON null. search relies on the stable address for its
  // cache.
  static const json* keyword(const json& schema, const char* name) {
    const auto found = schema.find(name);
    return found == schema.end() ? nullptr : &*found;
  }

  // The first item that passes settles it; without one, an undecided item leaves it open.
  template <class Judge>
  static Verdict anyPasses(const json& items, Judge judge) {
    // An empty list fails, so an empty enum or anyOf rejects every value. For outcomes fail,
    // undecided, pass the result is pass; for fail, undecided it is undecided.
    Verdict verdict = Verdict::fail;
    for (const json& item : items) {
      const Verdict one = judge(item);
      if (one == Verdict::pass) return Verdict::pass;
      if (one == Verdict::undecided) verdict = Verdict::undecided;
    }
    return verdict;
  }

  static bool allStrings(const json& array) {
    // True for an empty array, so an empty "required" list is accepted and demands nothing.
    return std::all_of(array.begin(), array.end(), [](const json& item) { return item.is_string(); });
  }

  // Validated as a whole document would be, into a list that is then dropped; `why` says what
  // left an undecided check open.
  Verdict tried(const json& value, const json& schema, const std::string& path, int depth,
                std::optional<SchemaDiagnostic>& why) {
    std::vector<SchemaDiagnostic> isolated;
    Scope inner{isolated, std::nullopt};
    check(value, schema, path, depth, inner);
    // Violations are tested before the stop: one violation already settles that the schema does
    // not match, even if a limit cut the rest of the branch short.
    if (!isolated.empty()) return Verdict::fail;
    if (!inner.stop) return Verdict::pass;
    // Callers pass the same `why` for all branches of a combinator, so it keeps the reason of the
    // first undecided one.
    if (!why) why = inner.stop;
    return Verdict::undecided;
  }

  void checkType(const json& value, const json& schema, const std::string& path, int, Scope& scope) {
    const json* x = keyword(schema, "type");
    // A "type" that is neither a string nor an array of strings is ignored rather than reported.
    if (!x || !(x->is_string() || (x->is_array() && allStrings(*x)))) return;
    const std::string type = jsonType(value);
    std::string listed;
    bool matched = false;
    auto consider = [&](const std::string& name) {
      // An integer satisfies "number" but not the reverse: 3 passes for "number", 3.5 fails for
      // "integer". 3.0 passes for both, since jsonType calls it an integer.
      matched = matched || name == type || (name == "number" && type == "integer");
      // The list grows even after a match, but only the message of a failure uses it, for example
      // "expected string or null, found integer".
      listed += listed.empty() ? name : " or " + name;
    };
    if (x->is_string()) {
      consider(x->get_ref<const std::string&>());
    } else {
      for (const json& name : *x) consider(name.get_ref<const std::string&>());
    }
    if (!matched) add(scope, path, "expected " + listed + ", found " + type);
  }

  void checkRequired(const json& value, const json& schema, const std::string& path, int, Scope& scope) {
    const json* x = keyword(schema, "required");
    // Values other than objects are not judged here, and a single entry that is not a string makes
    // the whole keyword ignored.
    if (!x || !x->is_array() || !allStrings(*x) || !value.is_object()) return;
    for (const json& item : *x) {
      const std::string& name = item.get_ref<const std::string&>();
      // The path names the absent member: a missing "city" inside "/address" is reported at
      // "/address/city". Each missing name gets its own diagnostic.
      if (!value.contains(name)) add(scope, path + "/" + name, "missing required property " + quoted(name));
    }
  }

  void checkProperties(const json& value, const json& schema, const std::string& path, int depth, Scope& scope) {
    const json* x = keyword(schema, "properties");
    if (!x || !x->is_object() || !value.is_object()) return;
    for (const auto& [name, subschema] : x->items()) {
      const auto member = value.find(name);
      // A member that is absent is no violation here; only checkRequired demands presence.
      if (member != value.end()) check(*member, subschema, path + "/" + name, depth + 1, scope);
      if (scope.stop) return;
    }
  }

  void checkAdditionalProperties(const json& value, const json& schema, const std::string& path, int depth,
                                 Scope& scope) {
    const json* x = keyword(schema, "additionalProperties");
    if (!x || !value.is_object()) return;
    const json* properties = keyword(schema, "properties");
    // A malformed "properties" is treated as absent, so every member then counts as additional.
    if (properties && !properties->is_object()) properties = nullptr;
    for (const auto& [key, member] : value.items()) {
      // Being named in "properties" is enough to exempt a member, whether or not its value passed
      // the schema there.
      if (properties && properties->contains(key)) continue;
      if (x->is_boolean()) {
        if (!x->get<bool>()) add(scope, path + "/" + key, "additional property " + quoted(key) + " not allowed");
      } else if (x->is_object()) {
        check(member, *x, path + "/" + key, depth + 1, scope);
        if (scope.stop) return;
      }
    }
  }

  void checkItems(const json& value, const json& schema, const std::string& path, int depth, Scope& scope) {
    const json* x = keyword(schema, "items");
    if (!x || !value.is_array()) return;
    // An array of schemas pairs with the items by position, up to the shorter of the two: with 2
    // schemas and 5 items, items 0 and 1 are checked and the rest are left alone. A single schema
    // applies to every item.
    const size_t count = x->is_array() ? std::min(x->size(), value.size()) : value.size();
    for (size_t i = 0; i < count && !scope.stop; ++i) {
      check(value[i], x->is_array() ? (*x)[i] : *x, path + "/" + std::to_string(i), depth + 1, scope);
    }
  }

  void checkEnumAndConst(const json& value, const json& schema, const std::string& path, int, Scope& scope) {
    // Depth is the only thing that leaves equalAt undecided, so this reason can be prepared before
    // the comparisons.
    const std::optional<SchemaDiagnostic> tooDeep = SchemaDiagnostic{path.empty() ? "/" : path, kTooDeepMessage};
    if (const json* x = keyword(schema, "enum"); x && x->is_array()) {
      // The comparison counts its own depth from 0, independent of how deep the walk already is.
      const Verdict allowed = anyPasses(*x, [&](const json& item) { return equalAt(item, value, 0); });
      conclude(scope, path, allowed, "value is not one of the allowed values", tooDeep);
      if (scope.stop) return;
    }
    // The test is on the pointer, so a "const" of null is still enforced.
    if (const json* x = keyword(schema, "const")) {
      conclude(scope, path, equalAt(*x, value, 0), "value does not equal the required constant", tooDeep);
    }
  }

  void checkNumberBounds(const json& value, const json& schema, const std::string& path, int, Scope& scope) {
    const std::optional<double> number = asNumber(value);
    // Bounds say nothing about values that are not numbers; rejecting those is the task of
    // checkType.
    if (!number) return;
    const double v = *number;
    auto bound = [&](const char* name, auto violates, const char* prefix) {
      const json* x = keyword(schema, name);
      const std::optional<double> limit = x ? asNumber(*x) : std::nullopt;
      // A bound that is not a number is skipped. The predicates return true for a violation, and
      // the message ends with the limit, as in "must be < 10".
      if (limit && violates(v, *limit)) add(scope, path, prefix + num(*limit));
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
          // A divisor of zero sets no rule; dividing by it would give an infinity or NaN.
          if (b == 0) return false;
          const double quotient = a / b;
          // The tolerance absorbs rounding: 0.3 / 0.1 comes out just below 3 and still passes,
          // while 0.25 / 0.1 is about 2.5, lies 0.5 from a whole number and fails.
          return std::fabs(quotient - std::round(quotient)) > 1e-9;
        },
        "must be a multiple of ");
  }

  void checkStringConstraints(const json& value, const json& schema, const std::string& path, int, Scope& scope) {
    if (!value.is_string()) return;
    const std::string& text = value.get_ref<const std::string&>();
    const json* minLength = keyword(schema, "minLength");
    const json* maxLength = keyword(schema, "maxLength");
    // Counting walks the whole text, so it is done once for both keywords and not at all when
    // neither is present.
    if (minLength || maxLength) {
      // Characters are counted as decoded sequences, not bytes; the double lets the count be
      // compared with limits larger than any integer type holds.
      const double count = double(scalarCount(text));
      if (auto x = minLength ? wholeNumber(*minLength) : std::nullopt; x && count < *x) {
        add(scope, path, "must be at least " + integerText(*x) + " characters");
      }
      if (auto x = maxLength ? wholeNumber(*maxLength) : std::nullopt; x && count > *x) {
        add(scope, path, "must be at most " + integerText(*x) + " characters");
      }
    }
    const json* pattern = keyword(schema, "pattern");
    if (!pattern || !pattern->is_string()) return;
    const std::string& source = pattern->get_ref<const std::string&>();
    std::optional<SchemaDiagnostic> why;
    const Verdict found = search(*pattern, text, path, why);
    conclude(scope, path, found, "must match pattern /" + source + "/", why);
  }

  // Called by the engine every step of a search: counts it against the whole validation's budget.
  static UBool countStep(const void* context, int32_t) {
    // ICU hands the context back as a pointer to const; search registered a non-const walker, so
    // casting the const away to count is valid.
    auto* walker = static_cast<Walker*>(const_cast<void*>(context));
    ++walker->patternSteps_;
    if (walker->limits_.cancellation && walker->limits_.cancellation->isCancelled()) return false;
    // Returning false makes ICU end the search. With a budget of 3 the first two calls continue
    // and the third stops; later searches then find the budget spent before they start.
    return walker->patternSteps_ < walker->limits_.patternStepsInAll;
  }

  // Passes when the pattern is found anywhere in the text, fails when a complete search finds it
  // nowhere; a pattern that does not compile passes. A search that runs out of steps is undecided.
  Verdict search(const json& pattern, const std::string& text, const std::string& path,
                 std::optional<SchemaDiagnostic>& why) {
    // A schema node applied to a thousand items compiles its pattern once. The key is the node's
    // address, so two nodes with the same pattern text have separate entries.
    auto [slot, made] = patterns_.try_emplace(&pattern);
    if (made) {
      UErrorCode status = U_ZERO_ERROR;
      UParseError where;
      const icu::UnicodeString source = icu::UnicodeString::fromUTF8(pattern.get_ref<const std::string&>());
      slot->second.reset(icu::RegexPattern::compile(source, 0, where, status));
      // The empty slot stays in the cache, so a pattern that failed to compile is not tried again.
      if (U_FAILURE(status)) slot->second.reset();
    }
    if (!slot->second) return Verdict::pass;
    const std::string shownPath = path.empty() ? "/" : path;
    if (patternSteps_ >= limits_.patternStepsInAll) {
      why = SchemaDiagnostic{shownPath, kPatternBudgetMessage};
      return Verdict::undecided;
    }
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string instead of copying it. It must be a named variable
    // declared before the matcher, so that it is destroyed after it.
    const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(slot->second->matcher(subject, status));
    if (U_FAILURE(status) || !matcher) return Verdict::pass;
    // This limit applies to the one search, while the callback enforces the total. ICU calls do
    // nothing once the status holds an error, so the single test after find also covers both setup
    // calls.
    matcher->setTimeLimit(limits_.patternStepsPerValue, status);
    matcher->setMatchCallback(&Walker::countStep, this, status);
    const bool found = matcher->find(status);
    if (U_SUCCESS(status)) return found ? Verdict::pass : Verdict::fail;
    if (status == U_REGEX_TIME_OUT) {
      why = SchemaDiagnostic{shownPath, patternTimeOutMessage(pattern.get_ref<const std::string&>())};
    } else if (status == U_REGEX_STOPPED_BY_CALLER) {
      // countStep returns false both for cancellation and for a spent budget, and ICU reports the
      // same status for either, so the token is asked again to choose the message.
      const bool cancelled = limits_.cancellation && limits_.cancellation->isCancelled();
      why = SchemaDiagnostic{shownPath, cancelled ? kCancelledMessage : kPatternBudgetMessage};
    } else {
      // Out of the engine's own memory or stack: the search did not finish either.
      why = SchemaDiagnostic{shownPath, patternTimeOutMessage(pattern.get_ref<const std::string&>())};
    }
    return Verdict::undecided;
  }

  void checkArrayConstraints(const json& value, const json& schema, const std::string& path, int, Scope& scope) {
    if (!value.is_array()) return;
    const double count = double(value.size());
    if (auto x = wholeNumberKeyword(schema, "minItems"); x && count < *x) {
      add(scope, path, "must have at least " + integerText(*x) + " items");
    }
    if (auto x = wholeNumberKeyword(schema, "maxItems"); x && count > *x) {
      add(scope, path, "must have at most " + integerText(*x) + " items");
    }
    const json* unique = keyword(schema, "uniqueItems");
    // Only a literal true turns the check on; any other value of the keyword is ignored.
    if (unique && unique->is_boolean() && unique->get<bool>()) checkUnique(value, path, scope);
  }

  // The first pair of equal items, the smallest i and then the smallest j > i, compared only
  // among items of equal hash: each group keeps the first item of each set of equal items, and the
  // second member of a set is the partner of its first.
  void checkUnique(const json& array, const std::string& path, Scope& scope) {
    // Maps a hash to the indices of the distinct items seen with it. Equal hashes do not prove
    // equality, so a group can hold several items, and each candidate is still compared.
    std::unordered_map<uint64_t, std::vector<size_t>> firsts;
    std::unordered_map<size_t, size_t> partner;
    for (size_t j = 0; j < array.size(); ++j) {
      // Polled at item 0 and then every 4,096 items, since this loop does not go through check,
      // which polls elsewhere.
      if (j % 4096 == 0 && limits_.cancellation && limits_.cancellation->isCancelled()) {
        return halt(scope, path, kCancelledMessage);
      }
      std::vector<size_t>& group = firsts[canonicalHash(array[j], 0)];
      bool joined = false;
      for (size_t first : group) {
        const Verdict equal = equalAt(array[first], array[j], 0);
        if (equal == Verdict::undecided) return halt(scope, path, kTooDeepMessage);
        if (equal == Verdict::pass) {
          // try_emplace keeps the earliest partner: for a, b, a, a, b the map ends as 0 to 2 and 1
          // to 4, and the later match of item 3 with item 0 changes nothing.
          partner.try_emplace(first, j);
          joined = true;
          break;
        }
      }
      if (!joined) group.push_back(j);
    }
    if (partner.empty()) return;
    // The hash map has no useful order, so the smallest pair is searched for. Pairs compare by
    // first index, then second, which gives 0 and 2 in that example. One diagnostic is added per
    // array, however many duplicates it holds.
    const auto pair = std::min_element(partner.begin(), partner.end());
    add(scope, path,
        "items must be unique (duplicate at " + std::to_string(pair->first) + " and " + std::to_string(pair->second) +
            ")");
  }

  void checkObjectConstraints(const json& value, const json& schema, const std::string& path, int, Scope& scope) {
    if (!value.is_object()) return;
    const double count = double(value.size());
    if (auto x = wholeNumberKeyword(schema, "minProperties"); x && count < *x) {
      add(scope, path, "must have at least " + integerText(*x) + " properties");
    }
    if (auto x = wholeNumberKeyword(schema, "maxProperties"); x && count > *x) {
      add(scope, path, "must have at most " + integerText(*x) + " properties");
    }
  }

  void checkCombinators(const json& value, const json& schema, const std::string& path, int depth, Scope& scope) {
    if (const json* x = keyword(schema, "allOf"); x && x->is_array()) {
      for (const json& subschema : *x) {
        // Branches write into the caller's scope, so each violation is reported with its own
        // message and not summed up as for anyOf.
        check(value, subschema, path, depth + 1, scope);
        if (scope.stop) return;
      }
    }
    if (const json* x = keyword(schema, "anyOf"); x && x->is_array()) {
      std::optional<SchemaDiagnostic> why;
      // The branches' own violations are dropped by tried; only the summary message can reach the
      // user. The search ends at the first branch that matches.
      const Verdict any =
          anyPasses(*x, [&](const json& subschema) { return tried(value, subschema, path, depth + 1, why); });
      conclude(scope, path, any, "does not match any of the allowed schemas", why);
      if (scope.stop) return;
    }
    if (const json* x = keyword(schema, "oneOf"); x && x->is_array()) {
      // The count in the message must be exact: any undecided branch leaves it open.
      std::optional<SchemaDiagnostic> why;
      size_t matched = 0;
      bool open = false;
      for (const json& subschema : *x) {
        // There is no early exit after a second match, because the message states the full count:
        // pass, fail, pass gives "matched 2".
        const Verdict verdict = tried(value, subschema, path, depth + 1, why);
        matched += verdict == Verdict::pass ? 1 : 0;
        open = open || verdict == Verdict::undecided;
      }
      // One match beside an undecided branch is not a pass, since the open branch might match as
      // well.
      const Verdict one = open ? Verdict::undecided : matched == 1 ? Verdict::pass : Verdict::fail;
      conclude(scope, path, one, "must match exactly one schema (matched " + std::to_string(matched) + ")", why);
      if (scope.stop) return;
    }
    if (const json* x = keyword(schema, "not")) {
      std::optional<SchemaDiagnostic> why;
      const Verdict verdict = tried(value, *x, path, depth + 1, why);
      // Swaps pass and fail but keeps undecided: a forbidden schema that could not be checked to
      // the end proves nothing either way.
      const Verdict negated = verdict == Verdict::pass   ? Verdict::fail
                              : verdict == Verdict::fail ? Verdict::pass
                                                         : Verdict::undecided;
      conclude(scope, path, negated, "must not match the forbidden schema", why);
    }
  }

  static std::optional<double> wholeNumberKeyword(const json& schema, const char* name) {
    const json* x = keyword(schema, name);
    return x ? wholeNumber(*x) : std::nullopt;
  }

  // Held by reference, so the limits must outlive the walker.
  const SchemaValidationLimits& limits_;
  int64_t patternSteps_ = 0;
  // Compiled patterns by schema node (none when a pattern does not compile).
  std::unordered_map<const json*, std::unique_ptr<icu::RegexPattern>> patterns_;
};

}  // namespace

std::string patternTimeOutMessage(const std::string& pattern) { return "pattern /" + pattern + "/ ran out of time"; }

SchemaValidation validate(const nlohmann::json& instance, const nlohmann::json& schema,
                          const SchemaValidationLimits& limits) {
  SchemaValidation result;
  Walker walker(limits);
  // Violations go straight into the result, so those found before a stop remain there beside the
  // reason in stoppedEarly.
  Walker::Scope scope{result.diagnostics, std::nullopt};
  walker.check(instance, schema, "", 0, scope);
  result.stoppedEarly = std::move(scope.stop);
  result.patternSteps = walker.patternSteps();
  return result;
}

std::string jsonType(const nlohmann::json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "boolean";
  // Decided by value, so 3.0 is an "integer" and 3.5 a "number".
  if (value.is_number()) return isWholeNumber(value.get<double>()) ? "integer" : "number";
  if (value.is_string()) return "string";
  if (value.is_array()) return "array";
  if (value.is_object()) return "object";
  return "unknown";
}

std::string num(double value) {
  // The range test comes before the cast, because converting a double outside the int64_t range is
  // undefined. 5.0 prints as "5"; 0.1 takes the other path and gets the shortest text that reads
  // back as the same double.
  if (std::isfinite(value) && isWholeNumber(value) && std::fabs(value) < 9e15) return std::to_string(int64_t(value));
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// A comparison left undecided by depth also returns false, so false does not prove that the values
// differ.
bool jsonEqual(const nlohmann::json& a, const nlohmann::json& b) { return equalAt(a, b, 0) == Verdict::pass; }

}  // namespace quarn::JSONSchemaValidator
