// The decoded-text view over a real UTF-16 file: rows arrive from the background index and are
// drawn as decoded text 6 points in, from at most 64 KiB of each row.
#include "ui/Rendering/EncodedTextView.h"

#include <gtest/gtest.h>

#include <chrono>

#include "Storage/LocalFileProvider.h"
#include "platform/Dispatch.h"
#include "support/TestProviders.h"
#include "ui/Rendering/CanvasTestSupport.h"
#include "ui/Rendering/RowLensView.h"
#include "ui/Rendering/ScrollHost.h"

using namespace quarn;
using namespace quarn::test;
using namespace std::chrono_literals;

namespace {

Bytes utf16le(const std::u16string& text) {
  Bytes out{0xFF, 0xFE};
  for (char16_t u : text) {
    out.push_back(uint8_t(u & 0xFF));
    out.push_back(uint8_t(u >> 8));
  }
  return out;
}

// A real source shown through a window the test controls: only the first `shown` rows exist, and
// the test announces more through the progress callback the view registered. Records the byte
// limits asked for.
class WindowedSource final : public EncodedRowTextSource {
 public:
  explicit WindowedSource(std::shared_ptr<EncodedDocumentRowSource> base) : base(std::move(base)) {}
  int64_t rowCount() const override { return std::min(base->rowCount(), shown); }
  ByteRange byteRange(int64_t row) const override { return row < rowCount() ? base->byteRange(row) : ByteRange{}; }
  std::string rowText(int64_t row, int64_t maxBytes) const override {
    limits.push_back(maxBytes);
    return base->rowText(row, maxBytes);
  }
  std::shared_ptr<ProgressiveByteSource> progressiveByteSource() const override {
    return base->progressiveByteSource();
  }
  void setOnProgress(ProgressCallback callback) override { progress = std::move(callback); }

  std::shared_ptr<EncodedDocumentRowSource> base;
  int64_t shown = 0;
  ProgressCallback progress;
  mutable std::vector<int64_t> limits;
};

class EncodedTextViewTest : public CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    view = std::make_unique<EncodedTextView>();
    view->resize(400, int(10 * kLineHeight));
    view->show();
  }
  void TearDown() override {
    view.reset();
    CanvasTest::TearDown();
  }

  std::shared_ptr<EncodedDocumentRowSource> utf16File(const std::u16string& text, const std::string& name) {
    writeFile(files / name, utf16le(text));
    auto reader = std::make_shared<ProviderByteReader>(std::make_shared<LocalFileProvider>(files / name));
    return std::make_shared<EncodedDocumentRowSource>(reader, DetectedEncoding::utf16(false), 2);
  }
  int64_t shownRows() { return view->lens().scroll().model.lineCount; }
  // Runs the source's pass to its end, before any view listens.
  static bool finish(EncodedDocumentRowSource& source) {
    bool done = false;
    source.setOnProgress([&done](int64_t, bool finished) { done = done || finished; });
    source.start();
    const bool finished = MainQueue::runUntil([&] { return done; }, 10s);
    source.setOnProgress({});
    return finished;
  }
  // Left of the scrollers.
  int contentWidth() const { return view->width() - view->lens().scroll().scrollerWidth(); }
  int contentHeight() const { return view->height() - view->lens().scroll().scrollerWidth(); }
  QImage render() {
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    view->render(&image);
    return image;
  }

  std::unique_ptr<EncodedTextView> view;
};

std::u16string numberedLines(int count) {
  std::u16string text;
  for (int i = 0; i < count; ++i) text += u"Zeile " + std::u16string(1, char16_t(u'0' + i % 10)) + u" \u00e9\n";
  return text;
}

}  // namespace

TEST_F(EncodedTextViewTest, RowsOfARealUTF16FileArriveAndAreDrawn) {
  const CanvasColors c = CanvasColors::resolve(view.get());
  QImage image = render();
  EXPECT_FALSE(inked(image, 0, contentWidth(), 0, contentHeight(), c.background)) << "no source: only the background";

  auto source = utf16File(numberedLines(40), "rows.txt");
  // Bound before the pass starts: every row comes in through the progress reports.
  view->setSource(source);
  EXPECT_EQ(shownRows(), 0);
  source->start();
  ASSERT_TRUE(MainQueue::runUntil([&] { return shownRows() == 41; }, 10s));

  image = render();
  // Text from x = 6, one point below each row's top; nothing left of it.
  EXPECT_TRUE(inked(image, 6, 6 + kCharWidth, 1, kLineHeight, c.background));
  EXPECT_FALSE(inked(image, 0, 6, 0, contentHeight(), c.background));
  EXPECT_FALSE(inked(image, 0, contentWidth(), 0, 1, c.background)) << "the first row's text starts at y + 1";
  EXPECT_TRUE(near(ink(image, 6, 6 + 6 * kCharWidth, 1, kLineHeight, c.background), c.text, 40));
  // Row 2 ("Zeile 2 é") ends after nine cells; the last row is empty and draws nothing.
  EXPECT_TRUE(inked(image, 6 + 8 * kCharWidth, 6 + 9 * kCharWidth, 2 * kLineHeight, 3 * kLineHeight, c.background));
  EXPECT_FALSE(inked(image, 6 + 10 * kCharWidth, contentWidth(), 2 * kLineHeight, 3 * kLineHeight, c.background));
  view->lens().goToRow(35);
  image = render();
  EXPECT_FALSE(inked(image, 0, contentWidth(), 6 * kLineHeight, 7 * kLineHeight, c.background));

  // A second source starts at its top.
  auto other = utf16File(u"a\nb\n", "other.txt");
  ASSERT_TRUE(finish(*other));
  view->setSource(other);
  EXPECT_EQ(view->lens().scroll().model.topPosition, 0);
  EXPECT_EQ(shownRows(), 3);
}

TEST_F(EncodedTextViewTest, ProgressGrowsTheRowsWithoutMovingTheTopAndRowsAreReadToALimit) {
  auto base = utf16File(numberedLines(60), "grow.txt");
  ASSERT_TRUE(finish(*base));
  auto source = std::make_shared<WindowedSource>(base);
  source->shown = 20;
  view->setSource(source);
  ASSERT_TRUE(source->progress) << "the view registers for progress";
  view->lens().goToRow(12);
  source->shown = 50;
  source->progress(50, false);
  EXPECT_EQ(shownRows(), 50);
  EXPECT_EQ(view->lens().scroll().model.topPosition, 12);
  render();
  ASSERT_FALSE(source->limits.empty());
  EXPECT_TRUE(std::all_of(source->limits.begin(), source->limits.end(), [](int64_t l) { return l == 65'536; }));
  EXPECT_EQ(view->lens().scroll().model.contentWidth, 0) << "no sideways scrolling";

  // A released view no longer hears the source.
  view.reset();
  source->progress(60, true);
}
