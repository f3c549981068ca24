// The three services' reply lines as tables: the lines of one reply in order, and the events they
// give.
#include <gtest/gtest.h>

#include "AI/AnthropicProvider.h"
#include "AI/OllamaProvider.h"
#include "AI/OpenAIProvider.h"

using namespace quarn;

namespace {

// One reply: its strings go to one parser in order, and expected is the whole list of events they
// give together.
struct Case {
  const char* name;
  std::vector<std::string> lines;
  std::vector<AIEvent> expected;
};

// makeParser is a factory, called once per row, so a call left open in one reply cannot leak into
// the next. The events of a reply collect in one vector and are compared as a whole, so a missing,
// extra or misplaced event fails the row.
template <typename Parse>
void check(const std::vector<Case>& cases, Parse makeParser) {
  for (const Case& c : cases) {
    auto parse = makeParser();
    std::vector<AIEvent> events;
    for (const std::string& line : c.lines) parse(line, events);
    EXPECT_EQ(events, c.expected) << c.name;
  }
}

AIEvent text(const char* t) { return AIEvent::textDelta(t); }

// The text is pasted in as it stands, so a quote or backslash in it must already be escaped for
// JSON.
std::string anthropicText(const char* t) {
  return "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"" +
         std::string(t) + "\"}}";
}
// Opens a call without arguments; those follow as fragments, and a call that gets none ends up
// with "{}".
std::string anthropicToolStart(const char* id, const char* name) {
  return "data: {\"type\":\"content_block_start\",\"content_block\":{\"type\":\"tool_use\",\"id\":\"" + std::string(id) +
         "\",\"name\":\"" + name + "\"}}";
}
// The fragment travels as a JSON string, so its own quotes are escaped in the line: {\"query\":
// there becomes {"query": once read. A fragment alone need not be valid JSON.
std::string anthropicFragment(const char* json) {
  return "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"" +
         std::string(json) + "\"}}";
}
// The same line closes text blocks and tool blocks, with nothing in it to tell which. It gives an
// event when a named call is open and nothing after plain text.
const std::string kStop = "data: {\"type\":\"content_block_stop\"}";
const std::string kMessageStop = "event: message_stop\ndata: {\"type\":\"message_stop\"}";

}  // namespace

// A call spans several lines: the start holds id and name, fragments are appended, and the block's
// stop emits the call. For toolu_1, {"query": and "x"} join to {"query":"x"}. If message_stop
// finds a call open, that line emits the call and no done event.
TEST(ProviderStreamParsersTest, AnthropicTextToolBlocksAndTheEnd) {
  // The last row feeds three lines and expects two done events, so one of these forms is not taken
  // as the end.
  check(
      {
          {"text, then the end", {"event: content_block_delta", anthropicText("Hel"), anthropicText("lo"), "data: {\"type\":\"message_stop\"}"},
           {text("Hel"), text("lo"), AIEvent::done()}},
          {"tool blocks between text, fragments joined",
           {anthropicText("Let me look."), kStop, anthropicToolStart("toolu_1", "search"), anthropicFragment("{\\\"query\\\":"),
            anthropicFragment("\\\"x\\\"}"), kStop, anthropicToolStart("toolu_2", "outline"), kStop, anthropicText("Found."),
            "data: {\"type\":\"message_stop\"}"},
           {text("Let me look."), AIEvent::toolUse("toolu_1", "search", "{\"query\":\"x\"}"),
            AIEvent::toolUse("toolu_2", "outline", "{}"), text("Found."), AIEvent::done()}},
          {"the end closes a call still open instead of ending",
           {anthropicToolStart("toolu_9", "outline"), anthropicFragment("{}"), "data: {\"type\":\"message_stop\"}"},
           {AIEvent::toolUse("toolu_9", "outline", "{}")}},
          {"arguments are passed on unchecked", {anthropicToolStart("t", "search"), anthropicFragment("{not json"), kStop},
           {AIEvent::toolUse("t", "search", "{not json")}},
          {"a call without a name is never emitted",
           {"data: {\"type\":\"content_block_start\",\"content_block\":{\"type\":\"tool_use\",\"id\":\"t\"}}", kStop},
           {}},
          {"an error with and without a message",
           {"data: {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}",
            "data: {\"type\":\"error\"}"},
           {AIEvent::error("Overloaded", AIErrorKind::transport), AIEvent::error("AI error", AIErrorKind::transport)}},
          {"other types and lines give nothing",
           {"data: {\"type\":\"ping\"}", "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"}}",
            "data: {\"no\":\"type\"}", ": comment", "", "data: [1]", "data: {\"type\":\"content_block_delta\"}"},
           {}},
          {"[DONE] with and without blanks, and ending in a carriage return",
           {"data:[DONE]", "data:   [DONE]  ", "data: [DONE]\r"}, {AIEvent::done(), AIEvent::done()}},
      },
      [] {
        // The parser keeps state from line to line, so the returned function holds it by pointer:
        // copies of the function go on feeding the same parser.
        auto parser = std::make_shared<AnthropicStreamParser>();
        return [parser](std::string_view line, std::vector<AIEvent>& out) {
          // One line of the table may hold two lines of the stream.
          size_t start = 0;
          // For "a\nb" this feeds "a" and moves start past the line feed; the call after the loop
          // feeds "b". A string without a line feed skips the loop and is fed whole.
          for (size_t feed; (feed = line.find('\n', start)) != std::string_view::npos; start = feed + 1)
            parser->parse(line.substr(start, feed - start), out);
          parser->parse(line.substr(start), out);
        };
      });
}

// Pieces of a call are gathered under its index and held back until the finish reason tool_calls,
// which emits the calls and then the end. Index 0 gets {"q and uery":1}, joined to {"query":1};
// index 1 has empty arguments and gives {}.
TEST(ProviderStreamParsersTest, OpenAICallsByIndexInAscendingOrder) {
  // Both parameters are raw JSON, so a finish reason carries its own quotes, while the default is
  // the JSON null of a chunk that does not end the reply.
  const auto chunk = [](const std::string& delta, const char* finish = "null") {
    return "data: {\"choices\":[{\"index\":0,\"delta\":" + delta + ",\"finish_reason\":" + finish + "}]}";
  };
  // The finish reason length drops the gathered call and gives just the end. An error object wins
  // over choices in the same chunk: the content x does not appear.
  check(
      {
          {"indexes 1 then 0 are emitted 0, 1",
           {chunk("{\"tool_calls\":[{\"index\":1,\"id\":\"call_b\",\"function\":{\"name\":\"outline\",\"arguments\":\"\"}}]}"),
            chunk("{\"tool_calls\":[{\"index\":0,\"id\":\"call_a\",\"function\":{\"name\":\"search\",\"arguments\":\"{\\\"q\"}}]}"),
            chunk("{\"tool_calls\":[{\"index\":0,\"function\":{\"arguments\":\"uery\\\":1}\"}}]}"),
            chunk("{}", "\"tool_calls\"")},
           {AIEvent::toolUse("call_a", "search", "{\"query\":1}"), AIEvent::toolUse("call_b", "outline", "{}"),
            AIEvent::done()}},
          {"a call without an id or index", {chunk("{\"tool_calls\":[{\"function\":{\"name\":\"outline\"}}]}"), chunk("{}", "\"tool_calls\"")},
           {AIEvent::toolUse("call_0", "outline", "{}"), AIEvent::done()}},
          {"content, refusal and another finish reason, in that order",
           {chunk("{\"content\":\"Hi\",\"refusal\":\"No\"}", "\"stop\"")}, {text("Hi"), text("No"), AIEvent::done()}},
          {"calls under another finish reason are not emitted",
           {chunk("{\"tool_calls\":[{\"index\":0,\"id\":\"c\",\"function\":{\"name\":\"search\"}}]}", "\"length\"")},
           {AIEvent::done()}},
          {"empty content, null finish and no delta give nothing but a finish",
           {chunk("{\"content\":\"\"}"), "data: {\"choices\":[{\"finish_reason\":\"stop\"}]}"}, {AIEvent::done()}},
          {"an error object", {"data: {\"error\":{\"message\":\"Rate limited\"},\"choices\":[{\"delta\":{\"content\":\"x\"}}]}"},
           {AIEvent::error("Rate limited", AIErrorKind::transport)}},
          {"[DONE] without a finish reason", {"data: [DONE]"}, {AIEvent::done()}},
          {"chunks that are no use", {"data: {\"choices\":[]}", "data: {\"choices\":[1]}", "data: nope", "id: 4", "data: [\"x\"]"},
           {}},
      },
      [] {
        auto parser = std::make_shared<OpenAIStreamParser>();
        return [parser](std::string_view line, std::vector<AIEvent>& out) { parser->parse(line, out); };
      });
}

// A line here is a whole JSON object, and parseLineEvents is handed over itself, with no parser
// object behind it. Within a line, calls come out before text and text before the end.
TEST(ProviderStreamParsersTest, OllamaLinesEachByThemselves) {
  // Ids come from the position in the line's tool_calls: two entries without a name use up 0 and
  // 1, so the third is ollama_2. Arguments given as an object are written back without blanks,
  // those given as text are taken as they are, and the number 7 becomes {}. An error suppresses
  // the done in the same line.
  check(
      {
          {"a call, text and the end in one line",
           {"{\"message\":{\"role\":\"assistant\",\"content\":\"Hi\",\"tool_calls\":[{\"function\":{\"name\":\"search\","
            "\"arguments\":{\"path\": \"a.txt\", \"n\": [1, 2]}}}]},\"done\":true}"},
           {AIEvent::toolUse("ollama_0", "search", "{\"path\":\"a.txt\",\"n\":[1,2]}"), text("Hi"), AIEvent::done()}},
          {"arguments as text, missing, or another value; ids restart in every line",
           {"{\"message\":{\"tool_calls\":[{\"function\":{\"name\":\"a\",\"arguments\":\"{\\\"x\\\":1}\"}},"
            "{\"function\":{\"name\":\"b\"}},{\"function\":{\"name\":\"c\",\"arguments\":7}}]}}",
            "{\"message\":{\"tool_calls\":[{\"function\":{\"name\":\"d\"}}]}}"},
           {AIEvent::toolUse("ollama_0", "a", "{\"x\":1}"), AIEvent::toolUse("ollama_1", "b", "{}"),
            AIEvent::toolUse("ollama_2", "c", "{}"), AIEvent::toolUse("ollama_0", "d", "{}")}},
          {"an entry without a name is skipped but counted",
           {"{\"message\":{\"tool_calls\":[{\"function\":{}},{\"other\":1},{\"function\":{\"name\":\"outline\"}}]}}"},
           {AIEvent::toolUse("ollama_2", "outline", "{}")}},
          {"only the Boolean true ends", {"{\"message\":{\"content\":\"a\"},\"done\":\"true\"}", "{\"done\":false}", " \t{\"done\":true} "},
           {text("a"), AIEvent::done()}},
          {"an error string", {"{\"error\":\"model not found\",\"done\":true}"},
           {AIEvent::error("model not found", AIErrorKind::transport)}},
          {"blank lines and lines that are no object", {"", "   ", "[1]", "not json", "{\"message\":{\"content\":\"\"}}"}, {}},
      },
      [] { return OllamaProvider::parseLineEvents; });
}
