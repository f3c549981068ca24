#include "AI/ProviderMessages.h"

#include <gtest/gtest.h>

using namespace quarn;
using nlohmann::json;

namespace {

ContextChunk chunk(const char* label, std::string_view text, bool truncated = false) {
  return {label, Bytes(text.begin(), text.end()), std::nullopt, truncated};
}

AIMessage said(AIMessage::Role role, std::string text) { return {role, std::move(text), {}, {}}; }

// A conversation with every kind of history message: plain, tool calls (one with arguments that
// are not JSON), tool results, and one carrying both.
AIRequest conversation() {
  AIRequest request;
  request.instruction = "Summarize";
  request.systemPrompt = "Be brief.";
  request.history = {
      said(AIMessage::Role::user, "Hello"),
      {AIMessage::Role::assistant,
       "Looking.",
       {{"c1", "search", R"({"query":"x"})"}, {"c2", "outline", "not json"}},
       {}},
      {AIMessage::Role::user, "ignored text", {}, {{"c1", "3: x", false}, {"c2", "No outline.", true}, {"c3", "z", false}}},
      {AIMessage::Role::user, "", {{"c4", "read_file_range", "[1]"}}, {{"c9", "dropped", false}}},
      said(AIMessage::Role::assistant, "Done."),
  };
  return request;
}

}  // namespace

TEST(ProviderMessagesTest, UserContentIsTheInstructionWithItsContextBefore) {
  AIRequest request;
  request.instruction = "Summarize";
  EXPECT_EQ(ProviderMessages::userContent(request), "Summarize");
  request.context = {chunk("Selection", "abc", true)};
  EXPECT_EQ(ProviderMessages::userContent(request), "Context:\n## Selection (truncated)\nabc\n\nSummarize");
  request.context.push_back(chunk("Project", "Active file: /a.log\n"));
  request.instruction = " keep my blanks ";
  EXPECT_EQ(ProviderMessages::userContent(request),
            "Context:\n## Selection (truncated)\nabc\n\n## Project\nActive file: /a.log\n\n\n keep my blanks ");
  request.context = {chunk("Selection", "a\xff\xfe")};
  request.instruction = "";
  EXPECT_EQ(ProviderMessages::userContent(request), "Context:\n## Selection\na\xef\xbf\xbd\xef\xbf\xbd\n\n");
}

TEST(ProviderMessagesTest, PlainMessagesSendTextOnly) {
  AIRequest request = conversation();
  const json expected = json::parse(R"([
    {"role": "system", "content": "Be brief."},
    {"role": "user", "content": "Hello"},
    {"role": "assistant", "content": "Looking."},
    {"role": "user", "content": "ignored text"},
    {"role": "user", "content": ""},
    {"role": "assistant", "content": "Done."},
    {"role": "user", "content": "Summarize"}])");
  EXPECT_EQ(ProviderMessages::chatMessages(request, true), expected);

  json withoutSystem = expected;
  withoutSystem.erase(0);
  EXPECT_EQ(ProviderMessages::chatMessages(request, false), withoutSystem);
  request.systemPrompt.reset();
  EXPECT_EQ(ProviderMessages::chatMessages(request, true), withoutSystem);
  request.appendsUserTurn = false;
  withoutSystem.erase(withoutSystem.size() - 1);
  EXPECT_EQ(ProviderMessages::chatMessages(request, true), withoutSystem);
}

TEST(ProviderMessagesTest, FunctionMessagesWithTheirSwitches) {
  const AIRequest request = conversation();
  // OpenAI's switches: arguments as text, results with their call ids.
  EXPECT_EQ(ProviderMessages::functionChatMessages(request, true, false, true), json::parse(R"([
    {"role": "system", "content": "Be brief."},
    {"role": "user", "content": "Hello"},
    {"role": "assistant", "content": "Looking.", "tool_calls": [
      {"id": "c1", "type": "function", "function": {"name": "search", "arguments": "{\"query\":\"x\"}"}},
      {"id": "c2", "type": "function", "function": {"name": "outline", "arguments": "not json"}}]},
    {"role": "tool", "content": "3: x", "tool_call_id": "c1"},
    {"role": "tool", "content": "No outline.", "tool_call_id": "c2"},
    {"role": "tool", "content": "z", "tool_call_id": "c3"},
    {"role": "assistant", "content": "", "tool_calls": [
      {"id": "c4", "type": "function", "function": {"name": "read_file_range", "arguments": "[1]"}}]},
    {"role": "assistant", "content": "Done."},
    {"role": "user", "content": "Summarize"}])"));
  // Ollama's: arguments as objects ({} when not an object), results without ids.
  EXPECT_EQ(ProviderMessages::functionChatMessages(request, true, true, false), json::parse(R"([
    {"role": "system", "content": "Be brief."},
    {"role": "user", "content": "Hello"},
    {"role": "assistant", "content": "Looking.", "tool_calls": [
      {"id": "c1", "type": "function", "function": {"name": "search", "arguments": {"query": "x"}}},
      {"id": "c2", "type": "function", "function": {"name": "outline", "arguments": {}}}]},
    {"role": "tool", "content": "3: x"},
    {"role": "tool", "content": "No outline."},
    {"role": "tool", "content": "z"},
    {"role": "assistant", "content": "", "tool_calls": [
      {"id": "c4", "type": "function", "function": {"name": "read_file_range", "arguments": {}}}]},
    {"role": "assistant", "content": "Done."},
    {"role": "user", "content": "Summarize"}])"));
}

TEST(ProviderMessagesTest, FunctionToolsCarryNameDescriptionAndSchema) {
  const std::vector<AITool> tools = {AITool::proposeEdit, AITool::search};
  const json built = ProviderMessages::functionTools(tools);
  ASSERT_EQ(built.size(), 2u);
  for (size_t i = 0; i < tools.size(); ++i) {
    EXPECT_EQ(built[i], (json{{"type", "function"},
                              {"function",
                               {{"name", toString(tools[i])},
                                {"description", description(tools[i])},
                                {"parameters", inputSchema(tools[i])}}}}));
  }
  EXPECT_EQ(ProviderMessages::functionTools({}), json::array());
}
