/*
 * Checks how a window position kept from an earlier run is read and fitted to the screens present
 * now. saved() reads a frame from the defaults and placedOn() moves and sizes it; either can end
 * in no frame, which leaves the caller to choose a position. The two are tested apart, each
 * against a table.
 */
#include "UI/WindowFrame.h"

#include <gtest/gtest.h>

#include <climits>
#include <utility>

#include "platform/DefaultsStore.h"
#include "support/TestFiles.h"

using namespace quarn;

namespace {

// Gives x, y, width and height in the form 100,80 900x700, so that a frame and the lack of one can
// be compared as plain text.
std::string shown(const std::optional<WindowFrame>& frame) {
  if (!frame) return "none";
  return std::to_string(frame->x) + "," + std::to_string(frame->y) + " " + std::to_string(frame->width) + "x" +
         std::to_string(frame->height);
}

}  // namespace

// A desk of two screens side by side, the second lower and with a panel taking its top 30 rows.
// Without a window manager a window partly off the screen cannot be moved back by the user, and a
// window never shows smaller than its minimum: the frame is placed at the size it will take.
TEST(WindowFrameTest, AKeptFrameIsPlacedWhollyOnTheScreenHoldingItsCentreAndNoLargerThanIt) {
  const std::vector<WindowFrame> desk{{0, 0, 1600, 1000}, {1600, 230, 1280, 770}};
  struct Case {
    const char* what;
    // The centre of this frame picks the screen before any growing. 10 x 10 at 1590,990 has its
    // centre at 1595,995, on the first screen; grown to 260 x 244 it would be centred below both.
    // The grown frame is then moved only as far as needed: 1600 - 260 is 1340 and 1000 - 244 is
    // 756.
    WindowFrame kept;
    // Width, then height. The minimum beats the screen size, and when it does not fit, the top
    // left corner is what stays in view.
    std::pair<int, int> minimum;
    const char* placed;
  } cases[] = {
      {"inside the first screen", {100, 80, 900, 700}, {0, 0}, "100,80 900x700"},
      {"half off its left edge", {-400, 80, 900, 700}, {0, 0}, "0,80 900x700"},
      {"off the top left corner, every menu title out of sight", {-500, -300, 1200, 700}, {0, 0}, "0,0 1200x700"},
      {"off the bottom right, its status bar out of sight", {1000, 500, 900, 700}, {0, 0}, "700,300 900x700"},
      {"as wide as the screen, half off its right edge", {799, 100, 1600, 600}, {0, 0}, "0,100 1600x600"},
      {"on the second screen", {1700, 300, 800, 600}, {0, 0}, "1700,300 800x600"},
      {"kept on a wider desk", {3000, 100, 900, 700}, {0, 0}, "none"},
      {"above every screen", {100, -2000, 900, 700}, {0, 0}, "none"},
      {"mostly on the first, centred on the second", {1100, 300, 1000, 600}, {0, 0}, "1600,300 1000x600"},
      {"top above the second screen's panel", {1700, -50, 400, 600}, {0, 0}, "1700,230 400x600"},
      {"larger than the screen it is centred on", {-49200, -49500, 100000, 100000}, {0, 0}, "0,0 1600x1000"},
      {"taller than the second screen", {1800, -300, 600, 2000}, {0, 0}, "1800,230 600x770"},
      {"at the far ints", {INT_MAX - 100, INT_MAX - 100, 50, 50}, {0, 0}, "none"},
      {"centred on the screen and wider than it", {-200, 100, 2000, 500}, {0, 0}, "0,100 1600x500"},
      {"larger than its minimum", {100, 80, 900, 700}, {205, 115}, "100,80 900x700"},
      {"1 x 1 in the bottom right corner, grown to its minimum", {1550, 950, 1, 1}, {205, 115}, "1395,885 205x115"},
      {"a floating panel's 10 x 10 at the corner", {1590, 990, 10, 10}, {260, 244}, "1340,756 260x244"},
      {"taller than the second screen, shrunk no lower than its minimum",
       {1800, -300, 600, 2000},
       {260, 244},
       "1800,230 600x770"},
      {"a minimum taller than the screen: the top on it", {1700, 500, 300, 100}, {260, 900}, "1700,230 300x900"},
      {"a minimum larger than the screen: the top left corner on it",
       {2500, 800, 10, 10},
       {1400, 900},
       "1600,230 1400x900"},
  };
  // A screen owns its left edge but not its right: a centre at 799 + 800 = 1599 falls on the
  // first, one at 1100 + 500 = 1600 on the second.
  for (const Case& c : cases)
    EXPECT_EQ(shown(c.kept.placedOn(desk, c.minimum.first, c.minimum.second)), c.placed) << c.what;
  // The minimum may be left out.
  EXPECT_EQ(shown(WindowFrame{100, 80, 900, 700}.placedOn({})), "none") << "no screen";
}

// Reading is all or nothing: a single missing, fractional or out-of-range member discards the
// frame. Negative x and y are kept, since a screen can lie left of or above the origin.
TEST(WindowFrameTest, KeptFramesOfOtherShapesAreNoFrames) {
  quarn::test::TempDir dir;
  JSONFileDefaultsStore defaults(dir / "defaults.json");
  struct Case {
    // Cut to 32 bits, 4294970296 would turn into 3000 and -4294967296 into 0, both plausible
    // positions, so the range has to be checked before narrowing.
    nlohmann::json value;
    const char* read;
  } cases[] = {
      {{{"x", 10}, {"y", 20}, {"width", 300}, {"height", 200}}, "10,20 300x200"},
      {{{"x", -10}, {"y", -20}, {"width", 300}, {"height", 200}}, "-10,-20 300x200"},
      {{{"x", 10}, {"y", 20}, {"width", 0}, {"height", 200}}, "none"},
      {{{"x", 10}, {"y", 20}, {"width", 300.5}, {"height", 200}}, "none"},
      {{{"x", 10}, {"width", 300}, {"height", 200}}, "none"},
      // Past an int: read as nothing, never wrapped onto a screen.
      {{{"x", 4294970296LL}, {"y", 20}, {"width", 300}, {"height", 200}}, "none"},
      {{{"x", 10}, {"y", 20}, {"width", 18446744073709551615ULL}, {"height", 200}}, "none"},
      {{{"x", 10}, {"y", -4294967296LL}, {"width", 300}, {"height", 200}}, "none"},
      {nlohmann::json::array({10, 20, 300, 200}), "none"},
  };
  for (const Case& c : cases) {
    defaults.set("MainWindow", c.value);
    EXPECT_EQ(shown(WindowFrame::saved(defaults, "MainWindow")), c.read) << c.value.dump();
  }
}
