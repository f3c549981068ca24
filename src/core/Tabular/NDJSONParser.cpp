/*
 * Turns one line of JSON into text in two independent ways. One measures bracket nesting, parses
 * the line with nlohmann::json and renders each member's value as a string; the other lists keys
 * without building a document. Both rest on the same byte scan, which tells string bodies from
 * structural bytes. The parsed form loses member order and merges duplicate keys, so a caller that
 * needs either takes it from the scan.
 */
#include "Tabular/NDJSONParser.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "Encoding/UTF8Decoding.h"

namespace quarn::NDJSONParser {

namespace {

// One pass over a line: onString(start, end) for the body of every string (between its quotes,
// escapes skipped over) and onByte(byte) for every byte outside strings. An unterminated string runs
// to the end of the line.
template <class OnString, class OnByte>
void walk(std::span<const uint8_t> line, OnString&& onString, OnByte&& onByte) {
  // Bytes of a multi-byte UTF-8 character are 0x80 or above, so none is mistaken for a quote or
  // backslash. A string still open at the end never reaches onString.
  bool inString = false, escaped = false;
  size_t start = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const uint8_t b = line[i];
    if (!inString) {
      if (b == '"') {
        inString = true;
        start = i + 1;
      } else {
        onByte(b);
      }
    } else if (escaped) {
      escaped = false;
    } else if (b == '\\') {
      escaped = true;
    } else if (b == '"') {
      inString = false;
      onString(start, i);
    }
  }
}

// Deepest bracket nesting outside strings.
int nestingDepth(std::span<const uint8_t> line) {
  int depth = 0, deepest = 0;
  walk(
      line, [](size_t, size_t) {},
      [&](uint8_t b) {
        if (b == '{' || b == '[') deepest = std::max(deepest, ++depth);
        if (b == '}' || b == ']') --depth;
      });
  return deepest;
}

std::string numberText(double value) {
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
    // Converting to int64_t would drop the sign of negative zero: -0.0 gives "-0", while 3.0 gives
    // "3" and 2.5 goes on to to_chars.
    if (value == 0) return std::signbit(value) ? "-0" : "0";
    return std::to_string(int64_t(value));
  }
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof(text), value);
  return error == std::errc() ? std::string(text, end) : std::string();
}

std::string valueText(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::string: return value.get_ref<const std::string&>();
    case Type::null: return "null";
    case Type::boolean: return value.get<bool>() ? "true" : "false";
    case Type::number_integer: return std::to_string(value.get<int64_t>());
    case Type::number_unsigned: return std::to_string(value.get<uint64_t>());
    case Type::number_float: return numberText(value.get<double>());
    // Arrays and objects land here; the replace handler keeps dump from throwing on invalid UTF-8.
    default: return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

// Four hex digits at text[at], or -1.
int32_t hexUnit(std::string_view text, size_t at) {
  if (at + 4 > text.size()) return -1;
  uint32_t unit = 0;
  auto [end, error] = std::from_chars(text.data() + at, text.data() + at + 4, unit, 16);
  // from_chars stops at the first non-hex character without an error, so the end check is what
  // rejects "12G4".
  return error == std::errc() && end == text.data() + at + 4 ? int32_t(unit) : -1;
}

// The text of a JSON string's body (between its quotes), its escapes decoded; an unpaired
// surrogate becomes U+FFFD and an unknown escape keeps the byte after the backslash.
std::string unescaped(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c != '\\' || i + 1 == body.size()) {
      out.push_back(c);
      continue;
    }
    char e = body[++i];
    switch (e) {
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        int32_t unit = hexUnit(body, i + 1);
        if (unit < 0) {
          out.push_back('u');
          break;
        }
        i += 4;
        uint32_t scalar = uint32_t(unit);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 2 < body.size() && body[i + 1] == '\\' && body[i + 2] == 'u') {
          int32_t low = hexUnit(body, i + 3);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            scalar = 0x10000 + ((uint32_t(unit) - 0xD800) << 10) + (uint32_t(low) - 0xDC00);
            i += 6;
          }
        }
        appendUTF8(out, scalar >= 0xD800 && scalar <= 0xDFFF ? 0xFFFD : char32_t(scalar));
        break;
      }
      default: out.push_back(e); break;
    }
  }
  return out;
}

}  // namespace

std::optional<std::unordered_map<std::string, std::string>> object(std::span<const uint8_t> line) {
  if (nestingDepth(line) > kMaxDepth) return std::nullopt;
  // With exceptions off, malformed input yields a discarded value, which fails is_object just as
  // an array does.
  nlohmann::json parsed = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  std::unordered_map<std::string, std::string> out;
  out.reserve(parsed.size());
  for (auto& [key, value] : parsed.items()) out.emplace(key, valueText(value));
  return out;
}

std::vector<std::string> keys(std::span<const uint8_t> line) {
  std::vector<std::string> out;
  int depth = 0;
  bool topLevelObject = false;
  std::optional<std::string> pending;
  walk(
      line,
      [&](size_t start, size_t end) {
        // This may be a key or a value; a colon at depth 1 decides. In {"a":"x","b":[{"c":1}]} the
        // comma drops "x" and "c" sits at depth 3, leaving a and b.
        if (depth == 1) pending = unescaped(decodeUTF8Replacing(line.subspan(start, end - start)));
      },
      [&](uint8_t b) {
        switch (b) {
          case '{':
            if (depth == 0) topLevelObject = true;
            ++depth;
            pending.reset();
            break;
          case '[':
            ++depth;
            pending.reset();
            break;
          case '}':
          case ']':
            --depth;
            pending.reset();
            break;
          case ',': pending.reset(); break;
          case ':':
            if (depth == 1 && pending) out.push_back(std::move(*pending));
            pending.reset();
            break;
          default: break;
        }
      });
  // A malformed array such as ["a":1] also has a colon at depth 1, so its gathered keys are thrown
  // away here.
  return topLevelObject ? out : std::vector<std::string>{};
}

}  // namespace quarn::NDJSONParser
