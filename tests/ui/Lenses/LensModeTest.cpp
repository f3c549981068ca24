/*
 * Tests the lens interface through its base class: the defaults a minimal lens inherits, the
 * registry that maps view modes to lenses, the status bar text made from a readout, and the
 * Markdown lens as a real implementation. A context carries the buffer together with a sample of
 * its bytes, and whether a lens applies is judged from that sample.
 */
#include "ui/Lenses/LensMode.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "Model/PieceTableBuffer.h"
#include "support/TestBuffers.h"
#include "ui/Chrome/ChromeLabel.h"
#include "ui/Chrome/StatusBarView.h"
#include "ui/Lenses/MarkdownLensMode.h"
#include "ui/Markdown/MarkdownTextView.h"
#include "ui/Markdown/MarkdownView.h"
#include "ui/UITestSupport.h"

namespace quarn {
namespace {

// Implements only what a lens must; everything else is the protocol's.
class BareLens final : public LensMode {
 public:
  // The view is borrowed: the test keeps it alive for as long as the lens.
  explicit BareLens(QWidget* view, bool applicable = true) : view_(view), applicable_(applicable) {}
  QWidget* view() const override { return view_; }
  std::vector<QWidget*> ribbonItems() const override { return {}; }
  std::string displayName() const override { return "Bare"; }
  std::string symbolName() const override { return "bare"; }
  void activate(const LensContext&) override {}
  StatusReadout statusReadout() const override { return StatusReadout::none(); }
  void makeFirstResponder(QWidget*) override {}
  // Needs a sample as well as the flag, so an empty context is refused even by an applicable lens.
  bool isApplicable(const LensContext& context) const override { return applicable_ && !context.sample.empty(); }

 private:
  QWidget* view_;
  bool applicable_;
};

TEST(LensModeTest, ALensKeepsTheDefaultsOfWhatItDoesNotImplement) {
  QWidget view;
  auto buffer = test::openIndexed("one\ntwo\n");
  // The sample is not empty, so the flag alone decides whether the lens applies to this context.
  LensContext context{buffer, std::nullopt, nullptr, DetectedEncoding::utf8(), 0, {'o', 'n', 'e'}};
  for (bool applicable : {true, false}) {
    BareLens lens(&view, applicable);
    EXPECT_EQ(lens.caretByteOffset(), std::nullopt);
    EXPECT_EQ(lens.goToPrompt(), LensGoToPrompt::line);
    EXPECT_FALSE(lens.supportsByteAddressing());
    EXPECT_FALSE(lens.goTo(LensGoTo::line(1), *buffer));
    EXPECT_EQ(lens.activeFilter(), std::nullopt);
    // The default drops the text, which is why no filter is active afterwards either.
    lens.restoreFilter("error");
    EXPECT_EQ(lens.activeFilter(), std::nullopt);
    // Reachable exactly when offered.
    EXPECT_EQ(lens.canRender(context), applicable);
    // A default context has an empty sample, so the answer is false for both values of the flag.
    EXPECT_EQ(lens.canRender(LensContext{}), false);
  }
}

TEST(LensModeTest, TheRegistryAnswersItsLensesAndListsASharedViewOnce) {
  QWidget shared;
  QWidget own;
  auto text = std::make_shared<BareLens>(&shared);
  auto log = std::make_shared<BareLens>(&shared);
  auto bytes = std::make_shared<BareLens>(&own);
  LensModeRegistry registry;
  registry.add(DocumentViewMode::text, text);
  registry.add(DocumentViewMode::log, log);
  registry.add(DocumentViewMode::bytes, bytes);
  EXPECT_EQ(registry.lens(DocumentViewMode::log), log.get());
  // A mode without a registered lens yields null rather than a fallback.
  EXPECT_EQ(registry.lens(DocumentViewMode::table), nullptr);
  // Two lenses share the first view, so three registrations give two views, and a caller that lays
  // them out adds the shared one once.
  EXPECT_EQ(registry.allViews(), (std::vector<QWidget*>{&shared, &own}));
}

TEST(LensModeTest, TheReadoutFillsThePositionPartOfTheStatusBar) {
  test::ThemeSources theme;
  StatusBarView bar(nullptr, "de_DE.UTF-8");
  bar.setByteOffset(4096);
  // Taken before a readout is applied, this is the label with the offset alone; the loop then
  // looks for it behind the position.
  const std::string offsetOnly = bar.positionLabel()->text().toStdString();
  const std::vector<std::pair<StatusReadout, std::string>> cases = {
      {StatusReadout::lineColumn(1, 1), "Ln 1 \u00B7 Col 1"},
      {StatusReadout::rowOf(1234567), "Row 1.234.567"},
      {StatusReadout::none(), ""},
  };
  for (const auto& [readout, position] : cases) {
    applyStatusReadout(readout, bar);
    std::string label = bar.positionLabel()->text().toStdString();
    // Searching backwards from index 0 can match only at the start, so this is a prefix test. The
    // German locale groups 1234567 as 1.234.567.
    EXPECT_EQ(label.rfind(position, 0), 0u) << label;
    EXPECT_NE(label.find(offsetOnly), std::string::npos) << label;
  }
  // The last case was the empty readout, and an empty prefix fits every label, so this checks that
  // no trace of the row is left.
  EXPECT_EQ(bar.positionLabel()->text().toStdString(), offsetOnly);
}

TEST(LensModeTest, TheMarkdownLensReadsTheContextsBuffer) {
  test::ThemeSources theme;
  MarkdownLensMode lens;
  LensMode& protocol = lens;
  auto buffer = test::openIndexed("# Title\r\n\r\nBody\r\n");
  LensContext context{buffer, std::nullopt, nullptr, DetectedEncoding::utf8(), 0, {'#', ' ', 'T'}};
  EXPECT_TRUE(protocol.isApplicable(context));
  EXPECT_TRUE(protocol.canRender(context));
  protocol.activate(context);
  // Rendering goes on after activate returns, so the event loop has to run before the document is
  // read.
  ASSERT_TRUE(test::pumpUntil([&] { return !lens.markdownView()->isRendering(); }));
  // The carriage returns, the heading mark and the blank line are gone from the rendered text.
  EXPECT_EQ(lens.markdownView()->textView()->document()->toPlainText(), "Title\nBody\n");
  EXPECT_EQ(protocol.statusReadout(), StatusReadout::none());
  // The lens has to agree with the table of kinds, whose values are also asked for without a lens
  // at hand.
  EXPECT_EQ(protocol.goToPrompt(), LensKinds::goToPrompt(DocumentViewMode::markdownReading));
  EXPECT_EQ(protocol.supportsByteAddressing(), LensKinds::supportsByteAddressing(DocumentViewMode::markdownReading));
  EXPECT_EQ(protocol.displayName(), LensKinds::displayName(DocumentViewMode::markdownReading));
  EXPECT_EQ(protocol.symbolName(), LensKinds::symbolName(DocumentViewMode::markdownReading));
  EXPECT_TRUE(protocol.ribbonItems().empty());

  // Judged from the sample the presenter took, not from the document.
  context.sample = {0, 1, 2};
  // The buffer still holds Markdown; the zero byte and control bytes in the sample are enough to
  // refuse it.
  EXPECT_FALSE(protocol.isApplicable(context));
}

}  // namespace
}  // namespace quarn
