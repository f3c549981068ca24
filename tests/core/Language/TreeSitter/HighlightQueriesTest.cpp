// The highlight queries shipped in the resource bundle: each compiles for its grammar and uses only
// capture names its pack colours.
#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include "App/QuarnResources.h"
#include "Language/TreeSitter/GrammarCatalog.h"
#include "TestProgramPaths.h"
#include "support/TestFiles.h"
#include "support/TestGrammars.h"

namespace quarn {
namespace {

// The pack's query from the bundle the build put beside the program; null (with a failure) when it
// is missing or does not compile.
TSQuery* compiledQuery(const GrammarPack& pack) {
  std::optional<std::filesystem::path> bundle = QuarnResources::findBundle(QUARN_BINARY);
  std::optional<std::filesystem::path> file =
      bundle ? QuarnResources::url(*bundle, pack.highlightsResource, "scm") : std::nullopt;
  if (!file) {
    ADD_FAILURE() << pack.highlightsResource << " is not in the bundle";
    return nullptr;
  }
  std::string source = test::readFile(*file);
  uint32_t errorOffset = 0;
  TSQueryError error = TSQueryErrorNone;
  TSQuery* query = ts_query_new(pack.language, source.data(), uint32_t(source.size()), &errorOffset, &error);
  if (!query)
    ADD_FAILURE() << pack.highlightsResource << ": error " << int(error) << " at " << source.substr(errorOffset, 40);
  return query;
}

TEST(HighlightQueriesTest, EveryQueryCompilesAndUsesOnlyMappedCaptures) {
  std::vector<const GrammarPack*> packs{&GrammarPacks::json()};
  for (size_t i = 0; i < GrammarPacks::kRunTimeCount; ++i) packs.push_back(&test::builtPack(GrammarPacks::RunTime(i)));

  for (const GrammarPack* pack : packs) {
    TSQuery* query = compiledQuery(*pack);
    if (!query) continue;
    uint32_t count = ts_query_capture_count(query);
    EXPECT_GT(count, 0u);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t length = 0;
      const char* name = ts_query_capture_name_for_id(query, i, &length);
      std::string_view capture(name, length);
      EXPECT_TRUE(pack->captureKind(capture)) << pack->highlightsResource << ": @" << capture;
    }
    ts_query_delete(query);
  }
}

TEST(HighlightQueriesTest, CapturesColourTheExpectedNodes) {
  // One pattern of each kind the JSON query has, on real text.
  test::ParsedText doc(GrammarPacks::json(), R"({"k": ["s", 1, true, null]})");
  TSQuery* query = compiledQuery(GrammarPacks::json());
  ASSERT_NE(query, nullptr);
  TSQueryCursor* cursor = ts_query_cursor_new();
  ts_query_cursor_exec(cursor, query, doc.root());
  std::map<std::string, std::set<std::string>> captured;
  TSQueryMatch match;
  while (ts_query_cursor_next_match(cursor, &match)) {
    for (uint16_t i = 0; i < match.capture_count; ++i) {
      uint32_t length = 0;
      const char* name = ts_query_capture_name_for_id(query, match.captures[i].index, &length);
      TSNode node = match.captures[i].node;
      captured[std::string(name, length)].insert(
          doc.text.substr(ts_node_start_byte(node), ts_node_end_byte(node) - ts_node_start_byte(node)));
    }
  }
  ts_query_cursor_delete(cursor);
  ts_query_delete(query);
  EXPECT_EQ(captured["string.special.key"], (std::set<std::string>{"\"k\""}));
  EXPECT_EQ(captured["string"], (std::set<std::string>{"\"k\"", "\"s\""}));
  EXPECT_EQ(captured["number"], (std::set<std::string>{"1"}));
  EXPECT_EQ(captured["constant.builtin"], (std::set<std::string>{"true", "null"}));
}

}  // namespace
}  // namespace quarn
