/*
 * Holds the JSON reader for stream lines to the judgement of nlohmann::json, then checks what
 * values from an accepted line give and how deep nesting may go. A test parses many texts with one
 * Document, so anything left over from an earlier line would show as a wrong answer. Values are
 * reached from root() by key or by walking children, and a failed lookup gives a value that does
 * not exist.
 */
#include "AI/StreamJSON.h"

#include <gtest/gtest.h>

#include <random>

#include <nlohmann/json.hpp>

using namespace quarn;
using nlohmann::json;

namespace {

// Texts both readers must judge alike; the JSON library is the reference.
const std::vector<std::string> kJudged = {
    "{}", "[]", "  {\"a\" : [1, -2.5e+3, true, false, null, \"x\"]}\r\n", "\"just a string\"", "0", "-0", "1E9",
    "{\"a\":{\"b\":{\"c\":[[],{}]}}}", "{\"esc\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\"}",
    // Not JSON.
    "", " ", "{", "}", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "{a:1}", "[01]", "[1.]", "[.5]", "[1e]", "[-]", "[+1]",
    "tru", "nul", "[true false]", "{} {}", "\"open", "\"tab\there\"", "\"\\x\"", "\"\\u12\"", "\"\\ud800\"",
    "\"\\udc00\"", "\"\\ud800\\u0041\"", "[1]]", "[[1]", "{\"a\":1}x", "'single'", "[NaN]", "[Infinity]"};

}  // namespace

TEST(StreamJSONTest, AcceptsExactlyWhatTheJSONLibraryAccepts) {
  StreamJSON::Document document;
  for (const std::string& text : kJudged)
    EXPECT_EQ(document.parse(text), json::accept(text)) << "«" << text << "»";

  // Every line of a reply with bytes changed at random: the grammar is checked to the last byte.
  const std::string seed =
      "{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"a \\\"b\\\"\\n\"},"
      "\"n\":[1,-2.5e3,true,null]}";
  const std::string alphabet = "{}[]\":,.-+eE0123456789 \\ntrufalsu\t";
  // A fixed seed and the bare engine, whose output the C++ standard fixes, make the same 20000
  // texts on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    std::string text = seed;
    for (int edits = 1 + int(random() % 3); edits > 0; --edits) {
      // The seed is far longer than the three bytes that can be erased, so the size cannot reach 0
      // here.
      const size_t at = random() % text.size();
      switch (random() % 3) {
        case 0: text[at] = alphabet[random() % alphabet.size()]; break;
        case 1: text.erase(at, 1); break;
        default: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
      }
    }
    // Stops at the first disagreement, since one text is enough to find the fault in the grammar.
    ASSERT_EQ(document.parse(text), json::accept(text)) << "«" << text << "»";
  }
}

TEST(StreamJSONTest, ReadsMembersStringsNumbersAndCompactText) {
  StreamJSON::Document document;
  ASSERT_TRUE(document.parse(
      "{ \"type\" : \"delta\", \"text\": \"line\\nnext \\u00e9\\ud83d\\ude00\", \"index\": 3, \"big\": 99999999999999999999,"
      " \"frac\": 1.0, \"ok\": true, \"none\": null, \"list\": [ {\"a\": 1}, {\"a\": [2, \"x y\"]} ], \"dup\": 1, \"dup\": 2 }"));
  const StreamJSON::Value root = document.root();
  EXPECT_TRUE(root["type"].isString("delta"));
  EXPECT_FALSE(root["type"].isString("delt"));
  EXPECT_EQ(root["text"].string(), "line\nnext \u00e9\U0001F600");
  EXPECT_TRUE(root["text"].isString("line\nnext \u00e9\U0001F600"));
  EXPECT_EQ(root["index"].integer(), 3);
  // Twenty digits do not fit a signed 64-bit integer, so there is no value rather than a clamped
  // one. 1.0 is refused as well, because it is written with a fraction.
  EXPECT_EQ(root["big"].integer(), std::nullopt);
  EXPECT_EQ(root["frac"].integer(), std::nullopt);
  EXPECT_EQ(root["ok"].boolean(), true);
  EXPECT_EQ(root["none"].type(), StreamJSON::Type::null);
  EXPECT_EQ(root["dup"].integer(), 2) << "a key given twice reads as its last value";
  EXPECT_FALSE(root["missing"].exists());
  // Looking up a key in a string gives a value that does not exist, so lookups can be chained
  // without a check at each step.
  EXPECT_FALSE(root["type"]["inner"].exists());
  EXPECT_EQ(root["index"].string(), std::nullopt);

  std::vector<std::string> elements;
  for (StreamJSON::Value element = root["list"].firstChild(); element.exists(); element = element.nextSibling())
    elements.push_back(element.compactText());
  // Blanks between tokens are dropped, but the one inside "x y" belongs to the string and stays.
  EXPECT_EQ(elements, (std::vector<std::string>{"{\"a\":1}", "{\"a\":[2,\"x y\"]}"}));
  EXPECT_TRUE(root["list"].isArrayOfObjects());
  EXPECT_FALSE(root["list"]["a"].exists());
  // text() gives the literal as written, with quotes and escapes, where string() decodes it.
  EXPECT_EQ(root["text"].text(), "\"line\\nnext \\u00e9\\ud83d\\ude00\"");

  // The scratch is reused: a later line replaces what an earlier one held.
  ASSERT_TRUE(document.parse("[1, {}, \"s\"]"));
  EXPECT_FALSE(document.root().isArrayOfObjects());
  // A failed parse leaves no root at all, not the one of the line before.
  EXPECT_FALSE(document.parse("[1,"));
  EXPECT_FALSE(document.root().exists());
}

TEST(StreamJSONTest, RefusesNestingPastItsDepthWithoutRecursing) {
  StreamJSON::Document document;
  // The limit itself is accepted and one level more is refused, although that text is valid JSON
  // too.
  const size_t depth = StreamJSON::Document::kMaxDepth;
  EXPECT_TRUE(document.parse(std::string(depth, '[') + std::string(depth, ']')));
  EXPECT_FALSE(document.parse(std::string(depth + 1, '[') + std::string(depth + 1, ']')));
  // Unclosed, so refused in either case; the point is that a million levels return an answer
  // instead of using up the stack.
  EXPECT_FALSE(document.parse(std::string(1'000'000, '[')));
}
