#include "ui/Lenses/MarkdownLensMode.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTextBlock>

#include "Detection/ViewModeDecision.h"
#include "ui/Markdown/MarkdownTextView.h"
#include "ui/Markdown/MarkdownView.h"
#include "ui/UITestSupport.h"

using namespace quarn;

namespace {

// A document whose reads are counted.
class CountingReader final : public DocumentByteReader {
 public:
  explicit CountingReader(std::string text) : bytes_(text.begin(), text.end()) {}
  int64_t byteCount() const override { return int64_t(bytes_.size()); }
  int64_t read(int64_t from, std::span<uint8_t> into) override {
    ++reads;
    // Short reads, as a document still arriving gives them.
    size_t n = std::min(
        {into.size(), bytes_.size() - size_t(std::min<int64_t>(from, int64_t(bytes_.size()))), size_t(1) << 20});
    std::copy_n(bytes_.begin() + from, n, into.begin());
    bytesRead += int64_t(n);
    return int64_t(n);
  }
  int reads = 0;
  int64_t bytesRead = 0;

 private:
  std::vector<uint8_t> bytes_;
};

class MarkdownLensModeTest : public ::testing::Test {
 protected:
  QString shown() { return lens.markdownView()->textView()->document()->toPlainText(); }
  static std::vector<uint8_t> sampleOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.begin() + std::min<size_t>(text.size(), kDetectionSampleBytes));
  }
  void activate(CountingReader& reader, const std::string& text,
                const std::optional<std::filesystem::path>& file = std::nullopt) {
    lens.render(reader, file, sampleOf(text));
  }

  test::ThemeSources theme;
  MarkdownLensMode lens;
};

TEST_F(MarkdownLensModeTest, ReadsUpToTheLimitAndShowsTheOversizeNoticeBeyond) {
  EXPECT_EQ(lens.displayName(), "Markdown");
  EXPECT_EQ(lens.symbolName(), "doc.richtext");
  std::string limit = "# Big\n\n" + std::string(8'388'608 - 7, 'a');
  CountingReader atLimit(limit);
  EXPECT_TRUE(lens.isApplicable(atLimit.byteCount(), sampleOf(limit)));
  activate(atLimit, limit);
  EXPECT_EQ(atLimit.bytesRead, 8'388'608);
  EXPECT_TRUE(shown().startsWith("Big\naaaa"));

  std::string over = limit + "a";
  CountingReader overLimit(over);
  EXPECT_FALSE(lens.isApplicable(overLimit.byteCount(), sampleOf(over)));
  activate(overLimit, over);
  EXPECT_EQ(overLimit.reads, 0);
  EXPECT_EQ(shown(), "This file is too large to render as markdown (over 8 MB). Switch to the text lens to view it.");
}

TEST_F(MarkdownLensModeTest, BinaryDocumentsGetTheBinaryNotice) {
  std::string binary = std::string("# PNG\0\0\0", 8) + "rest";
  CountingReader reader(binary);
  EXPECT_FALSE(lens.isApplicable(reader.byteCount(), sampleOf(binary)));
  activate(reader, binary);
  EXPECT_EQ(reader.reads, 0);
  EXPECT_EQ(shown().toStdString(),
            "This file isn\u2019t text \u2014 it can\u2019t be rendered as markdown. Use the byte or text lens.");
  // The next activation reads the document again.
  CountingReader text("# Fine");
  activate(text, "# Fine");
  EXPECT_EQ(shown(), "Fine\n");
}

TEST_F(MarkdownLensModeTest, LineEndsInvalidBytesAndImagePathsAreHandledAsDocumentsNeedThem) {
  CountingReader lf("# T\n\nline one\nline two\n");
  activate(lf, "# T\n\nline one\nline two\n");
  QString withLF = shown();
  for (std::string text : {"# T\r\rline one\rline two\r", "# T\r\n\r\nline one\r\nline two\r\n"}) {
    CountingReader reader(text);
    activate(reader, text);
    EXPECT_EQ(shown(), withLF);
  }
  CountingReader invalid("caf\xC3 \xFF!");
  activate(invalid, "caf\xC3 \xFF!");
  EXPECT_EQ(shown().toStdString(), "caf\uFFFD \uFFFD!\n");

  test::TempDir dir;
  QImage image(10, 10, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString((dir / "logo.png").string())));
  const std::string text = "![logo](logo.png)";
  auto firstIsPicture = [&] {
    return lens.markdownView()->textView()->document()->begin().begin().fragment().charFormat().isImageFormat();
  };
  CountingReader withFile(text);
  activate(withFile, text, dir / "README.md");
  EXPECT_EQ(lens.markdownView()->baseURL, dir.path());
  EXPECT_TRUE(firstIsPicture());
  CountingReader untitled(text);
  activate(untitled, text);
  EXPECT_EQ(lens.markdownView()->baseURL, std::nullopt);
  EXPECT_FALSE(firstIsPicture());
  EXPECT_EQ(shown(), "logo\n");
}

TEST_F(MarkdownLensModeTest, TheViewIsTheLensAreaAndTakesFocusInItsWindow) {
  QWidget window;
  lens.view()->setParent(&window);
  lens.view()->resize(300, 200);
  window.show();
  lens.makeFirstResponder(nullptr);
  QWidget other;
  lens.makeFirstResponder(&other);
  EXPECT_FALSE(lens.markdownView()->textView()->hasFocus());
  lens.makeFirstResponder(&window);
  EXPECT_EQ(window.focusWidget(), lens.markdownView()->textView());
  EXPECT_EQ(lens.view()->sizePolicy().verticalPolicy(), QSizePolicy::Ignored);
  EXPECT_EQ(lens.markdownView()->policy, lens.policy());
}

}  // namespace
