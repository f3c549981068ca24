#pragma once
// Canvas tests: the theme over settings of the test's own, drawing with DejaVu Sans Mono on cells
// of 8 × 16 points, documents in real files, providers whose answers the test sets, and frames
// rendered into images for pixel probes.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Decorations/DecorationProvider.h"
#include "Language/HighlightProvider.h"
#include "Model/PieceTableBuffer.h"
#include "Model/ProgressiveByteSource.h"
#include "Rendering/EditorGeometry.h"
#include "Storage/LocalFileProvider.h"
#include "UI/Theme.h"
#include "support/ControlledProgressiveSource.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"
#include "ui/Rendering/CanvasColors.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Toolkit/EditorFont.h"
#include "ui/Toolkit/ThemeColors.h"
#include "ui/UITestSupport.h"

namespace quarn::test {

// A file on disk whose bytes the test declares as still arriving (`source.pending`).
class PendingFileProvider final : public ContentProvider, public ProgressiveByteSource {
 public:
  explicit PendingFileProvider(const std::filesystem::path& path) : file_(std::make_shared<LocalFileProvider>(path)) {}

  uint64_t byteCount() const override { return file_->byteCount(); }
  Bytes bytes(UByteRange in) override { return file_->bytes(in); }
  std::string storageDescription() override { return "Pending file"; }

  std::vector<ByteRange> pendingRanges(ByteRange in) override { return source.pendingRanges(in); }
  void warm(ByteRange range) override { source.warm(range); }
  std::function<void()> onReady() const override { return source.onReady(); }
  void setOnReady(std::function<void()> callback) override { source.setOnReady(std::move(callback)); }

  ControlledProgressiveSource source;

 private:
  std::shared_ptr<LocalFileProvider> file_;
};

class ListedHighlights final : public HighlightProvider {
 public:
  std::vector<HighlightSpan> spans(ByteRange in) override {
    asked.push_back(in);
    return list;
  }
  void didEdit(const BufferEdit&) override {}
  void reload() override {}
  std::vector<HighlightSpan> list;
  std::vector<ByteRange> asked;
};

class ListedDecorations final : public DecorationProvider {
 public:
  std::vector<Decoration> decorations(ByteRange in) override {
    asked.push_back(in);
    if (!onlyStartingInside) return list;
    std::vector<Decoration> inside;
    for (const Decoration& d : list) {
      if (d.range.lower >= in.lower && d.range.lower < in.upper) inside.push_back(d);
    }
    return inside;
  }
  std::vector<Decoration> list;
  // As the real providers scan from the asked start: each decoration once, from the window it
  // starts in.
  bool onlyStartingInside = false;
  std::vector<ByteRange> asked;
};

class CanvasTest : public ::testing::Test {
 protected:
  static constexpr double kCharWidth = 8;
  static constexpr double kLineHeight = 16;

  void SetUp() override {
    ASSERT_TRUE(QFontDatabase::hasFamily("DejaVu Sans Mono")) << "fonts-dejavu-core is not installed";
    sources.settings->setFontName("DejaVu Sans Mono");
    sources.settings->setFontSize(10);
    sources.settings->setTabWidth(4);
    sources.settings->setThemePreset(ThemePreset::solarized);
    EditorFont::install();
    Theme::reload();
    // The glyphs of the real font on cells of whole points, so positions can be probed exactly.
    Theme::setFontMeasurer([](const std::string& name, double size) {
      EditorFontMetrics metrics = EditorFont::measure(EditorFont::fontFor(name, size));
      metrics.charWidth = kCharWidth;
      metrics.lineHeight = kLineHeight;
      return metrics;
    });
  }
  void TearDown() override {
    EditorFont::install();
    Theme::reload();
  }

  std::shared_ptr<PieceTableBuffer> open(const std::string& content, const std::string& name = "document.txt") {
    writeFile(files / name, content);
    return openIndexed(std::make_shared<LocalFileProvider>(files / name));
  }

  static QImage render(CanvasTextView& canvas) {
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    canvas.render(&image);
    return image;
  }

  static QColor at(const QImage& image, double x, double y) { return image.pixelColor(int(x), int(y)); }

  // Whether any pixel of the rectangle [x0, x1) × [y0, y1) differs from the colour.
  static bool inked(const QImage& image, double x0, double x1, double y0, double y1, const QColor& background) {
    for (int y = int(y0); y < int(y1); ++y) {
      for (int x = int(x0); x < int(x1); ++x) {
        if (image.pixelColor(x, y) != background) return true;
      }
    }
    return false;
  }
  static bool contains(const QImage& image, double x0, double x1, double y0, double y1, const QColor& color) {
    for (int y = int(y0); y < int(y1); ++y) {
      for (int x = int(x0); x < int(x1); ++x) {
        if (image.pixelColor(x, y).rgb() == color.rgb()) return true;
      }
    }
    return false;
  }

  // The pixel of the rectangle that differs most from the background: the core of a glyph.
  static QColor ink(const QImage& image, double x0, double x1, double y0, double y1, const QColor& background) {
    QColor best = background;
    int bestDistance = -1;
    for (int y = int(y0); y < int(y1); ++y) {
      for (int x = int(x0); x < int(x1); ++x) {
        QColor pixel = image.pixelColor(x, y);
        int distance = std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green()) +
                       std::abs(pixel.blue() - background.blue());
        if (distance > bestDistance) {
          bestDistance = distance;
          best = pixel;
        }
      }
    }
    return best;
  }

  // A colour filled once over another, as the painter blends it.
  static QColor over(const QColor& base, const QColor& fill) {
    QImage one(1, 1, QImage::Format_ARGB32_Premultiplied);
    one.fill(base);
    QPainter painter(&one);
    painter.fillRect(QRect(0, 0, 1, 1), fill);
    painter.end();
    return one.pixelColor(0, 0);
  }
  static bool near(const QColor& a, const QColor& b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
  }

  // Where display column c lies in a canvas over `lines` display lines, unscrolled.
  static double columnX(int64_t c, int64_t lines, double xOffset = 0) {
    return EditorGeometry::gutterWidth(lines, kCharWidth) + EditorGeometry::kTextLeftPadding + kCharWidth * double(c) -
           xOffset;
  }

  ThemeSources sources;
  TempDir files;
};

}  // namespace quarn::test
