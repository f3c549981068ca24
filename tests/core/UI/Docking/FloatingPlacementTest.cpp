/*
 * Checks where a floating window opens, given the wanted frame, the screen and the frames already
 * open. The wanted size is settled first, from the screen and the optional minimum; the frame is
 * then moved onto the screen and shifted past windows that occupy its spot. Frames are given as x,
 * y, width and height.
 */
#include "UI/Docking/FloatingPlacement.h"

#include <gtest/gtest.h>

#include <utility>

using namespace quarn;

TEST(FloatingPlacementTest, AWindowOpensAStepPastEveryFloatingWindowAtItsSpotAndOnTheScreen) {
  const WindowFrame screen{0, 20, 1280, 780};
  struct Case {
    const char* name;
    WindowFrame wanted;
    std::vector<WindowFrame> open;
    WindowFrame placed;
  };
  // A step is 28 in both directions. A spot counts as taken when an open window has nearly the
  // same top left corner or the same centre: 300, 300, 500 x 300 is centred on 550, 450 just like
  // the wanted frame. When a step would leave the screen, as 290 + 28 + 500 = 818 does past the
  // lower edge at 800, the search restarts at the top left.
  const Case cases[] = {
      {"a free spot", {400, 200, 300, 500}, {}, {400, 200, 300, 500}},
      {"another window elsewhere", {400, 200, 300, 500}, {{700, 200, 300, 500}}, {400, 200, 300, 500}},
      {"the spot taken", {400, 200, 300, 500}, {{400, 200, 400, 640}}, {428, 228, 300, 500}},
      {"taken by a window moved a little", {400, 200, 300, 500}, {{410, 190, 300, 500}}, {428, 228, 300, 500}},
      {"a window of another size centred on the spot", {400, 200, 300, 500}, {{300, 300, 500, 300}}, {428, 228, 300, 500}},
      {"a cascade of two", {400, 200, 300, 500}, {{428, 228, 300, 500}, {400, 200, 300, 500}}, {456, 256, 300, 500}},
      {"a window a step away leaves the spot free", {400, 200, 300, 500}, {{428, 228, 300, 500}}, {400, 200, 300, 500}},
      {"partly off the screen", {-120, 700, 300, 500}, {}, {0, 300, 300, 500}},
      {"larger than the screen", {-50, -50, 2000, 900}, {}, {0, 20, 1280, 780}},
      {"no room for a step: again from the top left", {960, 290, 300, 500}, {{980, 300, 300, 500}}, {0, 20, 300, 500}},
      {"the top left taken too", {960, 290, 300, 500}, {{980, 300, 300, 500}, {0, 20, 300, 500}}, {28, 48, 300, 500}},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatingPlacement::place(c.wanted, screen, c.open), c.placed) << c.name;
}

// A window never shows smaller than its minimum: the frame is placed at the size it will take, and
// one larger than the screen shrinks to it, no further than the minimum.
TEST(FloatingPlacementTest, AFrameIsPlacedAtTheSizeItsMinimumGrowsItTo) {
  const WindowFrame screen{0, 0, 800, 600};
  struct Case {
    const char* name;
    WindowFrame wanted;
    std::vector<WindowFrame> open;
    std::pair<int, int> minimum;
    WindowFrame placed;
  };
  // The minimum applies before the position is corrected. 10 x 10 grows to 260 x 244, so the
  // corner moves to 800 - 260 = 540 and 600 - 244 = 356. Clamping the small frame first would
  // leave the grown window hanging off the screen.
  const Case cases[] = {
      {"kept 10 x 10 at the corner", {790, 590, 10, 10}, {}, {260, 244}, {540, 356, 260, 244}},
      {"the panel's own size, taller than the screen", {250, -22, 300, 644}, {}, {260, 244}, {250, 0, 300, 600}},
      {"a step past a window there", {100, 100, 10, 10}, {{100, 100, 260, 244}}, {260, 244}, {128, 128, 260, 244}},
      {"a minimum taller than the screen: the top on it", {400, 300, 10, 10}, {}, {260, 700}, {400, 0, 260, 700}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FloatingPlacement::place(c.wanted, screen, c.open, c.minimum.first, c.minimum.second), c.placed)
        << c.name;
}

TEST(FloatingPlacementTest, AScreenTooSmallToHoldTheWindowsApartStillGivesASpotOnIt) {
  const WindowFrame screen{0, 0, 320, 240};
  std::vector<WindowFrame> open;
  // A 300 x 200 window can move only 20 sideways here, less than one step, and the top left is
  // taken as well. The search still has to end, and only the bounds of its result are fixed.
  for (int at = 0; at < 100; at += 4) open.push_back({at, at, 300, 200});
  const WindowFrame placed = FloatingPlacement::place({10, 10, 300, 200}, screen, open);
  EXPECT_GE(placed.x, 0);
  EXPECT_GE(placed.y, 0);
  EXPECT_LE(placed.x + placed.width, 320);
  EXPECT_LE(placed.y + placed.height, 240);
}
