// The byte view over real files: its geometry, frames probed pixel by pixel, and typing, deleting,
// moving, clicking and undo through a real edit controller.
#include "ui/Rendering/ByteView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <filesystem>

#include "Editing/EditController.h"
#include "Storage/LocalFileProvider.h"
#include "support/EditingFixtures.h"
#include "ui/Rendering/CanvasTestSupport.h"
#include "ui/Rendering/ScrollHost.h"
#include "ui/Rendering/ShimmerAnimator.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// Forwards to a document and records every read: where it started, how much it asked for and
// into which memory.
class RecordingReader final : public DocumentByteReader {
 public:
  // Shares ownership of the wrapped document, so a test that holds only the recorder still has a
  // live document behind it.
  explicit RecordingReader(std::shared_ptr<DocumentByteReader> base) : base(std::move(base)) {}
  int64_t byteCount() const override { return base->byteCount(); }
  int64_t read(int64_t from, std::span<uint8_t> into) override {
    // Noted before the call is forwarded, so `count` is the length asked for even when the
    // document returns less. The pointer is kept only to compare buffers and is not read through
    // later.
    reads.push_back({from, int64_t(into.size()), into.data()});
    return base->read(from, into);
  }
  // Passed through so that the view finds the document's own source of pending ranges behind the
  // recorder.
  std::shared_ptr<ProgressiveByteSource> progressiveByteSource() const override {
    return base->progressiveByteSource();
  }

  struct Read {
    int64_t from, count;
    const uint8_t* into;
  };
  std::shared_ptr<DocumentByteReader> base;
  std::vector<Read> reads;
};

// Each test gets a fresh, shown and active view. Tests that edit bind it to a file-backed document
// through `edit`; the others call `setDocument` with a null controller, which makes the view a
// plain viewer.
class ByteViewTest : public CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    // The header row takes the line height the view is made with.
    view = std::make_unique<ByteView>();
    view->beep = [this] { ++beeps; };
    // 75 cells are exactly enough for 16 hexadecimal bytes a row, the row length most tests count
    // with.
    view->resize(widthFor(75), 200);
    view->show();
    view->activateWindow();
    // A widget has the keyboard focus only while its window is active, so the focus check after a
    // click depends on this wait. A fatal failure here keeps the test body from running.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  }
  void TearDown() override {
    // The view goes before the base fixture is torn down and before `harness`, which is destroyed
    // later with the members, so the controller and buffer outlive the view bound to them.
    view.reset();
    CanvasTest::TearDown();
  }

  // The view's width for a row of `cells` character cells, the margin and the scroller.
  int widthFor(int64_t cells) const { return int(cells * kCharWidth) + 8 + view->scroll().scrollerWidth(); }

  // The bytes go through a real file below `files`. A second call with the same name writes over
  // the first file, so pass another name to keep two documents apart.
  std::shared_ptr<PieceTableBuffer> openBytes(const Bytes& bytes, const std::string& name = "bytes.bin") {
    writeFile(files / name, bytes);
    return openIndexed(std::make_shared<LocalFileProvider>(files / name));
  }

  // An editable document of the bytes, bound to the view.
  void edit(const Bytes& bytes) {
    // The harness has to stay in the fixture: the view does not keep its reader alive and draws
    // only the background once the reader is released.
    harness = std::make_unique<ControllerHarness>(openBytes(bytes));
    view->setDocument(harness->buffer, harness->controller);
  }
  // Reads through the edited buffer and not from the file, so unsaved edits are included.
  Bytes document() const { return harness->buffer->bytes({0, harness->buffer->byteCount()}); }

  QImage render() const {
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    // Magenta marks whatever the view leaves unpainted, so a gap cannot pass for the background
    // colour.
    image.fill(Qt::magenta);
    view->render(&image);
    return image;
  }
  double rowMiddle(int64_t row) const { return view->rowY(row) + kLineHeight / 2; }
  // The cells [first, last) of a row in the unit columns, inked or not.
  bool unitCellsInked(const QImage& image, int64_t row, int64_t first, int64_t last) const {
    // Cells are character cells, not bytes. A hexadecimal byte takes two digits and a blank, so
    // slot 7 has its digits in cells 21 and 22, and slot 8 starts at cell 24. One point is left
    // out at the top and bottom of the row.
    const double x = view->unitColumnsX();
    return inked(image, x + kCharWidth * double(first), x + kCharWidth * double(last), view->rowY(row) + 1,
                 view->rowY(row) + kLineHeight - 1, colors().background);
  }
  CanvasColors colors() const { return CanvasColors::resolve(view.get()); }

  std::unique_ptr<ByteView> view;
  std::unique_ptr<ControllerHarness> harness;
  // Counts over the whole test; `edit` does not reset it, so a test with several documents has to
  // do so itself.
  int beeps = 0;
};

// Each byte is its own offset modulo 256, so a misplaced read or edit shows in the value: byte 643
// holds 643 - 512 = 131.
Bytes countingBytes(int64_t count) {
  Bytes bytes(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) bytes[size_t(i)] = uint8_t(i);
  return bytes;
}

}  // namespace

// A row of n hexadecimal bytes takes 10 cells for the offset and its gap, 3n + 1 for the units and
// n for ASCII. For 16 bytes that is 10 + 49 + 16 = 75, so 74 cells fall back to 8. The row length
// stays between 8 and 32 however narrow or wide the view is.
TEST_F(ByteViewTest, BytesPerRowFollowTheWidth) {
  edit(countingBytes(64));
  // Hexadecimal bytes need 43, 75, 107 and 139 cells for 8, 16, 24 and 32 bytes a row.
  const std::pair<int64_t, int64_t> widths[] = {{75, 16}, {74, 8}, {107, 24}, {139, 32}, {500, 32}, {3, 8}};
  for (const auto& [cells, bytesPerRow] : widths) {
    view->resize(widthFor(cells), 200);
    EXPECT_EQ(view->bytesPerRow(), bytesPerRow) << cells << " cells";
  }
  view->resize(widthFor(75), 200);
  EXPECT_EQ(view->unitColumnsX(), 8 + kCharWidth * 10);
  EXPECT_EQ(view->asciiOriginX(), 8 + kCharWidth * (10 + 16 * 3 + 1));
  // Binary digits are four times as wide: 8 bytes a row until 32 fit.
  view->setRadix(ByteRadix::binary);
  EXPECT_EQ(view->bytesPerRow(), 8);
  // A binary byte takes eight digits and a blank, so 32 of them need 10 + 289 + 32 = 331 cells.
  view->resize(widthFor(10 + (32 * 9 + 1) + 32), 200);
  EXPECT_EQ(view->bytesPerRow(), 32);
}

// The number of digits follows the offset of the last row, not the size. With 2^32 bytes the last
// row starts at FFFFFFF0, eight digits; one byte more starts a row at 100000000, which needs nine.
TEST_F(ByteViewTest, OffsetDigitsOfSparseFilesAroundFourGibibytes) {
  // Room for the ninth digit.
  view->resize(widthFor(76), 200);
  for (const auto& [size, digits] : {std::pair<int64_t, int64_t>{int64_t(1) << 32, 8}, {(int64_t(1) << 32) + 1, 9}}) {
    const auto path = files / ("sparse-" + std::to_string(size));
    writeFile(path, "");
    // Growing the empty file sets its length without writing four gibibytes of data.
    std::filesystem::resize_file(path, uintmax_t(size));
    // Readable at once; the line index need not finish for the byte grid.
    auto buffer = std::make_shared<PieceTableBuffer>(std::make_shared<LocalFileProvider>(path), int64_t(4) << 20,
                                                     std::make_shared<MainQueueScheduler>());
    auto reader = std::make_shared<RecordingReader>(buffer);
    view->setDocument(reader, nullptr);
    EXPECT_EQ(view->offsetDigits(), digits);
    // With nine digits the row needs 11 + 49 + 16 = 76 cells, exactly the width set above, so the
    // extra digit does not cost half the row.
    EXPECT_EQ(view->bytesPerRow(), 16);
    EXPECT_EQ(view->unitColumnsX(), 8 + kCharWidth * double(digits + 2));
    // The offset one past the last byte is a valid caret position. For 2^32 bytes it would fall on
    // a row of its own, so the view has to stop at the last row that exists.
    view->goToOffset(size);
    const int64_t lastRow = (size - 1) / 16;
    EXPECT_EQ(view->scroll().model.topPosition, double(lastRow));
    // Drops the reads made while binding and scrolling, so that only those of the next frame are
    // counted.
    reader->reads.clear();
    const QImage image = render();
    // The last row's offset fills exactly `digits` cells.
    const QColor background = colors().background;
    EXPECT_TRUE(inked(image, 8 + kCharWidth * double(digits - 1), 8 + kCharWidth * double(digits),
                      rowMiddle(lastRow) - 4, rowMiddle(lastRow) + 4, background));
    EXPECT_FALSE(inked(image, 8 + kCharWidth * double(digits), view->unitColumnsX(), view->rowY(lastRow),
                       view->rowY(lastRow) + kLineHeight, background));
    ASSERT_EQ(reader->reads.size(), 1u) << "only the one row in sight is read";
    EXPECT_EQ(reader->reads[0].from, lastRow * 16);
    // The read is cut at the end of the document: 16 bytes for the first size, a single byte for
    // the second.
    EXPECT_EQ(reader->reads[0].count, size - lastRow * 16);
  }
}

TEST_F(ByteViewTest, HeaderRowsAndAsciiColumn) {
  Bytes bytes = countingBytes(40);
  // These bytes start row 1 and sit on the edges of printable ASCII: 0x1f just below it, 0x7f and
  // 0x80 just above it, then the blank, which is printable but leaves no ink, and a letter.
  bytes[16] = 0x1f, bytes[17] = 0x7f, bytes[18] = 0x80, bytes[19] = 0x20, bytes[20] = 'A';
  edit(bytes);
  const QImage image = render();
  const CanvasColors c = colors();
  // "Offset", the legend "00 01 … 0F" and "ASCII", with a faint line under them.
  EXPECT_TRUE(inked(image, 8, 8 + 6 * kCharWidth, 1, kLineHeight - 2, c.background));
  EXPECT_FALSE(inked(image, 8 + 6 * kCharWidth, view->unitColumnsX(), 0, kLineHeight - 2, c.background));
  EXPECT_TRUE(
      inked(image, view->unitColumnsX(), view->unitColumnsX() + 2 * kCharWidth, 1, kLineHeight - 2, c.background));
  EXPECT_TRUE(
      inked(image, view->asciiOriginX(), view->asciiOriginX() + 5 * kCharWidth, 1, kLineHeight - 2, c.background));
  // The frame holds the blended result, so the expected colour is built the same way, with the
  // gutter colour at 0.3 over the background. The probe at x = 3 lies in the left margin, where no
  // header text can cover the line.
  QColor line = c.gutterText;
  line.setAlphaF(0.3f);
  EXPECT_TRUE(near(at(image, 3, kLineHeight - 1), over(c.background, line)));
  // Three rows: 16, 16 and 8 bytes; the third row's unit columns end after 8 slots.
  EXPECT_EQ(view->scroll().model.lineCount, 3);
  // 40 bytes leave 8 for row 2, so slot 7 is its last filled slot and everything from cell 24 on
  // has to be empty.
  EXPECT_TRUE(unitCellsInked(image, 2, 7 * 3, 7 * 3 + 2));
  EXPECT_FALSE(unitCellsInked(image, 2, 8 * 3, 16 * 3));
  // Row 1 in ASCII: ". . . blank A": the blank draws nothing, the dots sit low in their cells.
  const double ascii = view->asciiOriginX(), top = view->rowY(1);
  EXPECT_TRUE(inked(image, ascii, ascii + kCharWidth, top + kLineHeight / 2, top + kLineHeight, c.background));
  EXPECT_FALSE(inked(image, ascii, ascii + 3 * kCharWidth, top, top + kLineHeight / 2 - 1, c.background));
  EXPECT_FALSE(inked(image, ascii + 3 * kCharWidth, ascii + 4 * kCharWidth, top, top + kLineHeight, c.background));
  // The upper half of the cell tells a letter from the low dot that stands for an unprintable
  // byte.
  EXPECT_TRUE(inked(image, ascii + 4 * kCharWidth, ascii + 5 * kCharWidth, top, top + kLineHeight / 2, c.background));
}

TEST_F(ByteViewTest, AnEmptyDocumentShowsOneRowOfBlanks) {
  edit(Bytes{});
  const QImage image = render();
  // No bytes still means one row, because the caret needs a place to stand.
  EXPECT_EQ(view->scroll().model.lineCount, 1);
  EXPECT_EQ(view->offsetDigits(), 8);
  EXPECT_TRUE(
      inked(image, 8, 8 + 8 * kCharWidth, view->rowY(0) + 2, view->rowY(0) + kLineHeight - 2, colors().background))
      << "the offset 00000000";
  EXPECT_FALSE(unitCellsInked(image, 0, 3, 16 * 3)) << "blank slots after the caret's";
  EXPECT_FALSE(inked(image, view->asciiOriginX(), view->asciiOriginX() + 16 * kCharWidth, view->rowY(0),
                     view->rowY(0) + kLineHeight, colors().background));
  EXPECT_EQ(view->caretByte(), 0);
}

TEST_F(ByteViewTest, PartialUnitIsZeroFilledToItsOwnWidthAndPadded) {
  // Seven bytes make one full double word and a remainder of three. A full slot is eight digits
  // and a blank, nine cells in all. The probes see only ink, so they prove the width of the
  // partial unit, not its digits or their order.
  edit(Bytes{0xaa, 0xbb, 0xcc, 0xdd, 0x01, 0x02, 0x03});
  view->setUnit(ByteUnit::dword);
  const QImage image = render();
  // Slot 1 starts at cell 9: "030201" in six cells, then two blanks.
  EXPECT_TRUE(unitCellsInked(image, 0, 9, 15));
  EXPECT_FALSE(unitCellsInked(image, 0, 15, 17));
  EXPECT_TRUE(unitCellsInked(image, 0, 0, 8));
}

TEST_F(ByteViewTest, WithoutReaderOrWidthOnlyTheBackground) {
  const CanvasColors c = colors();
  QImage image = render();
  // The scroller's strip is left out, since it may draw something of its own.
  EXPECT_FALSE(inked(image, 0, image.width() - view->scroll().scrollerWidth(), 0, image.height(), c.background));
  auto buffer = openBytes(countingBytes(32));
  {
    // This recorder lives only inside the block. `buffer` survives it, so a view that still drew
    // bytes would be keeping the recorder alive.
    auto released = std::make_shared<RecordingReader>(buffer);
    view->setDocument(released, nullptr);
  }
  image = render();
  EXPECT_FALSE(inked(image, 0, image.width() - view->scroll().scrollerWidth(), 0, image.height(), c.background))
      << "a released reader";
  // Before the first layout the row width stays what the radix asks for.
  ByteView narrow;
  narrow.resize(0, 0);
  narrow.setDocument(buffer, nullptr);
  // A width of zero counts as not laid out yet and leaves 16 bytes a row, whereas a real but tiny
  // width falls to 8, as the three-cell case in the width test shows.
  EXPECT_EQ(narrow.bytesPerRow(), 16);
}

TEST_F(ByteViewTest, OnlyVisibleRowsArePlusTwoAreReadIntoOneBuffer) {
  auto reader = std::make_shared<RecordingReader>(openBytes(countingBytes(16 * 1000)));
  // One header row and ten and a half rows of bytes, so the last row in sight is cut.
  view->resize(widthFor(75), int(kLineHeight + 10.5 * kLineHeight));
  view->setDocument(reader, nullptr);
  view->goToOffset(16 * 500);
  reader->reads.clear();
  render();
  // Rows 500 to 511: the 10 whole rows that fit, plus two.
  ASSERT_EQ(reader->reads.size(), 12u);
  for (size_t i = 0; i < reader->reads.size(); ++i) {
    EXPECT_EQ(reader->reads[i].from, int64_t(500 + i) * 16);
    EXPECT_EQ(reader->reads[i].count, 16);
    // The same address for each row shows that one buffer is reused within the frame and not
    // allocated row by row.
    EXPECT_EQ(reader->reads[i].into, reader->reads[0].into);
  }
}

TEST_F(ByteViewTest, PendingRowShowsItsOffsetAndABar) {
  writeFile(files / "pending.bin", countingBytes(64));
  auto provider = std::make_shared<PendingFileProvider>(files / "pending.bin");
  auto buffer = openIndexed(provider);
  ASSERT_TRUE(buffer);
  auto reader = std::make_shared<RecordingReader>(buffer);
  // Bytes 20 to 24 lie inside row 1, which covers offsets 16 to 31. A few missing bytes are enough
  // to hold back the whole row.
  provider->source.pending = {{20, 24}};
  // Another view of the document that goes away keeps its hands off this view's ready callback.
  auto earlier = std::make_unique<ByteView>();
  earlier->setDocument(reader, nullptr);
  view->setDocument(reader, nullptr);
  earlier.reset();
  reader->reads.clear();
  const QImage image = render();
  const CanvasColors c = colors();
  // Rows 0, 2 and 3 read; row 1 shows only its offset and the bar.
  ASSERT_EQ(reader->reads.size(), 3u);
  // The second read is already row 2, so row 1 was skipped entirely and not read in part.
  EXPECT_EQ(reader->reads[1].from, 32);
  ASSERT_FALSE(provider->source.asked.empty());
  // The view asks once for everything in sight, ending at the document's 64 bytes, and warms the
  // same range.
  EXPECT_EQ(provider->source.asked.back(), (ByteRange{0, 64}));
  EXPECT_EQ(provider->source.warmed.back(), (ByteRange{0, 64}));
  EXPECT_TRUE(inked(image, 8, 8 + 8 * kCharWidth, view->rowY(1) + 2, view->rowY(1) + kLineHeight - 2, c.background));
  QColor bar = c.gutterText;
  // The gutter colour may have an alpha of its own, so the bar's 0.18 multiplies it instead of
  // replacing it.
  bar.setAlphaF(float(bar.alphaF() * 0.18));
  EXPECT_TRUE(near(at(image, view->unitColumnsX() + 4, rowMiddle(1)), over(c.background, bar), 3))
      << "the bar's own colour where the band is not";
  // Compared with the bar's blended colour, not the plain background, as the bar itself would
  // otherwise count as ink.
  EXPECT_FALSE(inked(image, view->asciiOriginX() + 80, image.width() - view->scroll().scrollerWidth() - 8,
                     view->rowY(1) + 3, view->rowY(1) + kLineHeight - 3, over(c.background, bar)))
      << "no ASCII text over the bar";
  ASSERT_TRUE(view->findChild<ShimmerAnimator*>());
  EXPECT_TRUE(view->findChild<ShimmerAnimator*>()->isActive());
  // The bytes arrive: the ready callback redraws, and the row is read again.
  provider->source.pending.clear();
  // Both views were bound to this one source, and the later binding owns the callback. It is still
  // set here only because destroying the earlier view did not clear it.
  ASSERT_TRUE(provider->source.ready);
  provider->source.ready();
  // The animation is checked after a new frame, which finds no pending row any more.
  render();
  EXPECT_FALSE(view->findChild<ShimmerAnimator*>()->isActive());
}

// A full set of digits writes the unit at once and moves the caret past it: two hexadecimal digits
// for a byte, four for a word. Fewer digits stay pending, leaving document and caret alone until
// Return or another key commits them.
TEST_F(ByteViewTest, TypingTable) {
  struct Case {
    const char* name;
    ByteRadix radix;
    ByteUnit unit;
    ByteEndianness order;
    bool insert;
    Bytes bytes;
    // Where typing starts, as a byte offset; the length of `bytes` is allowed and means the end.
    int64_t caret;
    const char* keys;
    // Presses Return after the keys, to write digits that do not fill the unit.
    bool thenReturn;
    Bytes expected;
    int64_t caretAfter;
    int beeps;
    std::string pendingAfter;
  };
  const auto hex = ByteRadix::hexadecimal, dec = ByteRadix::decimal, oct = ByteRadix::octal;
  const auto byte = ByteUnit::byte, word = ByteUnit::word;
  const auto le = ByteEndianness::little, be = ByteEndianness::big;
  // In the decimal cases 2 and 5 make 25; a 6 would make 256, more than a byte holds, so it beeps
  // and 25 stays pending. Return then writes 0x19, leaving the caret in place when overwriting and
  // moving it past the new byte when inserting. Octal 400 is also 256, so 40 remains and is
  // written. A little-endian abcd is stored as cd ab, and with one byte left before the end only
  // cd is written.
  const Case cases[] = {
      {"hex digits over 00 11 22", hex, byte, le, false, {0, 0x11, 0x22}, 0, "aB", false, {0xab, 0x11, 0x22}, 1, 0, ""},
      {"one digit stays pending", hex, byte, le, false, {0, 0x11}, 0, "a", false, {0, 0x11}, 0, 0, "a"},
      {"decimal 2 5 6 beeps, Return writes",
       dec,
       byte,
       le,
       false,
       {0, 0x11, 0x22},
       0,
       "256",
       true,
       {0x19, 0x11, 0x22},
       0,
       1,
       ""},
      {"the same in insert mode",
       dec,
       byte,
       le,
       true,
       {0, 0x11, 0x22},
       0,
       "256",
       true,
       {0x19, 0, 0x11, 0x22},
       1,
       1,
       ""},
      {"hex word little-endian", hex, word, le, false, {0, 0, 0, 0}, 0, "1234", false, {0x34, 0x12, 0, 0}, 2, 0, ""},
      {"hex word big-endian", hex, word, be, false, {0, 0, 0, 0}, 0, "1234", false, {0x12, 0x34, 0, 0}, 2, 0, ""},
      {"insert into 4 bytes at 2", hex, byte, le, true, {1, 2, 3, 4}, 2, "ff", false, {1, 2, 0xff, 3, 4}, 3, 0, ""},
      {"overwrite at the end appends", hex, byte, le, false, {1, 2}, 2, "7e", false, {1, 2, 0x7e}, 3, 0, ""},
      {"a word cut at the end of 5 bytes",
       hex,
       word,
       le,
       false,
       {1, 2, 3, 4, 5},
       4,
       "abcd",
       false,
       {1, 2, 3, 4, 0xcd},
       5,
       0,
       ""},
      {"not a digit beeps", hex, byte, le, false, {1, 2}, 0, "g", false, {1, 2}, 0, 1, ""},
      {"too large for the unit beeps", oct, byte, le, false, {1, 2}, 0, "400", true, {040, 2}, 0, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The document is new for each case but the view is not, so every setting the table varies has
    // to be set again.
    edit(c.bytes);
    view->setRadix(c.radix);
    view->setUnit(c.unit);
    view->setEndianness(c.order);
    view->insertMode = c.insert;
    // Placed after the unit is set, because changing the unit rounds the caret down to a multiple
    // of its size.
    view->goToOffset(c.caret);
    beeps = 0;
    QTest::keyClicks(view.get(), c.keys);
    if (c.thenReturn) QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(document(), c.expected);
    EXPECT_EQ(view->caretByte(), c.caretAfter);
    EXPECT_EQ(beeps, c.beeps);
    EXPECT_EQ(view->pending(), c.pendingAfter);
  }
}

// Held with Alt, Ctrl or Super a key is a chord: in either column it writes no byte, switches no
// column, commits or drops no pending digit, and is left to the window, before a shortcut and as a
// press. The view's own chords (undo) and plain keys still act.
TEST_F(ByteViewTest, AChordIsLeftToTheWindowInEitherColumn) {
  edit(Bytes{0x10, 0x11, 0x12, 0x13});
  view->goToOffset(1);
  struct Press {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // The text a real key press would carry. Several are valid digits or printable characters, so
    // a view that looked at the text alone would type them.
    const char* text;
  };
  const Qt::KeyboardModifiers alt = Qt::AltModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
  const Press chords[] = {
      {"Alt+1", Qt::Key_1, alt, "1"},
      {"Alt+A", Qt::Key_A, alt, "a"},
      {"Alt+Q", Qt::Key_Q, alt, "q"},
      {"Alt+Shift+K", Qt::Key_K, alt | shift, "K"},
      {"Super+B", Qt::Key_B, Qt::MetaModifier, "b"},
      {"Ctrl+Tab", Qt::Key_Tab, ctrl, "\t"},
      {"Ctrl+Shift+Tab", Qt::Key_Backtab, ctrl | shift, ""},
      {"Alt+Tab", Qt::Key_Tab, alt, "\t"},
      {"Ctrl+Return", Qt::Key_Return, ctrl, "\r"},
      {"Alt+Backspace", Qt::Key_Backspace, alt, "\b"},
  };
  // The passes share one view and their order matters: the first leaves the digit "a" pending, and
  // the second starts by removing it.
  for (const bool ascii : {false, true}) {
    SCOPED_TRACE(ascii ? "ASCII column" : "unit columns");
    if (ascii) {
      // The pending digit goes first, so that Tab writes nothing.
      QTest::keyClick(view.get(), Qt::Key_Backspace);
      QTest::keyClick(view.get(), Qt::Key_Tab);
      ASSERT_TRUE(view->caretInAscii());
    } else {
      QTest::keyClicks(view.get(), "a");
      ASSERT_EQ(view->pending(), "a");
    }
    const std::string pending = view->pending();
    for (const Press& press : chords) {
      // Qt sends this event before it looks for shortcuts, and accepting it claims the key for the
      // widget. The press that follows must stay unaccepted as well, or the window would not get
      // to handle it.
      QKeyEvent shortcut(QEvent::ShortcutOverride, press.key, press.modifiers, press.text);
      QApplication::sendEvent(view.get(), &shortcut);
      EXPECT_FALSE(shortcut.isAccepted()) << press.name << " was taken before the window's shortcuts";
      QKeyEvent key(QEvent::KeyPress, press.key, press.modifiers, press.text);
      QApplication::sendEvent(view.get(), &key);
      EXPECT_FALSE(key.isAccepted()) << press.name << " was not left to the window";
      EXPECT_EQ(document(), (Bytes{0x10, 0x11, 0x12, 0x13})) << press.name;
      EXPECT_EQ(view->caretByte(), 1) << press.name;
      EXPECT_EQ(view->caretInAscii(), ascii) << press.name;
      EXPECT_EQ(view->pending(), pending) << press.name;
    }
  }
  // One total for both passes: Alt+Q, whose letter is no hexadecimal digit, must not even be
  // refused with a beep.
  EXPECT_EQ(beeps, 0);
  // The loop ended in the ASCII column, so the letter is written as a byte of its own.
  QTest::keyClicks(view.get(), "Z");
  EXPECT_EQ(document(), (Bytes{0x10, 'Z', 0x12, 0x13}));
  QTest::keyClick(view.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(document(), (Bytes{0x10, 0x11, 0x12, 0x13}));
  // Sets the caret again, so the next check does not depend on where undo left it.
  view->goToOffset(1);
  QTest::keyClick(view.get(), Qt::Key_Tab);
  // Back in the unit columns the same kind of letters are two digits of one byte, 0xab.
  QTest::keyClicks(view.get(), "ab");
  EXPECT_EQ(document(), (Bytes{0x10, 0xab, 0x12, 0x13}));
}

TEST_F(ByteViewTest, PendingDigitAndCaretAreDrawn) {
  edit(Bytes{0, 0x11, 0x22});
  QTest::keyClicks(view.get(), "a");
  const QImage image = render();
  const CanvasColors c = colors();
  const double x = view->unitColumnsX(), y = view->rowY(0);
  // The slot under the pending digit in the selection colour, the caret bar after the digit.
  EXPECT_TRUE(contains(image, x + kCharWidth, x + 2 * kCharWidth, y, y + kLineHeight, c.selection));
  // These probes pin the caret bar to two points wide, starting right after the one pending digit.
  EXPECT_EQ(at(image, x + kCharWidth, y + kLineHeight / 2), c.caret);
  EXPECT_EQ(at(image, x + kCharWidth + 1, y + kLineHeight / 2), c.caret);
  EXPECT_NE(at(image, x + kCharWidth + 2, y + kLineHeight / 2), c.caret);
  EXPECT_NE(at(image, x + kCharWidth + 1, y), c.caret) << "the bar leaves a point above and below";
}

TEST_F(ByteViewTest, DeletingAndTheAsciiColumn) {
  edit(countingBytes(12));
  view->setUnit(ByteUnit::dword);
  view->goToOffset(8);
  // Backspace removes the whole unit before the caret, here bytes 4 to 7, and the caret moves to
  // where they began.
  QTest::keyClick(view.get(), Qt::Key_Backspace);
  EXPECT_EQ(document(), (Bytes{0, 1, 2, 3, 8, 9, 10, 11}));
  EXPECT_EQ(view->caretByte(), 4);
  // A pending digit goes first, and alone.
  QTest::keyClicks(view.get(), "7");
  QTest::keyClick(view.get(), Qt::Key_Backspace);
  EXPECT_EQ(view->pending(), "");
  EXPECT_EQ(document().size(), 8u);
  // Delete removes the unit after the caret, the values 8 to 11, and the caret keeps its offset 4,
  // which is now the end.
  QTest::keyClick(view.get(), Qt::Key_Delete);
  EXPECT_EQ(document(), (Bytes{0, 1, 2, 3}));
  EXPECT_EQ(view->caretByte(), 4);
  QTest::keyClick(view.get(), Qt::Key_Delete);
  view->goToOffset(0);
  QTest::keyClick(view.get(), Qt::Key_Backspace);
  EXPECT_EQ(document(), (Bytes{0, 1, 2, 3})) << "Delete at the end and Backspace at 0 do nothing";

  // Tab to the ASCII column: printable ASCII only, one byte at a time.
  view->setUnit(ByteUnit::byte);
  view->goToOffset(1);
  QTest::keyClick(view.get(), Qt::Key_Tab);
  EXPECT_TRUE(view->caretInAscii());
  QTest::keyClicks(view.get(), "A");
  // Neither the accented letter nor the line break may be written or move the caret.
  view->insertText(QString::fromUtf8("é\r\n"));
  EXPECT_EQ(document(), (Bytes{0, 'A', 2, 3}));
  EXPECT_EQ(view->caretByte(), 2);
  EXPECT_EQ(beeps, 0) << "non-ASCII is ignored without a sound";
  // The caret is at 2 after the typed letter, so this removes that letter alone.
  QTest::keyClick(view.get(), Qt::Key_Backspace);
  EXPECT_EQ(document(), (Bytes{0, 2, 3}));
  QTest::keyClick(view.get(), Qt::Key_Tab);
  EXPECT_FALSE(view->caretInAscii());
}

TEST_F(ByteViewTest, MovingAndTheCaretCallback) {
  edit(countingBytes(40));
  std::vector<int64_t> reported;
  view->onCaretByteChanged = [&](int64_t at) { reported.push_back(at); };
  view->setUnit(ByteUnit::word);
  // An explicit offset is taken as given, even inside a word; only a change of unit aligns it,
  // from 7 down to 4 for double words.
  view->goToOffset(7);
  EXPECT_EQ(view->caretByte(), 7);
  view->setUnit(ByteUnit::dword);
  EXPECT_EQ(view->caretByte(), 4) << "a new unit rounds the caret down";
  QTest::keyClick(view.get(), Qt::Key_Right);
  EXPECT_EQ(view->caretByte(), 8);
  QTest::keyClick(view.get(), Qt::Key_Down);
  EXPECT_EQ(view->caretByte(), 24);
  QTest::keyClick(view.get(), Qt::Key_Down);
  // 40 is the length of the document, so Down can reach the end position after the last byte.
  EXPECT_EQ(view->caretByte(), 40);
  QTest::keyClick(view.get(), Qt::Key_Up);
  QTest::keyClick(view.get(), Qt::Key_Up);
  QTest::keyClick(view.get(), Qt::Key_Up);
  EXPECT_EQ(view->caretByte(), 0) << "Up on the first row goes to 0";
  QTest::keyClick(view.get(), Qt::Key_Up);
  EXPECT_EQ(reported, (std::vector<int64_t>{7, 4, 8, 24, 40, 24, 8, 0})) << "once per change only";
  // An arrow commits pending digits without advancing.
  QTest::keyClicks(view.get(), "ff");
  // The unit is still a double word, so "ff" is only two of its eight digits and stays pending
  // until the arrow. In little-endian order its low byte comes first, which puts 0xff at offset 0.
  QTest::keyClick(view.get(), Qt::Key_Left);
  EXPECT_EQ(document()[0], 0xff);
  EXPECT_EQ(view->caretByte(), 0);
}

TEST_F(ByteViewTest, ClicksPlaceTheCaret) {
  edit(countingBytes(40));
  // Coordinates are cut to whole points, so the callers add one to land inside the intended cell
  // and not on its edge.
  auto click = [&](double x, double y) { QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(int(x), int(y))); };
  QTest::keyClicks(view.get(), "c");
  // The third slot of row 1: the pending digit is written where it was typed, then the caret moves.
  click(view->unitColumnsX() + kCharWidth * 3 * 2 + 1, rowMiddle(1));
  // A single pending digit is written as a complete byte with a leading zero.
  EXPECT_EQ(document()[0], 0x0c);
  EXPECT_EQ(view->caretByte(), 18);
  EXPECT_FALSE(view->caretInAscii());
  // Row 2 starts at byte 32, and the sixth ASCII cell is byte 37.
  click(view->asciiOriginX() + kCharWidth * 5 + 1, rowMiddle(2));
  EXPECT_EQ(view->caretByte(), 37);
  EXPECT_TRUE(view->caretInAscii());
  click(view->unitColumnsX() + 1, 2);
  EXPECT_EQ(view->caretByte(), 0) << "the header picks the first visible row";
  click(view->unitColumnsX() + 1, rowMiddle(2) + 3 * kLineHeight);
  EXPECT_EQ(view->caretByte(), 40) << "below the last row: the end";
  // A viewer only takes the focus.
  view->setEditController(nullptr);
  // Without this the view could still hold the focus from earlier clicks, and the last check would
  // prove nothing.
  view->clearFocus();
  click(view->unitColumnsX() + 1, rowMiddle(1));
  // An editable view would have moved to byte 16.
  EXPECT_EQ(view->caretByte(), 40);
  EXPECT_TRUE(view->hasFocus());
}

TEST_F(ByteViewTest, RefittingAtLayoutPutsTheCaretRowOnTop) {
  edit(countingBytes(16 * 100));
  view->goToOffset(16 * 40 + 3);
  // Scrolls so that the caret's row 40 is in sight but not on top; the later top position can then
  // come only from the refit.
  view->scroll().model.setTopPosition(35.5);
  QTest::keyClicks(view.get(), "a");
  view->resize(widthFor(139), 200);
  EXPECT_EQ(view->bytesPerRow(), 32);
  EXPECT_EQ(view->scroll().model.topPosition, 20) << "byte 643 is on row 20 of 32-byte rows";
  EXPECT_EQ(view->pending(), "") << "dropped, not written";
  EXPECT_EQ(document()[16 * 40 + 3], uint8_t((16 * 40 + 3) & 0xff));
}

TEST_F(ByteViewTest, ViewerKeysScroll) {
  view->resize(widthFor(75), int(kLineHeight + 10.5 * kLineHeight));
  view->setDocument(openBytes(countingBytes(16 * 100)), nullptr);
  EXPECT_DOUBLE_EQ(view->scroll().model.visibleLineCount, 10.5);
  struct Step {
    Qt::Key key;
    double top;
  };
  // Ten whole rows fit and a page moves by nine, which keeps one row of overlap: 0 to 9, and back
  // from 10 to 1. End puts the last row, 99, on top, and further steps at either end change
  // nothing.
  const Step steps[] = {{Qt::Key_PageDown, 9}, {Qt::Key_Down, 10}, {Qt::Key_PageUp, 1}, {Qt::Key_Up, 0},
                        {Qt::Key_Up, 0},       {Qt::Key_End, 99},  {Qt::Key_Down, 99},  {Qt::Key_Home, 0}};
  for (const Step& step : steps) {
    QTest::keyClick(view.get(), step.key);
    EXPECT_EQ(view->scroll().model.topPosition, step.top) << QKeySequence(step.key).toString().toStdString();
  }
  QTest::keyClicks(view.get(), "ab");
  // Without a controller the keys above only scrolled, so the caret is still at 0 and the typed
  // digits left no trace.
  EXPECT_EQ(view->caretByte(), 0);
  EXPECT_EQ(view->pending(), "");
}

TEST_F(ByteViewTest, UndoTitlesAndKeys) {
  edit(Bytes{1, 2, 3});
  EXPECT_FALSE(view->validateMenuItem(ByteView::MenuItemRole::undo).enabled);
  QTest::keyClicks(view.get(), "ff");
  ByteView::MenuItemState undo = view->validateMenuItem(ByteView::MenuItemRole::undo);
  EXPECT_TRUE(undo.enabled);
  EXPECT_EQ(undo.title, "Undo Edit Bytes");
  view->insertMode = true;
  QTest::keyClicks(view.get(), "ee");
  EXPECT_EQ(view->validateMenuItem(ByteView::MenuItemRole::undo).title, "Undo Insert Bytes");
  // Takes out the 0xee just inserted, leaving the caret behind 0xff.
  QTest::keyClick(view.get(), Qt::Key_Backspace);
  EXPECT_EQ(view->validateMenuItem(ByteView::MenuItemRole::undo).title, "Undo Delete Bytes");
  EXPECT_EQ(document(), (Bytes{0xff, 2, 3}));
  // Ctrl+Z commits a pending digit first, then takes back that write.
  QTest::keyClicks(view.get(), "9");
  // Insert mode is still on, so the digit goes in as a new byte 09 and the same key press removes
  // it again. The deletion before it therefore remains the next step to undo.
  QTest::keyClick(view.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(document(), (Bytes{0xff, 2, 3}));
  QTest::keyClick(view.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(document(), (Bytes{0xff, 0xee, 2, 3}));
  ByteView::MenuItemState redo = view->validateMenuItem(ByteView::MenuItemRole::redo);
  EXPECT_TRUE(redo.enabled);
  EXPECT_EQ(redo.title, "Redo Delete Bytes");
  QTest::keyClick(view.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(document(), (Bytes{0xff, 2, 3}));
  // Redoing the deletion shortens the document to three bytes, and the caret must not be left
  // beyond its end.
  EXPECT_LE(view->caretByte(), 3);
  EXPECT_TRUE(view->validateMenuItem(ByteView::MenuItemRole::other).enabled);

  // The harness's controller still has its history, but a view without a controller must not offer
  // any of it.
  view->setEditController(nullptr);
  for (auto role : {ByteView::MenuItemRole::undo, ByteView::MenuItemRole::redo, ByteView::MenuItemRole::other,
                    ByteView::MenuItemRole::withoutAction}) {
    EXPECT_FALSE(view->validateMenuItem(role).enabled);
  }
}

TEST_F(ByteViewTest, ALockedDocumentRefusesVisibly) {
  edit(Bytes{1, 2, 3});
  harness->buffer->explicitLock = true;
  // The two digits would fill a byte. The refusal makes one beep for the pair and leaves no digit
  // pending.
  QTest::keyClicks(view.get(), "ab");
  EXPECT_EQ(document(), (Bytes{1, 2, 3}));
  EXPECT_EQ(view->caretByte(), 0) << "the caret stays where it was";
  EXPECT_EQ(view->pending(), "");
  EXPECT_EQ(beeps, 1);
  view->goToOffset(2);
  QTest::keyClick(view.get(), Qt::Key_Backspace);
  EXPECT_EQ(document(), (Bytes{1, 2, 3}));
  EXPECT_EQ(view->caretByte(), 2);
  // The count runs on from the typing above, so the refused Backspace adds exactly one.
  EXPECT_EQ(beeps, 2);
  // A refused edit must leave nothing in the undo history.
  EXPECT_FALSE(view->validateMenuItem(ByteView::MenuItemRole::undo).enabled);
}
