/*
 * Runs tool calls, each a tool name and raw argument text, through ToolDispatcher and compares the
 * result's summary, content and error flag. RecordingContext supplies the closures the dispatcher
 * works through and notes how they were called, so a row can also show that a refused call reached
 * none of them. The request's validity comes first, then the tool and its arguments, then for a
 * proposal the scope's refusal, and last the closure that does the work. The finished content is
 * cut at 32768 bytes and given a note.
 */
#include "AI/Tools/ToolDispatcher.h"

#include <gtest/gtest.h>

#include "AI/RequestScope.h"
#include "AI/Tools/AITool.h"

using namespace quarn;
using nlohmann::json;

namespace {

// Answers every tool and writes down how it was called, as "tool(arguments)".
struct RecordingContext {
  // Holds the calls since the last clear. runCases clears it before each row; a test that runs a
  // dispatcher itself must do so before checking that nothing was called.
  std::vector<std::string> calls;
  // Filled from the start so that a search finds something, while the empty fields below make the
  // other lookups answer with their fallback texts.
  std::vector<std::string> searchEntries = {"3: alpha", "9: alphabet"};
  std::vector<std::string> outlineEntries;
  std::vector<std::string> paths;
  std::optional<std::string> node;
  // Once set, this text answers a call before the tool name or the arguments matter.
  std::optional<std::string> invalid;
  std::optional<std::string> refusal;
  // Keeps the edits of the latest proposal. Clearing calls leaves it alone, so it can be checked
  // after runCases.
  std::vector<EditProposal::Op> proposed;

  // The closures hold this object by pointer and read its fields when called, so a field set after
  // context() still counts, and the object must stay where it is while a dispatcher uses them.
  // They are passed by position. The last two, validity and refusal, leave no entry in calls,
  // which is why a refused row can expect an empty list.
  ToolContext context() {
    return ToolContext(
        [this](const std::optional<std::string>& path, int64_t first, int64_t count) {
          // An absent path is written as - and an empty one as nothing, so read(-,1,200) and
          // read(,1,200) tell the two apart.
          calls.push_back("read(" + path.value_or("-") + "," + std::to_string(first) + "," + std::to_string(count) + ")");
          return std::string("line one\nline two");
        },
        [this](const std::string& query, int64_t limit) {
          // The limit is recorded but not applied. The search row with limit 0 therefore asks for
          // 1 match and still reports 2 shown: the summary counts the entries returned.
          calls.push_back("search(" + query + "," + std::to_string(limit) + ")");
          return searchEntries;
        },
        [this](const std::optional<std::string>& path) {
          calls.push_back("outline(" + path.value_or("-") + ")");
          return outlineEntries;
        },
        [this](int64_t offset) {
          calls.push_back("node(" + std::to_string(offset) + ")");
          return node;
        },
        [this](int64_t limit) {
          calls.push_back("list(" + std::to_string(limit) + ")");
          return paths;
        },
        [this](const std::vector<EditProposal::Op>& ops) {
          calls.push_back("propose(" + std::to_string(ops.size()) + ")");
          proposed = ops;
          return std::string("Review 1 change");
        },
        [this] { return invalid; }, [this](const std::vector<EditProposal::Op>&) { return refusal; });
  }
};

struct Case {
  const char* tool;
  std::string arguments;
  ToolResult expected;
  // The closure call, or "" when none is made.
  std::string call;
};

// The calls are compared as a full list, so a row that names a call expects exactly that one, and
// a second or different call fails it. The rows share the recording and run under its fields as
// they are set at that moment.
void runCases(const std::vector<Case>& cases, RecordingContext& recording) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
    recording.calls.clear();
    const ToolResult result = ToolDispatcher{recording.context()}.run(c.tool, c.arguments);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(recording.calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
  }
}

// Must stay equal to what the read closure of RecordingContext returns.
const std::string kLines = "line one\nline two";

}  // namespace

TEST(ToolDispatcherTest, ReadFileRangeReadsIntegersAndClampsThem) {
  RecordingContext recording;
  // The last line is first + count - 1, so the defaults 1 and 200 give 1–200, and a start of 7
  // gives 7–206.
  const std::string all = "read lines 1\u2013200 of the active document";
  // A start near the top of the signed range is pulled back so that start plus count still fits:
  // 9223372036854775807 - 200 gives 9223372036854775607, and the last line shown is 199 further
  // on. The count is held to 1 through 200, so 0 becomes 1 and 1000 becomes 200. An empty path is
  // passed on as a path, while the number 3 counts as none.
  runCases(
      {
          {"read_file_range", "{}", {all, kLines, false}, "read(-,1,200)"},
          {"read_file_range", "not json", {all, kLines, false}, "read(-,1,200)"},
          {"read_file_range", "[1,2]", {all, kLines, false}, "read(-,1,200)"},
          {"read_file_range", "42", {all, kLines, false}, "read(-,1,200)"},
          {"read_file_range", "", {all, kLines, false}, "read(-,1,200)"},
          {"read_file_range", R"({"start_line": 0})", {all, kLines, false}, "read(-,1,200)"},
          {"read_file_range", R"({"start_line": -5})", {all, kLines, false}, "read(-,1,200)"},
          {"read_file_range", R"({"start_line": "7"})", {"read lines 7\u2013206 of the active document", kLines, false},
           "read(-,7,200)"},
          {"read_file_range", R"({"start_line": 7.0})", {"read lines 7\u2013206 of the active document", kLines, false},
           "read(-,7,200)"},
          {"read_file_range", R"({"start_line": "+7"})", {"read lines 7\u2013206 of the active document", kLines, false},
           "read(-,7,200)"},
          {"read_file_range", R"({"start_line": 7.5})", {all, kLines, false}, "read(-,1,200)"},
          {"read_file_range", R"({"start_line": null})", {all, kLines, false}, "read(-,1,200)"},
          {"read_file_range", R"({"start_line": ""})", {all, kLines, false}, "read(-,1,200)"},
          {"read_file_range", R"({"start_line": " 12"})", {all, kLines, false}, "read(-,1,200)"},
          {"read_file_range", R"({"start_line": "12 "})", {all, kLines, false}, "read(-,1,200)"},
          {"read_file_range", R"({"start_line": "+-3"})", {all, kLines, false}, "read(-,1,200)"},
          {"read_file_range", R"({"start_line": "0x10"})", {all, kLines, false}, "read(-,1,200)"},
          {"read_file_range", R"({"start_line": true})", {all, kLines, false}, "read(-,1,200)"},
          {"read_file_range", R"({"start_line": 1e300})", {all, kLines, false}, "read(-,1,200)"},
          {"read_file_range", R"({"start_line": 9223372036854775807})",
           {"read lines 9223372036854775607\u20139223372036854775806 of the active document", kLines, false},
           "read(-,9223372036854775607,200)"},
          {"read_file_range", R"({"start_line": "9223372036854775807"})",
           {"read lines 9223372036854775607\u20139223372036854775806 of the active document", kLines, false},
           "read(-,9223372036854775607,200)"},
          // One past the signed range, as a number and as text: absent.
          {"read_file_range", R"({"start_line": 9223372036854775808})", {all, kLines, false}, "read(-,1,200)"},
          {"read_file_range", R"({"start_line": "9223372036854775808"})", {all, kLines, false}, "read(-,1,200)"},
          {"read_file_range", R"({"start_line": "-9223372036854775808"})", {all, kLines, false}, "read(-,1,200)"},
          {"read_file_range", R"({"line_count": 1000})", {all, kLines, false}, "read(-,1,200)"},
          {"read_file_range", R"({"line_count": 0})", {"read lines 1\u20131 of the active document", kLines, false},
           "read(-,1,1)"},
          {"read_file_range", R"({"start_line": 10, "line_count": "5", "path": "src/a.c"})",
           {"read lines 10\u201314 of src/a.c", kLines, false}, "read(src/a.c,10,5)"},
          {"read_file_range", R"({"path": ""})", {"read lines 1\u2013200 of ", kLines, false}, "read(,1,200)"},
          {"read_file_range", R"({"path": 3})", {all, kLines, false}, "read(-,1,200)"},
      },
      recording);
}

// Limits are clamped from both sides: search takes 1 through 50 and list_project_files 1 through
// 500, with the upper bound as default. A byte offset is not clamped, so -3 reaches the closure. A
// required query or offset that is unusable gives an error and no closure call, whereas finding
// nothing is a normal answer with its flag false.
TEST(ToolDispatcherTest, EveryOtherToolWithItsLimitsAndFailures) {
  RecordingContext recording;
  // Tool names match by exact case, so Search is as unknown as delete_file.
  runCases(
      {
          {"search", R"({"query": "alpha"})", {"searched \"alpha\" (2 shown)", "3: alpha\n9: alphabet", false},
           "search(alpha,50)"},
          {"search", R"({"query": "alpha", "limit": 0})", {"searched \"alpha\" (2 shown)", "3: alpha\n9: alphabet", false},
           "search(alpha,1)"},
          {"search", R"({"query": "alpha", "limit": 80})",
           {"searched \"alpha\" (2 shown)", "3: alpha\n9: alphabet", false}, "search(alpha,50)"},
          {"search", R"({"query": ""})", {"search (no query)", "Missing 'query'.", true}, ""},
          {"search", R"({"query": 5})", {"search (no query)", "Missing 'query'.", true}, ""},
          {"search", "{}", {"search (no query)", "Missing 'query'.", true}, ""},
          {"outline", "{}", {"outline of the active document", "No outline.", false}, "outline(-)"},
          {"outline", R"({"path": "b.json"})", {"outline of b.json", "No outline.", false}, "outline(b.json)"},
          {"enclosing_node", R"({"byte_offset": 12})",
           {"enclosing node at byte 12", "No enclosing node (no parse tree at that offset).", false}, "node(12)"},
          {"enclosing_node", R"({"byte_offset": "-3"})",
           {"enclosing node at byte -3", "No enclosing node (no parse tree at that offset).", false}, "node(-3)"},
          {"enclosing_node", "{}", {"enclosing_node (no offset)", "Missing 'byte_offset'.", true}, ""},
          {"enclosing_node", "{broken", {"enclosing_node (no offset)", "Missing 'byte_offset'.", true}, ""},
          {"list_project_files", "{}", {"listed 0 project files", "No workspace folder open.", false}, "list(500)"},
          {"list_project_files", R"({"limit": 9000})", {"listed 0 project files", "No workspace folder open.", false},
           "list(500)"},
          {"list_project_files", R"({"limit": -1})", {"listed 0 project files", "No workspace folder open.", false},
           "list(1)"},
          {"Search", R"({"query": "alpha"})", {"unknown tool Search", "Unknown tool: Search", true}, ""},
          {"delete_file", "{}", {"unknown tool delete_file", "Unknown tool: delete_file", true}, ""},
      },
      recording);

  // With something to return, lists are joined by line feeds and the node text is passed on in
  // place of the fallback texts.
  recording.outlineEntries = {"object root", "key name"};
  recording.node = "pair at 10..20";
  recording.paths = {"a.c"};
  runCases(
      {
          {"outline", "{}", {"outline of the active document", "object root\nkey name", false}, "outline(-)"},
          {"enclosing_node", R"({"byte_offset": 15})", {"enclosing node at byte 15", "pair at 10..20", false},
           "node(15)"},
          {"list_project_files", R"({"limit": 1})", {"listed 1 project files", "a.c", false}, "list(1)"},
      },
      recording);
  recording.searchEntries.clear();
  runCases({{"search", R"({"query": "zeta"})", {"searched \"zeta\" (0 shown)", "No matches.", false}, "search(zeta,50)"}},
           recording);
}

// The list is checked to its end before anything is proposed, so a good first edit followed by a
// bad one proposes nothing.
TEST(ToolDispatcherTest, ProposeEditChecksEveryEditBeforeProposingAny) {
  RecordingContext recording;
  // Given when edits is absent, empty or no array, or holds an element that is no object, even if
  // another element is good.
  const ToolResult missing{"propose_edit (no edits)", "Missing 'edits' array.", true};
  // Given for a negative or fractional start, a start after the end, and a replacement that is
  // absent or null. An empty replacement is allowed, since it deletes the range, and so is start
  // equal to end, which inserts.
  const ToolResult bad{"propose_edit (bad edit)", "Each edit needs start_byte \u2264 end_byte and a replacement string.",
                       true};
  runCases(
      {
          {"propose_edit", "{}", missing, ""},
          {"propose_edit", R"({"edits": []})", missing, ""},
          {"propose_edit", R"({"edits": {"start_byte": 1}})", missing, ""},
          {"propose_edit", R"({"edits": [{"start_byte": 1, "end_byte": 2, "replacement": ""}, 3]})", missing, ""},
          {"propose_edit", R"({"edits": [{"start_byte": 10, "end_byte": 4, "replacement": "x"}]})", bad, ""},
          {"propose_edit", R"({"edits": [{"start_byte": -1, "end_byte": 4, "replacement": "x"}]})", bad, ""},
          {"propose_edit", R"({"edits": [{"start_byte": 1, "end_byte": 4}]})", bad, ""},
          {"propose_edit", R"({"edits": [{"start_byte": 1, "end_byte": 4, "replacement": null}]})", bad, ""},
          {"propose_edit", R"({"edits": [{"start_byte": 1.5, "end_byte": 4, "replacement": "x"}]})", bad, ""},
          {"propose_edit",
           R"({"edits": [{"start_byte": 0, "end_byte": 1, "replacement": "a"}, {"start_byte": 5, "end_byte": 4, "replacement": "b"}]})",
           bad, ""},
          {"propose_edit", R"({"edits": [{"start_byte": 4, "end_byte": 4, "replacement": "ins"}]})",
           {"Review 1 change", "Proposed 1 edit for the user's review.", false}, "propose(1)"},
      },
      recording);
  EXPECT_EQ(recording.proposed, (std::vector<EditProposal::Op>{{{4, 4}, "ins"}}));

  recording.calls.clear();
  // Byte positions are read like the line numbers above: the text "0" and the number 2.0 count as
  // 0 and 2. With more than one edit the content uses the plural.
  const ToolResult three = ToolDispatcher{recording.context()}.run(
      "propose_edit",
      R"({"edits": [{"start_byte": 9, "end_byte": 12, "replacement": ""}, {"start_byte": "0", "end_byte": 2.0, "replacement": "Hi"}, {"start_byte": 3, "end_byte": 3, "replacement": "é"}]})");
  EXPECT_EQ(three, (ToolResult{"Review 1 change", "Proposed 3 edits for the user's review.", false}));
  // In the model's order, not sorted.
  EXPECT_EQ(recording.proposed,
            (std::vector<EditProposal::Op>{{{9, 12}, ""}, {{0, 2}, "Hi"}, {{3, 3}, "\u00e9"}}));

  // The proposal just made is still recorded; without this the check for no calls below would
  // fail.
  recording.calls.clear();
  recording.refusal = std::string(RequestScope::kOutsideDocumentMessage);
  // A refusal serves as both summary and content, sets the error flag and keeps the edits from the
  // propose closure.
  EXPECT_EQ(ToolDispatcher{recording.context()}.run(
                "propose_edit", R"({"edits": [{"start_byte": 0, "end_byte": 99, "replacement": "x"}]})"),
            (ToolResult{RequestScope::kOutsideDocumentMessage, RequestScope::kOutsideDocumentMessage, true}));
  EXPECT_TRUE(recording.calls.empty());
}

TEST(ToolDispatcherTest, AnInvalidRequestAnswersEveryCallWithItsReason) {
  RecordingContext recording;
  recording.invalid = std::string(RequestScope::kDocumentChangedMessage);
  const ToolResult changed{RequestScope::kDocumentChangedMessage, RequestScope::kDocumentChangedMessage, true};
  std::vector<Case> cases;
  // Taken from kAllAITools, so a tool added there is covered as well. Case keeps a bare pointer,
  // which relies on toString giving null-terminated text that outlives the loop.
  for (AITool tool : kAllAITools) cases.push_back({toString(tool).data(), R"({"query":"a","byte_offset":1})", changed, ""});
  // An unknown name with unreadable arguments gets the reason too, not the answer for unknown
  // tools, so validity is checked first.
  cases.push_back({"no_such_tool", "garbage", changed, ""});
  runCases(cases, recording);
}

// The closures of the empty context can still be called: the read returns its notice as content,
// and the other lookups find nothing, which gives the usual fallback texts. None of the flags
// compared here marks an error.
TEST(ToolDispatcherTest, TheEmptyContextAnswersWithoutADocument) {
  const ToolDispatcher dispatcher{ToolContext::empty()};
  EXPECT_EQ(dispatcher.run("read_file_range", "{}"),
            (ToolResult{"read lines 1\u2013200 of the active document", "No active document.", false}));
  EXPECT_EQ(dispatcher.run("search", R"({"query":"a"})"), (ToolResult{"searched \"a\" (0 shown)", "No matches.", false}));
  EXPECT_EQ(dispatcher.run("outline", "{}"), (ToolResult{"outline of the active document", "No outline.", false}));
  EXPECT_EQ(dispatcher.run("enclosing_node", R"({"byte_offset":0})").content,
            "No enclosing node (no parse tree at that offset).");
  EXPECT_EQ(dispatcher.run("list_project_files", "{}").content, "No workspace folder open.");
  // The summary is the text returned by the propose closure; the content is built from the number
  // of edits.
  EXPECT_EQ(dispatcher.run("propose_edit", R"({"edits":[{"start_byte":0,"end_byte":0,"replacement":"x"}]})"),
            (ToolResult{"No active document.", "Proposed 1 edit for the user's review.", false}));
}

// The cap counts bytes, but the cut must not leave part of a UTF-8 character behind. Content of
// exactly 32768 bytes gets no note; longer content is cut and the note comes on top, so the result
// may be longer than the cap.
TEST(ToolDispatcherTest, ResultsAreCappedAtWholeCharacters) {
  const std::string note = "\n\u2026 (result truncated)";
  const std::string euro = "\u20ac";  // three bytes
  struct CapCase {
    const char* name;
    std::string content;
    std::string expected;
  };
  // After 32765 bytes the euro sign fills bytes 32766 to 32768 and is dropped although it would
  // just fit; after 32764 it ends one byte earlier and stays, and the t takes the last byte.
  // Repair follows the cut: that leaves one invalid byte and 32767 b, then the byte becomes the
  // three bytes of U+FFFD, so this text is two bytes over the cap before the note.
  const std::vector<CapCase> cases = {
      {"exactly the cap", std::string(32768, 'a'), std::string(32768, 'a')},
      {"one byte over", std::string(32769, 'a'), std::string(32768, 'a') + note},
      {"a character across the cap", std::string(32767, 'a') + euro + "tail", std::string(32767, 'a') + note},
      {"a character ending at the cap goes too", std::string(32765, 'a') + euro + "tail",
       std::string(32765, 'a') + note},
      {"a character ending before the cap stays", std::string(32764, 'a') + euro + "tail",
       std::string(32764, 'a') + euro + "t" + note},
      {"invalid bytes before the cut are repaired", "\xff" + std::string(32800, 'b'),
       "\xef\xbf\xbd" + std::string(32767, 'b') + note},
  };
  for (const CapCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToolDispatcher::cappedContent(c.content), c.expected);
  }
  // One byte for the line feed, three for the ellipsis and 19 for the rest.
  EXPECT_EQ(note.size(), 23u);

  // Through the dispatcher, for a successful read and for a failure alike; summary and flag kept.
  RecordingContext recording;
  // A copy, so its read closure can be replaced without touching recording, which the other
  // closures still point to.
  ToolContext context = recording.context();
  context.readFileRange = [](const std::optional<std::string>&, int64_t, int64_t) { return std::string(40000, 'x'); };
  const ToolResult read = ToolDispatcher{context}.run("read_file_range", "{}");
  EXPECT_EQ(read, (ToolResult{"read lines 1\u2013200 of the active document", std::string(32768, 'x') + note, false}));
  // An unknown name is repeated in the content, so a failure can grow long too. The prefix
  // "Unknown tool: " takes 14 bytes, which leaves room for 32754 of the 40000 n.
  const std::string longName(40000, 'n');
  const ToolResult unknown = ToolDispatcher{context}.run(longName, "{}");
  EXPECT_TRUE(unknown.isError);
  EXPECT_EQ(unknown.content, ("Unknown tool: " + longName).substr(0, 32768) + note);
}

// Pins the exact texts that present the tools. A name must turn back into the same value, since
// run receives the tool as text.
TEST(ToolDispatcherTest, ToolsAsTheModelSeesThem) {
  std::vector<std::string> names;
  for (AITool tool : kAllAITools) {
    names.emplace_back(toString(tool));
    EXPECT_EQ(fromString<AITool>(toString(tool)), tool);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"read_file_range", "search", "outline", "enclosing_node",
                                             "list_project_files", "propose_edit"}));
  // Lookup is exact: another case or a trailing blank gives no tool rather than a near match.
  EXPECT_EQ(fromString<AITool>("Search"), std::nullopt);
  EXPECT_EQ(fromString<AITool>("read_file_range "), std::nullopt);

  // The figures in these texts, 200 lines, 50 matches and 500 paths, repeat the limits the
  // dispatcher clamps to, so changing a limit means changing its description and the schema text
  // as well.
  EXPECT_EQ(description(AITool::readFileRange),
            "Read a bounded range of lines from a file (the active document if path is omitted). Returns up to 200 lines.");
  EXPECT_EQ(description(AITool::search),
            "Search the active document for a literal string. Returns up to 50 matches as line: preview. (Use "
            "list_project_files + read_file_range to explore other files.)");
  EXPECT_EQ(description(AITool::outline), "Get the structural outline (symbols/keys) of the active document.");
  EXPECT_EQ(description(AITool::enclosingNode),
            "Get the source structure node enclosing a byte offset in the active document.");
  EXPECT_EQ(description(AITool::listProjectFiles),
            "List files in the open workspace folder (gitignore-filtered). Returns up to 500 relative paths.");
  EXPECT_EQ(description(AITool::proposeEdit),
            "Propose edits to the active document for the user to review (per-hunk accept/reject; NEVER auto-applied). "
            "Pass ALL edits in a single call as `edits`, each {start_byte, end_byte, replacement} (end_byte "
            "exclusive; empty replacement deletes).");

  // Written out by hand from the table of parameters and the fixed schema of propose_edit.
  const std::pair<AITool, const char*> schemas[] = {
      {AITool::readFileRange, R"({"type": "object", "properties": {
          "path": {"type": "string", "description": "Workspace-relative path; omit for the active document."},
          "start_line": {"type": "integer", "description": "1-based first line."},
          "line_count": {"type": "integer", "description": "How many lines (max 200)."}},
        "required": ["start_line"]})"},
      {AITool::search, R"({"type": "object", "properties": {
          "query": {"type": "string", "description": "Literal string to find."},
          "limit": {"type": "integer", "description": "Max matches (max 50)."}},
        "required": ["query"]})"},
      {AITool::outline, R"({"type": "object", "properties": {
          "path": {"type": "string", "description": "Workspace-relative path; omit for the active document."}},
        "required": []})"},
      {AITool::enclosingNode, R"({"type": "object", "properties": {
          "byte_offset": {"type": "integer", "description": "Byte offset into the active document."}},
        "required": ["byte_offset"]})"},
      {AITool::listProjectFiles, R"({"type": "object", "properties": {
          "limit": {"type": "integer", "description": "Max paths (max 500)."}},
        "required": []})"},
      {AITool::proposeEdit, R"({"type": "object", "properties": {
          "edits": {"type": "array", "description": "All edits to propose.", "items": {
            "type": "object", "properties": {
              "start_byte": {"type": "integer", "description": "Byte offset where the replaced range begins."},
              "end_byte": {"type": "integer", "description": "Byte offset where the replaced range ends (exclusive)."},
              "replacement": {"type": "string", "description": "Replacement text (empty deletes the range)."}},
            "required": ["start_byte", "end_byte", "replacement"]}}},
        "required": ["edits"]})"},
  };
  // Compared as parsed JSON: blanks and the order of keys do not matter, but the order inside
  // required does.
  for (const auto& [tool, schema] : schemas) {
    SCOPED_TRACE(toString(tool));
    EXPECT_EQ(inputSchema(tool), json::parse(schema));
  }
}
