#pragma once
// One line of newline-delimited JSON: its top-level object with every value as text, and the
// object's keys in the order they stand in the line. Bad lines never fail: they are simply not an
// object, or give fewer keys.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace quarn::NDJSONParser {

// Values nested deeper than this make a line count as not an object: writing a nested value back as
// compact JSON recurses once per level.
inline constexpr int kMaxDepth = 512;

// The line's top-level object, each value rendered as text: strings as themselves, null as "null",
// booleans as "true" or "false", numbers in their shortest decimal form (integral values without a
// fraction), arrays and objects as compact JSON. Nothing when the line is not a JSON object.
std::optional<std::unordered_map<std::string, std::string>> object(std::span<const uint8_t> line);

// The keys of the top-level object in order of appearance, duplicates included, found by a light
// scan that does not parse values; empty when the line does not open with an object. A key comes
// back as the same text object() reports for it.
std::vector<std::string> keys(std::span<const uint8_t> line);

}  // namespace quarn::NDJSONParser
