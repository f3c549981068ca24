#include "ui/Lenses/MarkdownLensMode.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTextLayout>
#include <QVBoxLayout>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "Detection/ViewModeDecision.h"
#include "platform/Dispatch.h"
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
  // Renders the reader's text as the lens does on activation, and waits until it is shown.
  void activate(const std::shared_ptr<CountingReader>& reader, const std::string& text,
                const std::optional<std::filesystem::path>& file = std::nullopt) {
    lens.render(reader, file, sampleOf(text));
    ASSERT_TRUE(test::pumpUntil([&] { return !lens.markdownView()->isRendering(); }));
  }
  static std::shared_ptr<CountingReader> reader(const std::string& text) {
    return std::make_shared<CountingReader>(text);
  }

  test::ThemeSources theme;
  MarkdownLensMode lens;
};

TEST_F(MarkdownLensModeTest, ReadsUpToTheLimitAndShowsTheOversizeNoticeBeyond) {
  EXPECT_EQ(lens.displayName(), "Markdown");
  EXPECT_EQ(lens.symbolName(), "doc.richtext");
  std::string limit = "# Big\n\n" + std::string(8'388'608 - 7, 'a');
  auto atLimit = reader(limit);
  EXPECT_TRUE(lens.isApplicable(atLimit->byteCount(), sampleOf(limit)));
  activate(atLimit, limit);
  EXPECT_EQ(atLimit->bytesRead, 8'388'608);
  EXPECT_TRUE(shown().startsWith("Big\naaaa"));

  std::string over = limit + "a";
  auto overLimit = reader(over);
  EXPECT_FALSE(lens.isApplicable(overLimit->byteCount(), sampleOf(over)));
  activate(overLimit, over);
  EXPECT_EQ(overLimit->reads, 0);
  EXPECT_EQ(shown(), "This file is too large to render as markdown (over 8 MB). Switch to the text lens to view it.");
}

TEST_F(MarkdownLensModeTest, BinaryDocumentsGetTheBinaryNotice) {
  std::string binary = std::string("# PNG\0\0\0", 8) + "rest";
  auto binaryReader = reader(binary);
  EXPECT_FALSE(lens.isApplicable(binaryReader->byteCount(), sampleOf(binary)));
  activate(binaryReader, binary);
  EXPECT_EQ(binaryReader->reads, 0);
  EXPECT_EQ(shown().toStdString(),
            "This file isn\u2019t text \u2014 it can\u2019t be rendered as markdown. Use the byte or text lens.");
  // The next activation reads the document again.
  activate(reader("# Fine"), "# Fine");
  EXPECT_EQ(shown(), "Fine\n");
}

TEST_F(MarkdownLensModeTest, LineEndsInvalidBytesAndImagePathsAreHandledAsDocumentsNeedThem) {
  activate(reader("# T\n\nline one\nline two\n"), "# T\n\nline one\nline two\n");
  QString withLF = shown();
  for (std::string text : {"# T\r\rline one\rline two\r", "# T\r\n\r\nline one\r\nline two\r\n"}) {
    activate(reader(text), text);
    EXPECT_EQ(shown(), withLF);
  }
  activate(reader("caf\xC3 \xFF!"), "caf\xC3 \xFF!");
  EXPECT_EQ(shown().toStdString(), "caf\uFFFD \uFFFD!\n");

  test::TempDir dir;
  QImage image(10, 10, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString((dir / "logo.png").string())));
  const std::string text = "![logo](logo.png)";
  auto firstIsPicture = [&] {
    return lens.markdownView()->textView()->document()->begin().begin().fragment().charFormat().isImageFormat();
  };
  activate(reader(text), text, dir / "README.md");
  EXPECT_EQ(lens.markdownView()->baseURL, dir.path());
  EXPECT_TRUE(firstIsPicture());
  activate(reader(text), text);
  EXPECT_EQ(lens.markdownView()->baseURL, std::nullopt);
  EXPECT_FALSE(firstIsPicture());
  EXPECT_EQ(shown(), "logo\n");
}

// A document whose reads wait until the test lets them go, noting the thread they run on.
class GatedReader final : public DocumentByteReader {
 public:
  explicit GatedReader(std::string text) : text_(std::move(text)) {}
  int64_t byteCount() const override { return int64_t(text_.size()); }
  int64_t read(int64_t from, std::span<uint8_t> into) override {
    std::unique_lock lock(mutex_);
    reader_ = std::this_thread::get_id();
    opened_.wait(lock, [&] { return open_; });
    size_t n = std::min(into.size(), text_.size() - size_t(from));
    std::copy_n(text_.begin() + from, n, into.begin());
    return int64_t(n);
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  std::thread::id reader() {
    std::lock_guard lock(mutex_);
    return reader_;
  }

 private:
  std::string text_;
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
  std::thread::id reader_;
};

TEST_F(MarkdownLensModeTest, DocumentsAreReadAndBuiltOnAWorkerAndTheLatestOneIsShown) {
  activate(reader("# Before"), "# Before");
  auto slow = std::make_shared<GatedReader>("# Slow");
  lens.render(slow, std::nullopt, sampleOf("# Slow"));
  // The interface goes on with the text it had while the document is read elsewhere.
  ASSERT_TRUE(test::pumpUntil([&] { return slow->reader() != std::thread::id(); }));
  EXPECT_NE(slow->reader(), std::this_thread::get_id());
  EXPECT_TRUE(lens.markdownView()->isRendering());
  EXPECT_EQ(shown(), "Before\n");
  // A later document overtakes it; the slow one, done at last, is not shown.
  activate(reader("# Later"), "# Later");
  EXPECT_EQ(shown(), "Later\n");
  slow->open();
  // The worker lets go of the document when it is done with it.
  ASSERT_TRUE(test::pumpUntil([&] { return slow.use_count() == 1; }));
  MainQueue::drain();
  QCoreApplication::processEvents();
  EXPECT_EQ(shown(), "Later\n");
  EXPECT_FALSE(lens.markdownView()->isRendering());
}

// A theme change while a document is being read and built: the document still comes, in the new
// theme, and the one shown before does not come back.
TEST_F(MarkdownLensModeTest, ADocumentBuiltDuringAThemeChangeIsShownInTheNewTheme) {
  theme.settings->setFontSize(13);
  Theme::reload();
  activate(reader("# Before"), "# Before");
  auto heading = [&] {
    return lens.markdownView()->textView()->document()->begin().begin().fragment().charFormat().font().pointSizeF();
  };
  const double before = heading();
  auto gated = std::make_shared<GatedReader>("# After");
  lens.render(gated, std::nullopt, sampleOf("# After"));
  ASSERT_TRUE(test::pumpUntil([&] { return gated->reader() != std::thread::id(); }));
  theme.settings->setFontSize(26);
  Theme::reload();
  gated->open();
  ASSERT_TRUE(test::pumpUntil([&] { return !lens.markdownView()->isRendering(); }));
  EXPECT_EQ(shown(), "After\n");
  EXPECT_DOUBLE_EQ(heading(), 2 * before);
}

// Whether the picture is one colour throughout.
bool isPlain(const QImage& picture) {
  QImage plain = picture.copy();
  plain.fill(picture.pixel(0, 0));
  return picture == plain;
}

// The window activates a lens while its view is still hidden, so before the view has its width,
// then shows it. Whether the text is ready before or after the view is shown, what the view first
// paints is either nothing or the text laid out at the view's own width, with room for the bar.
TEST_F(MarkdownLensModeTest, TextFirstShownIsLaidOutAtTheWidthTheWindowGivesTheView) {
  // Longer than the view, so that the scroll bar takes its room.
  std::string text = "# Project Title\n\n";
  for (int k = 0; k < 60; ++k) text += "A paragraph of a few words, short enough for one line.\n\n";
  for (bool readyBeforeShown : {false, true}) {
    SCOPED_TRACE(readyBeforeShown ? "ready before shown" : "ready after shown");
    MarkdownLensMode fresh;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(fresh.view());
    fresh.view()->setVisible(false);
    window.resize(900, 600);
    window.show();
    QApplication::processEvents();

    auto gated = std::make_shared<GatedReader>(text);
    fresh.render(gated, std::nullopt, sampleOf(text));
    MarkdownView& view = *fresh.markdownView();
    if (readyBeforeShown) {
      gated->open();
      ASSERT_TRUE(test::pumpUntil([&] { return !view.isRendering(); }));
    }
    fresh.view()->setVisible(true);
    QApplication::processEvents();
    auto picture = [&] { return view.textView()->viewport()->grab().toImage(); };
    const QImage first = picture();
    gated->open();
    ASSERT_TRUE(test::pumpUntil([&] { return !view.isRendering(); }));
    QApplication::processEvents();

    QTextDocument& document = *view.textView()->document();
    EXPECT_TRUE(view.textView()->verticalScrollBar()->isVisible());
    EXPECT_GT(view.textView()->layoutWidth(), 800);
    EXPECT_EQ(document.textWidth(), view.textView()->layoutWidth());
    const QTextBlock heading = document.begin();
    ASSERT_EQ(heading.text(), "Project Title");
    EXPECT_EQ(heading.layout()->lineCount(), 1);
    EXPECT_TRUE(first == picture() || isPlain(first));
  }
}

// A table header of 100,000 columns (400 KB), with rows as wide, then a second such table. The
// interface thread only paints what a worker read, parsed and laid out, and each frame walks every
// cell of the table rows in view, seen or not: the tables shown hold no more cells than the budget
// of the whole text, however wide the header, and the rest is marked as left out.
TEST_F(MarkdownLensModeTest, AHeaderOfAHundredThousandColumnsShowsATableNoWiderThanItsBudget) {
  auto row = [](const std::string& prefix) {
    std::string line;
    for (int c = 0; c < 100'000; ++c) line += "|" + prefix + std::to_string(c);
    return line + "|\n";
  };
  const std::string table = row("h") + "|-|\n" + row("r");
  const std::string text = table + "\n" + table;
  QWidget window;
  lens.view()->setParent(&window);
  window.resize(1000, 800);
  lens.view()->resize(1000, 800);
  window.show();
  QApplication::processEvents();

  const MarkdownView::LayoutCounts before = MarkdownView::layoutCounts();
  activate(reader(text), text);
  QTextDocument& document = *lens.markdownView()->textView()->document();
  std::vector<QTextTable*> tables;
  for (QTextFrame* frame : document.rootFrame()->childFrames()) {
    if (auto* grid = qobject_cast<QTextTable*>(frame)) tables.push_back(grid);
  }
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0]->columns(), MarkdownRenderPolicy::kMaxTableColumns);
  EXPECT_LE(int64_t(tables[0]->rows()) * tables[0]->columns(), MarkdownRenderPolicy::kMaxTableCells);
  EXPECT_EQ(tables[0]->cellAt(0, 999).firstCursorPosition().block().text(), "h999");
  EXPECT_EQ(tables[0]->cellAt(1, 999).firstCursorPosition().block().text(), "r999");
  EXPECT_EQ(shown().count(QString::fromUtf8("\u2026 table too large to render")), 2);
  // Painting it lays nothing out here.
  EXPECT_FALSE(lens.markdownView()->textView()->viewport()->grab().isNull());
  EXPECT_EQ(MarkdownView::layoutCounts().interfaceThread, before.interfaceThread);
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
