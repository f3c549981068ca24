#pragma once
// A tree-sitter highlighter on a manual clock over a real document, told about every change of a
// real edit controller as the editor view tells it.
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Language/TreeSitter/TreeSitterHighlighter.h"
#include "support/EditingFixtures.h"
#include "support/ManualDelayQueue.h"
#include "support/TestGrammars.h"

namespace quarn::test {

// What a highlighter says about its whole document, to compare two highlighters.
struct HighlighterAnswers {
  std::vector<HighlightSpan> spans;
  std::vector<StructureNode> folds;
  friend bool operator==(const HighlighterAnswers&, const HighlighterAnswers&) = default;
};

void PrintTo(const HighlighterAnswers& answers, std::ostream* out);

// What the harness's parses may spend, when not the application's limits.
struct ParseBudgetOverride {
  std::function<ParseLimits(int64_t)> limits;
  ParseClock clock;
};

class HighlighterHarness {
 public:
  HighlighterHarness(std::string_view text, const GrammarPack& pack, ResourceLocator resources = bundleResources(),
                     ParseBudgetOverride budget = {});
  HighlighterHarness(const HighlighterHarness&) = delete;
  HighlighterHarness& operator=(const HighlighterHarness&) = delete;

  // Drains the main queue until the running parse, if any, has been handed back.
  bool waitForParse();
  // Lets every waiting request run and every parse end. False when that did not happen within a
  // generous limit.
  bool settle();

  std::string text() const { return editing.text(); }
  HighlighterAnswers answers() const;

  ManualDelayQueue clock;
  ControllerHarness editing;
  std::shared_ptr<TreeSitterHighlighter> highlighter;
  int invalidations = 0;
};

// The answers of a new highlighter over the text, once it has parsed.
HighlighterAnswers freshAnswers(std::string_view text, const GrammarPack& pack);

}  // namespace quarn::test
