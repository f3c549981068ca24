// A grammar's scanner whose state outgrows the parser's buffer (the shell's, with a long heredoc word)
// once wrote over the parser and ended the process; guarded, it stops the parse with a reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Language/TreeSitter/ParseBudget.h"
#include "Language/TreeSitter/ScannerStateGuard.h"
#include "support/TestGrammars.h"

namespace quarn {
namespace {

// A heredoc with a long word, and a command after it. The shell's scanner writes 4 bytes of its own,
// then 7 for the heredoc and its word with a closing zero, and makes room only for the word and 3
// bytes: a word of 1,012 letters fills the 1,024-byte buffer, and one of 1,013 writes a byte past it.
std::string heredoc(size_t wordLength) {
  const std::string word(wordLength, 'D');
  return "cat <<" + word + "\nbody\n" + word + "\necho after\n";
}

TSTree* parse(const std::string& text, TSParseOptions options = {}) {
  return test::parseInPieces(test::builtPack(GrammarPacks::RunTime::bash).language, text, options);
}

TEST(ScannerStateGuardTest, AScannerPastItsStateStopsTheParseNotTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Unmetered, the parse runs to its end with the scanner started afresh where its state overflowed.
        ScannerStateGuard::clear();
        TSTree* tree = parse(heredoc(1'013));
        const bool survived = tree && ScannerStateGuard::overflowed();
        ts_tree_delete(tree);
        // Metered, it says why. Here the rest of the text is one token, read before the parse could
        // stop: the highlighter drops the tree made anyway.
        ParseLimits limits;
        limits.time = std::chrono::hours(1);
        limits.memoryBytes = int64_t(1) << 30;
        ParseMeter meter(limits);
        ts_tree_delete(parse(heredoc(1'013), meter.options()));
        const bool refused = meter.refusal() == "Nested deeper than its grammar can follow: no syntax tree";
        std::exit(survived && refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ScannerStateGuardTest, AScannerWithinItsStateParsesAsBefore) {
  ScannerStateGuard::clear();
  TSTree* tree = parse(heredoc(1'012));
  ASSERT_TRUE(tree);
  EXPECT_FALSE(ScannerStateGuard::overflowed());
  EXPECT_FALSE(ts_node_has_error(ts_tree_root_node(tree)));
  ts_tree_delete(tree);
}

}  // namespace
}  // namespace quarn
