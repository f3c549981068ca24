#include "ui/Lenses/LensMode.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "Model/PieceTableBuffer.h"
#include "support/TestBuffers.h"
#include "ui/Lenses/MarkdownLensMode.h"
#include "ui/Markdown/MarkdownTextView.h"
#include "ui/Markdown/MarkdownView.h"
#include "ui/UITestSupport.h"

namespace quarn {
namespace {

// Implements only what a lens must; everything else is the protocol's.
class BareLens final : public LensMode {
 public:
  explicit BareLens(QWidget* view, bool applicable = true) : view_(view), applicable_(applicable) {}
  QWidget* view() const override { return view_; }
  std::vector<QWidget*> ribbonItems() const override { return {}; }
  std::string displayName() const override { return "Bare"; }
  std::string symbolName() const override { return "bare"; }
  void activate(const LensContext&) override {}
  StatusReadout statusReadout() const override { return StatusReadout::none(); }
  void makeFirstResponder(QWidget*) override {}
  bool isApplicable(const LensContext& context) const override { return applicable_ && !context.sample.empty(); }

 private:
  QWidget* view_;
  bool applicable_;
};

TEST(LensModeTest, ALensKeepsTheDefaultsOfWhatItDoesNotImplement) {
  QWidget view;
  auto buffer = test::openIndexed("one\ntwo\n");
  LensContext context{buffer, std::nullopt, nullptr, DetectedEncoding::utf8(), 0, {'o', 'n', 'e'}};
  for (bool applicable : {true, false}) {
    BareLens lens(&view, applicable);
    EXPECT_EQ(lens.caretByteOffset(), std::nullopt);
    EXPECT_EQ(lens.goToPrompt(), LensGoToPrompt::line);
    EXPECT_FALSE(lens.supportsByteAddressing());
    EXPECT_FALSE(lens.goTo(LensGoTo::line(1), *buffer));
    EXPECT_EQ(lens.activeFilter(), std::nullopt);
    lens.restoreFilter("error");
    EXPECT_EQ(lens.activeFilter(), std::nullopt);
    // Reachable exactly when offered.
    EXPECT_EQ(lens.canRender(context), applicable);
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
  EXPECT_EQ(registry.lens(DocumentViewMode::table), nullptr);
  EXPECT_EQ(registry.allViews(), (std::vector<QWidget*>{&shared, &own}));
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
  EXPECT_EQ(lens.markdownView()->textView()->document()->toPlainText(), "Title\nBody\n");
  EXPECT_EQ(protocol.statusReadout(), StatusReadout::none());
  EXPECT_EQ(protocol.goToPrompt(), LensKinds::goToPrompt(DocumentViewMode::markdownReading));
  EXPECT_EQ(protocol.supportsByteAddressing(), LensKinds::supportsByteAddressing(DocumentViewMode::markdownReading));
  EXPECT_EQ(protocol.displayName(), LensKinds::displayName(DocumentViewMode::markdownReading));
  EXPECT_EQ(protocol.symbolName(), LensKinds::symbolName(DocumentViewMode::markdownReading));
  EXPECT_TRUE(protocol.ribbonItems().empty());

  // Judged from the sample the presenter took, not from the document.
  context.sample = {0, 1, 2};
  EXPECT_FALSE(protocol.isApplicable(context));
}

}  // namespace
}  // namespace quarn
