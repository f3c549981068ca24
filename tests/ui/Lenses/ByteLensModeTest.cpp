/*
 * Checks ByteLensMode, the lens that shows a document as bytes: which radix, unit and byte order
 * it starts with and stores, how it moves the caret and inserts text, and which reading place it
 * hands back. The choices go through the settings in ThemeSources, so a second lens on the same
 * settings picks up what the first one stored. For navigation the lens is sized first and then
 * activated with a context made from a ControllerHarness, because the number of bytes per row
 * depends on the width.
 */
#include "ui/Lenses/ByteLensMode.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QToolButton>

#include "Editing/UndoManager.h"
#include "support/EditingFixtures.h"
#include "ui/Rendering/ByteView.h"
#include "ui/Rendering/ScrollHost.h"
#include "ui/UITestSupport.h"

namespace quarn {
namespace {

class ByteLensModeTest : public ::testing::Test {
 protected:
  LensContext contextOf(const test::ControllerHarness& document) {
    return LensContext{document.buffer, std::nullopt, document.controller, DetectedEncoding::utf8(), 0, {}};
  }

  // GoogleTest builds a new fixture for each test, so stored choices don't carry over from one to
  // the next.
  test::ThemeSources theme_;
};

TEST_F(ByteLensModeTest, StartsFromTheStoredChoicesAndUnknownOnesReadAsDefaults) {
  struct Case {
    const char* name;
    // An empty value means that the key is not set at all, as opposed to set to something unknown.
    std::optional<nlohmann::json> radix, unit, endianness;
    ByteRadix wantRadix;
    ByteUnit wantUnit;
    ByteEndianness wantEndianness;
  };
  const std::vector<Case> cases = {
      {"nothing stored", {}, {}, {}, ByteRadix::hexadecimal, ByteUnit::byte, ByteEndianness::little},
      {"stored", "octal", 4, "big", ByteRadix::octal, ByteUnit::dword, ByteEndianness::big},
      {"unknown", "hex", 3, "BIG", ByteRadix::hexadecimal, ByteUnit::byte, ByteEndianness::little},
  };
  for (const Case& c : cases) {
    // Fresh settings for each case; with shared ones the "octal" of one case would still be there
    // in the next. The values are stored before the lens is made.
    test::ThemeSources sources;
    if (c.radix) sources.defaults->set(AppSettings::kByteRadixKey, *c.radix);
    if (c.unit) sources.defaults->set(AppSettings::kByteUnitKey, *c.unit);
    if (c.endianness) sources.defaults->set(AppSettings::kByteEndiannessKey, *c.endianness);
    ByteLensMode lens(sources.settings);
    EXPECT_EQ(lens.radix(), c.wantRadix) << c.name;
    EXPECT_EQ(lens.unit(), c.wantUnit) << c.name;
    EXPECT_EQ(lens.endianness(), c.wantEndianness) << c.name;
    EXPECT_EQ(lens.byteView()->radix(), c.wantRadix) << c.name;
    // The popup lists the radixes in the order of the enum, so the enum's value doubles as the
    // index.
    EXPECT_EQ(lens.radixPopup()->currentIndex(), int(c.wantRadix)) << c.name;
    EXPECT_TRUE(lens.endianButton(c.wantEndianness)->isChecked()) << c.name;
  }
}

TEST_F(ByteLensModeTest, ChoicesAreStoredButInsertModeStaysInTheView) {
  ByteLensMode lens(theme_.settings);
  ASSERT_EQ(lens.ribbonItems().size(), 5u);
  EXPECT_EQ(lens.radixPopup()->itemText(3), "Bin");
  EXPECT_EQ(lens.unitPopup()->itemText(3), "QWord");
  EXPECT_EQ(lens.unitPopup()->toolTip(), "Group the bytes as 1, 2, 4 or 8 bytes per value");

  // Emits the signal a user's pick would send; it does not itself change the popup's current
  // index. Index 3 is "QWord" and is stored as its size, 8, not as 3; radix index 1 is stored as
  // the name "decimal".
  lens.unitPopup()->activated(3);
  lens.radixPopup()->activated(1);
  lens.endianButton(ByteEndianness::big)->click();
  EXPECT_EQ(theme_.defaults->value(AppSettings::kByteUnitKey), 8);
  EXPECT_EQ(theme_.defaults->value(AppSettings::kByteRadixKey), "decimal");
  EXPECT_EQ(theme_.defaults->value(AppSettings::kByteEndiannessKey), "big");
  EXPECT_FALSE(lens.endianButton(ByteEndianness::little)->isChecked());
  EXPECT_EQ(lens.byteView()->unit(), ByteUnit::qword);
  EXPECT_EQ(lens.byteView()->endianness(), ByteEndianness::big);

  lens.insertCheckbox()->click();
  EXPECT_TRUE(lens.byteView()->insertMode);
  // Started from the view's method this time, to show that the check box follows.
  lens.toggleInsertMode();
  EXPECT_FALSE(lens.insertCheckbox()->isChecked());
  // Nothing was written under this key, so insert mode does not carry over to another lens.
  EXPECT_EQ(theme_.defaults->value("settings.byteInsertMode"), std::nullopt);

  // A new window starts from what this one stored.
  ByteLensMode next(theme_.settings);
  EXPECT_EQ(next.unit(), ByteUnit::qword);
  EXPECT_EQ(next.radixPopup()->currentText(), "Dec");
}

TEST_F(ByteLensModeTest, GoesToOffsetsAndLinesAndInsertsCommandOutputAtTheCaret) {
  std::string text;
  for (int line = 0; line < 40; ++line) text += "line " + std::to_string(line) + "\n";
  test::ControllerHarness document(text);
  ByteLensMode lens(theme_.settings);
  lens.view()->resize(700, 400);
  lens.activate(contextOf(document));
  EXPECT_EQ(lens.goToPrompt(), LensGoToPrompt::offset);
  EXPECT_TRUE(lens.supportsByteAddressing());

  const std::vector<std::pair<LensGoTo, int64_t>> moves = {
      {LensGoTo::offset(100), 100},
      {LensGoTo::line(0), 0},
      {LensGoTo::line(12), document.buffer->byteOffset(12)},
      {LensGoTo::row(3), document.buffer->byteOffset(3)},
  };
  for (const auto& [target, offset] : moves) {
    EXPECT_TRUE(lens.goTo(target, *document.buffer));
    EXPECT_EQ(lens.caretByteOffset(), offset);
  }

  lens.goTo(LensGoTo::offset(100), *document.buffer);
  uint8_t before = *document.buffer->byte(100);
  lens.insertText("out\n", *document.controller);
  EXPECT_EQ(document.text(), text.substr(0, 100) + "out\n" + text.substr(100));
  EXPECT_EQ(*document.buffer->byte(104), before);
  EXPECT_EQ(document.undoManager().undoActionName(), "Insert Command Output");
  document.undoManager().undo();
  EXPECT_EQ(document.text(), text);
}

// The place a lens hands on is the byte it was brought to, which need not start a row: it stays so
// while that byte's row is the top row, across a window resized; scrolled away, the place is the
// top row's first byte.
TEST_F(ByteLensModeTest, HandsBackTheByteItWasBroughtToWhileItsRowIsOnTop) {
  std::string text;
  for (int line = 0; line < 400; ++line) text += "line " + std::to_string(line) + "\n";
  test::ControllerHarness document(text);
  ByteLensMode lens(theme_.settings);
  lens.view()->resize(700, 400);
  // Qt holds back resize events for a hidden widget, so it has to be shown for the later resize to
  // take effect.
  lens.view()->show();
  lens.activate(contextOf(document));
  ByteView& view = *lens.byteView();
  // First byte of the top row, worked out anew on each call since both scrolling and resizing
  // change it.
  const auto topRowStart = [&] { return int64_t(view.scroll().model.topPosition) * view.bytesPerRow(); };

  // text.size() is one past the last byte, a valid place as well.
  for (const int64_t place : {int64_t(1001), int64_t(2003), int64_t(0), int64_t(text.size())}) {
    EXPECT_TRUE(lens.showReadingOffset(place, *document.buffer));
    EXPECT_EQ(lens.readingOffset(), place) << place;
  }
  lens.goTo(LensGoTo::offset(1501), *document.buffer);
  EXPECT_EQ(lens.readingOffset(), 1501);
  // If 1501 happened to start a row, the kept place and the row's first byte would be the same and
  // the checks below could not tell them apart.
  ASSERT_NE(topRowStart(), 1501);
  // Rows cut anew for another width keep the caret's row, the place's, on top.
  const int64_t wide = view.bytesPerRow();
  view.resize(300, 400);
  QApplication::processEvents();
  // Guards against a resize that leaves the rows as they were, which would prove nothing.
  ASSERT_NE(view.bytesPerRow(), wide);
  EXPECT_EQ(lens.readingOffset(), 1501);

  // Three rows further down, the row of 1501 is no longer on top, so the place falls back to the
  // top row's start.
  view.scroll().model.setTopPosition(view.scroll().model.topPosition + 3);
  EXPECT_EQ(lens.readingOffset(), topRowStart());
}

}  // namespace
}  // namespace quarn
