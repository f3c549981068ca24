/*
 * Ties a highlighter to the harness's own buffer and clock, passes it the controller's content
 * changes, and moves time by hand until nothing is left to run. A test edits through the
 * controller, calls settle, then reads answers. freshAnswers does the same over a new document,
 * which gives a result to hold an edited highlighter against.
 */
#include "support/HighlighterHarness.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/HighlightPrinting.h"
#include "support/Patience.h"

namespace quarn::test {

using namespace std::chrono_literals;

HighlighterHarness::HighlighterHarness(std::string_view text, const GrammarPack& pack, ResourceLocator resources,
                                       ParseBudgetOverride budget)
    : editing(text) {
  TreeSitterHighlighter::Services services{std::move(resources), clock.scheduler()};
  if (budget.limits) services.parseLimits = std::move(budget.limits);
  if (budget.clock) services.parseClock = std::move(budget.clock);
  highlighter = TreeSitterHighlighter::make(editing.buffer, pack, std::move(services));
  // Returns before the callbacks are set, since both would use the null highlighter.
  if (!highlighter) {
    ADD_FAILURE() << "no highlighter for " << pack.highlightsResource;
    return;
  }
  highlighter->didInvalidate = [this] { ++invalidations; };
  editing.controller->onDidChange = [this](bool content) {
    if (!content) return;
    // With no single edit recorded there is nothing to adjust by, so the highlighter is told to
    // reload.
    if (const auto& edit = editing.controller->lastContentEdit()) {
      highlighter->didEdit(*edit);
    } else {
      highlighter->reload();
    }
  };
}

bool HighlighterHarness::waitForParse() {
  // A parse of a shape deep enough to use its whole budget, under the sanitizers beside other work,
  // takes minutes: the bound only ends a parse that would never end.
  return MainQueue::runUntil([&] { return !highlighter->isParsing(); }, kPatience);
}

bool HighlighterHarness::settle() {
  for (int round = 0; round < 100; ++round) {
    // The parse comes first because its end may put a new request on the clock. An empty clock
    // therefore means rest only once no parse runs. The round limit ends a highlighter that keeps
    // asking.
    if (!waitForParse()) return false;
    if (clock.waiting() == 0) return true;
    clock.advance(TreeSitterHighlighter::kDebounce);
  }
  return false;
}

HighlighterAnswers HighlighterHarness::answers() const {
  return {highlighter->spans({0, editing.buffer->byteCount()}), highlighter->foldableRegions()};
}

void PrintTo(const HighlighterAnswers& answers, std::ostream* out) {
  *out << answers.spans.size() << " spans:";
  for (const HighlightSpan& span : answers.spans) {
    *out << " ";
    PrintTo(span, out);
  }
  *out << "; folds:";
  for (const StructureNode& fold : answers.folds)
    *out << " " << fold.type << " [" << fold.byteRange.lower << ", " << fold.byteRange.upper << ")";
}

HighlighterAnswers freshAnswers(std::string_view text, const GrammarPack& pack) {
  HighlighterHarness fresh(text, pack);
  EXPECT_TRUE(fresh.settle());
  return fresh.answers();
}

}  // namespace quarn::test
