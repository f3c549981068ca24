/*
 * Tests the log lens from its controls down to the pixels of a drawn row. Activation freezes a
 * snapshot of the buffer and gives the view a row source over it; typing into the filter field
 * puts a filtering source in its place, which judges rows in the background and reports its
 * matches through a readout. Filter and follow are kept while the same document is activated
 * again, and start afresh for another. The drawing tests render single rows into an image and look
 * for the theme's colours by column.
 */
#include "ui/Lenses/LogLensMode.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <thread>

#include "Lenses/EmptyRowSource.h"
#include "Model/PieceTableBuffer.h"
#include "UI/Theme.h"
#include "platform/Dispatch.h"
#include "support/Gate.h"
#include "support/TestBuffers.h"
#include "support/TestProviders.h"
#include "ui/Rendering/RowLensView.h"
#include "ui/Rendering/ScrollHost.h"
#include "ui/Toolkit/ThemeColors.h"
#include "ui/UITestSupport.h"

namespace quarn {
namespace {

using namespace std::chrono_literals;

// Samples at most the first 8192 bytes, or the whole of a shorter buffer, and passes a plain UTF-8
// context without a mark.
LensContext contextOf(std::shared_ptr<PieceTableBuffer> buffer, std::optional<std::filesystem::path> file = {}) {
  Bytes sample = buffer->bytes({0, std::min<int64_t>(buffer->byteCount(), 8192)});
  return LensContext{buffer, std::move(file), nullptr, DetectedEncoding::utf8(), 0, sample};
}

class LogLensModeTest : public ::testing::Test {
 protected:
  // Waits until the filter has gone through every row it covers.
  bool filterDone() {
    // Without an active filter there is no readout, so this returns false after the full 30
    // seconds.
    return MainQueue::runUntil(
        [&] { return lens_.logView()->filterReadout() && lens_.logView()->filterReadout()->isComplete; }, 30s);
  }
  // Counts the rows of whichever source is showing: the filter's matches while one is set,
  // otherwise the rows of the snapshot.
  int64_t shownRows() { return lens_.logView()->activeSource()->rowCount(); }

  // Declared before the lens, so the theme is in place before the lens builds its views and is
  // still there when they go.
  test::ThemeSources theme_;
  LogLensMode lens_;
};

TEST_F(LogLensModeTest, TheControlsAndTheProtocol) {
  std::vector<QWidget*> items = lens_.ribbonItems();
  ASSERT_EQ(items, (std::vector<QWidget*>{lens_.followCheckbox(), lens_.filterField(), lens_.clearButton()}));
  EXPECT_EQ(lens_.followCheckbox()->text(), "Follow");
  EXPECT_EQ(lens_.filterField()->width(), 180);
  EXPECT_EQ(lens_.clearButton()->toolTip(), "Clear the filter and show every line again");
  EXPECT_EQ(lens_.goToPrompt(), LensGoToPrompt::line);
  EXPECT_TRUE(lens_.supportsByteAddressing());

  std::string text;
  for (int line = 0; line < 200; ++line) text += "line " + std::to_string(line) + "\n";
  auto buffer = test::openIndexed(text);
  lens_.view()->resize(600, 300);
  lens_.activate(contextOf(buffer));
  EXPECT_EQ(lens_.statusReadout(), StatusReadout::rowOf(1));
  EXPECT_TRUE(lens_.goTo(LensGoTo::line(40), *buffer));
  EXPECT_EQ(lens_.statusReadout(), StatusReadout::rowOf(41));
  EXPECT_TRUE(lens_.goTo(LensGoTo::offset(buffer->byteOffset(70) + 3), *buffer));
  EXPECT_EQ(lens_.statusReadout(), StatusReadout::rowOf(71));

  // Offered for logs; renders anything that is not binary.
  auto prose = test::openIndexed("just\nsome words\n");
  EXPECT_FALSE(lens_.isApplicable(contextOf(prose)));
  EXPECT_TRUE(lens_.canRender(contextOf(prose)));
  // The file's extension is enough to offer the lens for prose, and its case does not matter.
  EXPECT_TRUE(lens_.isApplicable(contextOf(prose, "/var/log/app.LOG")));
  // The explicit length keeps the two zero bytes in the string. They make the sample binary, which
  // outweighs the .log name.
  auto binary = test::openIndexed(std::string("log\0\0", 5));
  EXPECT_FALSE(lens_.canRender(contextOf(binary, "/var/log/app.log")));
}

TEST_F(LogLensModeTest, FiltersByExactBytesAndClearsBackToEveryRow) {
  auto buffer = test::openIndexed("a WARN one\nb warn two\nc WARNING three\nd INFO four\n");
  std::vector<std::optional<FilterReadout>> readouts;
  lens_.logView()->onFilterReadout = [&](const std::optional<FilterReadout>& readout) { readouts.push_back(readout); };
  lens_.activate(contextOf(buffer));
  // The newline at the end does not add an empty fifth row.
  EXPECT_EQ(shownRows(), 4);

  lens_.filterField()->setText("WARN");
  ASSERT_TRUE(filterDone());
  // The match is by case and anywhere in the row: "WARN" and "WARNING" count, "warn" does not.
  EXPECT_EQ(shownRows(), 2);
  EXPECT_EQ(lens_.activeFilter(), "WARN");
  EXPECT_EQ(readouts.back(), (FilterReadout{2, true}));

  lens_.clearButton()->click();
  EXPECT_EQ(lens_.filterField()->text(), "");
  EXPECT_EQ(lens_.activeFilter(), std::nullopt);
  EXPECT_EQ(shownRows(), 4);
  // Clearing is reported too, as a readout without a value, so that a listener can remove its
  // count.
  EXPECT_EQ(readouts.back(), std::nullopt);

  lens_.restoreFilter("INFO");
  ASSERT_TRUE(filterDone());
  // Restoring goes through to the field as well, so what the user sees agrees with the filter
  // applied.
  EXPECT_EQ(lens_.filterField()->text(), "INFO");
  EXPECT_EQ(shownRows(), 1);
}

TEST_F(LogLensModeTest, TheSameDocumentKeepsFilterAndFollowAnotherStartsWithout) {
  auto first = test::openIndexed("ERROR a\nok\nERROR b\n");
  auto second = test::openIndexed("ERROR c\nok\n");
  lens_.activate(contextOf(first));
  lens_.filterField()->setText("ERROR");
  lens_.followCheckbox()->click();
  ASSERT_TRUE(filterDone());
  EXPECT_TRUE(lens_.logView()->following);

  lens_.deactivate();
  lens_.activate(contextOf(first));
  // The filter is kept as text and run again over the new snapshot, so its result has to be
  // awaited again.
  ASSERT_TRUE(filterDone());
  EXPECT_EQ(lens_.activeFilter(), "ERROR");
  EXPECT_EQ(shownRows(), 2);
  EXPECT_TRUE(lens_.followCheckbox()->isChecked());
  // Each activation shows a new snapshot.
  std::shared_ptr<PieceTableBuffer> snapshot = lens_.frozen();
  EXPECT_NE(snapshot, first);

  lens_.activate(contextOf(second));
  EXPECT_EQ(lens_.activeFilter(), std::nullopt);
  EXPECT_FALSE(lens_.logView()->following);
  EXPECT_FALSE(lens_.followCheckbox()->isChecked());
  // Both rows of the second document show; with the filter "ERROR" still on, there would be one.
  EXPECT_EQ(shownRows(), 2);
  EXPECT_NE(lens_.frozen(), snapshot);

  // A binary sample: no rows, no filter, follow off, whatever was set.
  lens_.filterField()->setText("c");
  lens_.followCheckbox()->click();
  LensContext binary = contextOf(second);
  // The buffer is the same text as before; the zero byte in the sample alone makes the lens treat
  // it as binary.
  binary.sample = {'E', 0, 'R'};
  lens_.activate(binary);
  EXPECT_NE(std::dynamic_pointer_cast<EmptyRowSource>(lens_.logView()->activeSource()), nullptr);
  EXPECT_EQ(shownRows(), 0);
  EXPECT_EQ(lens_.activeFilter(), std::nullopt);
  EXPECT_EQ(lens_.logView()->filterReadout(), std::nullopt);
  EXPECT_FALSE(lens_.followCheckbox()->isChecked());
}

// A filter started on a file still being indexed goes on as the index grows: it is not complete
// before the index is, a reading place beyond the rows it has judged waits for them, and nothing is
// run again when the index finishes.
TEST_F(LogLensModeTest, AFilterStartedWhileIndexingFollowsTheIndexAndCompletesWithIt) {
  // The numbers run from 1000 to 1099, so each row is 7 bytes long and row n starts at byte 7n.
  std::string text;
  for (int line = 0; line < 100; ++line) text += "x " + std::to_string(1000 + line) + "\n";
  // Byte 350 is where row 50 starts; scans from there on are held at the gate.
  const uint64_t half = 50 * 7;
  test::Gate gate;
  // A failed check lets the index go on, so that it can end.
  struct OpenOnExit {
    test::Gate& gate;
    // A failed ASSERT returns from the middle of the test, and a destructor runs on that way out
    // too. The gate is declared earlier, so it still exists at this point.
    ~OpenOnExit() { gate.open(); }
  } openOnExit{gate};
  // Only the index's scan waits; reads of the interface thread go through.
  const std::thread::id interface = std::this_thread::get_id();
  auto provider = std::make_shared<test::ScriptedProvider>(test::toBytes(text), [&](UByteRange range, Bytes bytes) {
    if (range.lower >= half && std::this_thread::get_id() != interface) gate.pass();
    return bytes;
  });
  auto buffer = std::make_shared<PieceTableBuffer>(provider, int64_t(half), std::make_shared<MainQueueScheduler>());
  // Once the scan stands at the gate, the index cannot finish before the test opens it.
  gate.waitUntilEntered();
  ASSERT_TRUE(MainQueue::runUntil([&] { return buffer->lineCount() >= 50; }, 30s));
  ASSERT_FALSE(buffer->isFullyIndexed());
  // The count is taken as found, because the checks below need only its relation to the matches,
  // not an exact 50.
  const int64_t indexed = buffer->lineCount();

  LensContext context{buffer, std::nullopt, nullptr, DetectedEncoding::utf8(), 0, test::toBytes(text.substr(0, 100))};
  lens_.activate(context);
  lens_.filterField()->setText("x");
  // Every row matches, and those indexed so far have been judged but the last, which waits for
  // the next; the rest are still to come.
  ASSERT_TRUE(MainQueue::runUntil(
      [&] {
        auto readout = lens_.logView()->filterReadout();
        return readout && readout->matches >= indexed - 1;
      },
      30s));
  EXPECT_FALSE(lens_.logView()->filterReadout()->isComplete);
  // One less than the lines indexed: the end of the last one is not known yet, so it cannot be
  // judged.
  EXPECT_EQ(lens_.logView()->filterReadout()->matches, indexed - 1);
  // Kept to show later that the finished index extended this source and did not replace it.
  const std::shared_ptr<RowSource> filter = lens_.logView()->activeSource();
  EXPECT_FALSE(filter->isComplete());
  // Line 80 has not been judged: the view waits for it rather than settling on the last match.
  lens_.logView()->lens().goToRowHolding(80 * 7);
  EXPECT_EQ(lens_.logView()->lens().readingPlace(), 80 * 7);

  gate.open();
  ASSERT_TRUE(test::waitForIndex(*buffer));
  // Tells the lens that the index has moved on, as opposed to an edit, so no change is passed.
  lens_.contentDidChange(nullptr);
  ASSERT_TRUE(MainQueue::runUntil(
      [&] {
        auto readout = lens_.logView()->filterReadout();
        return readout && readout->isComplete;
      },
      30s));
  EXPECT_EQ(lens_.logView()->filterReadout()->matches, 100);
  EXPECT_EQ(lens_.logView()->activeSource(), filter) << "the same filter went on";
  // Every row matches, so the filtered position equals the line number and the reading place asked
  // for earlier is reached at last.
  EXPECT_EQ(lens_.logView()->lens().scroll().model.topPosition, 80);
  EXPECT_EQ(lens_.logView()->lens().topByteOffset(), 80 * 7);
}

TEST_F(LogLensModeTest, RowsAreDrawnFromTheLeftPaddingWithLevelsAndTimestampsColoured) {
  theme_.use(ThemePreset::dracula);
  auto buffer = test::openIndexed("2024-01-02T03:04:05.123+01:00 ERROR disk full\n");
  lens_.activate(contextOf(buffer));
  LogView& view = *lens_.logView();
  // Draws row 0 into an image filled with the view's background, so that pixels in another colour
  // come from the row.
  auto draw = [&](double xOffset) {
    QImage image(900, 40, QImage::Format_RGB32);
    const QColor background = ThemeColors::resolve(Theme::palette().backgroundColor, &view);
    image.fill(background);
    QPainter painter(&image);
    view.drawRow(painter, 0, QRectF(0, 0, 900, 30), xOffset);
    // Painting ends before the image is handed out, since a painter must not stay active on an
    // image that is passed on.
    painter.end();
    return image;
  };
  // Whether some pixel is close to the colour (text is anti-aliased), and the first such column.
  auto firstColumnOf = [](const QImage& image, const QColor& color) {
    for (int x = 0; x < image.width(); ++x) {
      for (int y = 0; y < image.height(); ++y) {
        QColor pixel = image.pixelColor(x, y);
        if (std::abs(pixel.red() - color.red()) + std::abs(pixel.green() - color.green()) +
                std::abs(pixel.blue() - color.blue()) <
            12)
          return x;
      }
    }
    return -1;
  };
  const QColor subtle = ThemeColors::resolve(Theme::color(DecorationColor::of(DecorationColor::Kind::subtle)), &view);
  const QColor error = ThemeColors::resolve(Theme::color(DecorationColor::of(DecorationColor::Kind::error)), &view);
  QImage image = draw(0);
  int timestamp = firstColumnOf(image, subtle);
  int level = firstColumnOf(image, error);
  // The row starts after a padding of 6, and the first coloured pixel has to lie within the first
  // character cell after it.
  ASSERT_GE(timestamp, 6);
  EXPECT_LT(timestamp, 6 + int(Theme::charWidth()));
  // The timestamp has 29 characters and a space follows, so the level starts in cell 30. The 2
  // points allow for where the glyphs' first pixels fall.
  EXPECT_GT(level, timestamp + 29 * int(Theme::charWidth()) - 2);
  // Scrolled sideways by 100 points the row moves left by as much.
  EXPECT_EQ(firstColumnOf(draw(100), error), level - 100);
}

TEST_F(LogLensModeTest, ALongRowIsColouredWhereItsMatchesCrossTheViewsEdges) {
  theme_.use(ThemePreset::dracula);
  const double w = Theme::charWidth();
  // "ERROR" from column 100 on, in a row of a quarter megabyte.
  std::string row = std::string(99, 'x') + " ERROR " + std::string(300'000, 'y');
  auto buffer = test::openIndexed(row + "\n");
  lens_.activate(contextOf(buffer));
  LogView& view = *lens_.logView();
  const QColor background = ThemeColors::resolve(Theme::palette().backgroundColor, &view);
  const QColor error = ThemeColors::resolve(Theme::color(DecorationColor::of(DecorationColor::Kind::error)), &view);
  // Pixels in columns [from, to) of the image close to the colour.
  auto hasColor = [](const QImage& image, double from, double to, const QColor& color) {
    // The range is cut to the image, because a word that crosses an edge starts before column 0 or
    // ends past the width.
    for (int x = std::max(int(from), 0); x < std::min(int(to), image.width()); ++x) {
      for (int y = 0; y < image.height(); ++y) {
        const QColor pixel = image.pixelColor(x, y);
        if (std::abs(pixel.red() - color.red()) + std::abs(pixel.green() - color.green()) +
                std::abs(pixel.blue() - color.blue()) <
            12)
          return true;
      }
    }
    return false;
  };
  struct Case {
    const char* what;
    double width;    // of the row's rectangle
    double xOffset;  // of the view
  };
  // In the first case the width ends at cell 102, leaving "ER"; in the second the view starts at
  // cell 103, leaving "OR".
  const Case cases[] = {
      {"the right edge cuts the word after its second letter", 6 + 102 * w, 0},
      {"the left edge cuts the word after its third letter", 400, 6 + 103 * w},
      {"the word well inside", 400, 6 + 50 * w},
  };
  for (const Case& c : cases) {
    QImage image(int(c.width), 30, QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    view.drawRow(painter, 0, QRectF(0, 0, c.width, 30), c.xOffset);
    painter.end();
    // Where the word starts in the image: with an offset of 6 + 103w this is -3w, so the letters
    // still visible lie between 0 and 2w.
    const double wordX = 6 + 100 * w - c.xOffset;
    EXPECT_TRUE(hasColor(image, wordX, wordX + 5 * w, error)) << c.what;
    // The colour must not spill onto the letters before the word. If the word starts left of the
    // image, this range is empty.
    EXPECT_FALSE(hasColor(image, 0, wordX - 1, error)) << c.what;
  }
}

}  // namespace
}  // namespace quarn
