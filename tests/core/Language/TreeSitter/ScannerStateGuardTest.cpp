// A grammar's scanner whose state outgrows the parser's buffer (YAML past 253 levels of indentation)
// once wrote over the parser and ended the process; guarded, it stops the parse with a reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Language/TreeSitter/ParseBudget.h"
#include "Language/TreeSitter/ScannerStateGuard.h"
#include "support/TestGrammars.h"

namespace quarn {
namespace {

std::string yamlIndented(int levels) {
  std::string out;
  for (int i = 0; i < levels; ++i) out += std::string(size_t(i), ' ') + "a:\n";
  return out + std::string(size_t(levels), ' ') + "b\n";
}

TSTree* parse(const std::string& text, TSParseOptions options = {}) {
  return test::parseInPieces(test::builtPack(GrammarPacks::RunTime::yaml).language, text, options);
}

TEST(ScannerStateGuardTest, AScannerPastItsStateStopsTheParseNotTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Unmetered, the parse runs to its end with the scanner started afresh where its state overflowed.
        ScannerStateGuard::clear();
        TSTree* tree = parse(yamlIndented(300));
        const bool survived = tree && ScannerStateGuard::overflowed();
        ts_tree_delete(tree);
        // Metered, it stops, and says why.
        ParseLimits limits;
        limits.time = std::chrono::hours(1);
        limits.memoryBytes = int64_t(1) << 30;
        ParseMeter meter(limits);
        TSTree* stopped = parse(yamlIndented(300), meter.options());
        const bool refused = !stopped && meter.refusal() == "Nested deeper than its grammar can follow: no syntax tree";
        std::exit(survived && refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ScannerStateGuardTest, AScannerWithinItsStateParsesAsBefore) {
  ScannerStateGuard::clear();
  TSTree* tree = parse(yamlIndented(250));
  ASSERT_TRUE(tree);
  EXPECT_FALSE(ScannerStateGuard::overflowed());
  EXPECT_FALSE(ts_node_has_error(ts_tree_root_node(tree)));
  ts_tree_delete(tree);
}

}  // namespace
}  // namespace quarn
