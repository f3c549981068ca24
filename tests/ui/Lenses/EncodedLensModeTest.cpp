/*
 * Checks when the encoded lens is offered and how it handles the row source behind its view.
 * Activating the lens with a context builds a source, whose rows go to the encoded view and whose
 * lifecycle is started. A further activation or a deactivation cancels that lifecycle before
 * anything new starts. The last test swaps in its own source factory, so that the order of these
 * calls can be read from a log.
 */
#include "ui/Lenses/EncodedLensMode.h"

#include <gtest/gtest.h>

#include <QTest>

#include "support/TestBuffers.h"
#include "ui/Rendering/EncodedTextView.h"
#include "ui/UITestSupport.h"

namespace quarn {
namespace {

TEST(EncodedLensModeTest, OfferedOnlyForDocumentsThatAreNotUTF8) {
  EncodedLensMode lens;
  const std::vector<std::pair<DetectedEncoding, bool>> cases = {
      {DetectedEncoding::utf8(), false},     {DetectedEncoding::utf16(false), true},
      {DetectedEncoding::utf16(true), true}, {DetectedEncoding::utf32(true), true},
      {DetectedEncoding::latin1(), true},    {DetectedEncoding::windows1252(), true},
  };
  for (const auto& [encoding, offered] : cases) {
    LensContext context;
    context.encoding = encoding;
    EXPECT_EQ(lens.isApplicable(context), offered) << encoding.displayName();
    EXPECT_EQ(lens.canRender(context), offered) << encoding.displayName();
  }
}

TEST(EncodedLensModeTest, EachActivationBuildsANewIndexOverANewSnapshotAndCancelsThePrevious) {
  test::ThemeSources theme;
  // "ab\ncd\n" in UTF-16 BE after its mark.
  std::string bytes(
      "\xFE\xFF\x00"
      "a\x00"
      "b\x00\n\x00"
      "c\x00"
      "d\x00\n",
      14);
  // The text is "ab", "cd" and an empty row after the last newline, which gives the three rows
  // awaited below.
  auto buffer = test::openIndexed(bytes);
  LensContext context{buffer, std::nullopt, nullptr, DetectedEncoding::utf16(true), 2, {}};

  EncodedLensMode lens;
  EXPECT_EQ(lens.displayName(), "Encoded \u00B7 UTF-8");
  lens.activate(context);
  EXPECT_EQ(lens.displayName(), "Encoded \u00B7 UTF-16 BE");
  std::shared_ptr<EncodedRowTextSource> first = lens.source().rows;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(lens.encodedView()->source(), first);
  // Rows are indexed in the background, so the count is awaited before the texts are compared.
  ASSERT_TRUE(QTest::qWaitFor([&] { return first->rowCount() == 3; }, 30000));
  EXPECT_EQ(first->rowText(0, 100), "ab");
  EXPECT_EQ(first->rowText(1, 100), "cd");

  // Again for the same document: a new source whose snapshot is taken now.
  auto* encoded = dynamic_cast<EncodedDocumentRowSource*>(first.get());
  ASSERT_NE(encoded, nullptr);
  lens.activate(context);
  EXPECT_NE(lens.source().rows, first);
  EXPECT_NE(dynamic_cast<EncodedDocumentRowSource*>(lens.source().rows.get())->reader, encoded->reader);
  // The source reads from a snapshot rather than from the live buffer itself.
  EXPECT_NE(encoded->reader, std::shared_ptr<DocumentByteReader>(buffer));
}

// Records what the lens does with the sources it is given.
struct RecordedLifecycle final : EncodedRowTextLifecycle {
  // The log is held by reference, so it has to outlive the lifecycle; the test declares it before
  // the lens for that reason.
  explicit RecordedLifecycle(std::vector<std::string>& log, int number) : log(log), number(number) {}
  void start() override { log.push_back("start " + std::to_string(number)); }
  void cancel() override { log.push_back("cancel " + std::to_string(number)); }
  std::vector<std::string>& log;
  int number;
};

TEST(EncodedLensModeTest, SwitchingAwayAndBackCancelsTheBuildAndStartsANewOne) {
  test::ThemeSources theme;
  std::vector<std::string> log;
  int made = 0;
  auto buffer = test::openIndexed(std::string("\xFF\xFEx\x00", 4));
  EncodedLensMode lens([&](const LensContext& context) {
    // The rows are real ones, but the lifecycle that comes with them is replaced by the recorder,
    // numbered in the order of creation.
    auto rows = EncodedLensMode::makeStandardSource(context).rows;
    return EncodedLensMode::Source{rows, std::make_shared<RecordedLifecycle>(log, ++made)};
  });
  LensContext context{buffer, std::nullopt, nullptr, DetectedEncoding::utf16(false), 2, {}};
  lens.activate(context);
  lens.deactivate();
  EXPECT_EQ(lens.source().rows, nullptr);
  lens.activate(context);
  lens.activate(context);
  // The deactivation cancels 1, the next activation starts 2, and the one straight after it
  // cancels 2 before starting 3, which is still running here.
  EXPECT_EQ(log, (std::vector<std::string>{"start 1", "cancel 1", "start 2", "cancel 2", "start 3"}));
}

}  // namespace
}  // namespace quarn
