/*
 * Checks the arithmetic that sizes the docked regions around the editor's centre. Stored sizes are
 * read first, then fitted to the window when a region opens, and finally limited again while a
 * divider is dragged. Apart from the stored sizes, which live in a defaults file, the functions
 * depend on their arguments alone.
 */
#include "UI/Docking/DockLayoutGeometry.h"

#include <gtest/gtest.h>

#include "platform/DefaultsStore.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::DockLayoutGeometry;

TEST(DockLayoutGeometryTest, StoredRegionSizesCountFromFiftyUp) {
  test::TempDir dir;
  DockRegionSizes sizes{std::make_shared<JSONFileDefaultsStore>(dir / "defaults.json")};
  EXPECT_EQ(sizes.size(DockSide::left), 280);
  EXPECT_EQ(sizes.size(DockSide::right), 380);
  EXPECT_EQ(sizes.size(DockSide::bottom), 120);
  struct Case {
    nlohmann::json stored;
    double read;
  };
  // Values under 50 and values that are not numbers fall back to the side's default, 280 for the
  // left, instead of being raised to 50.
  const Case cases[] = {{30, 280}, {49.9, 280}, {50, 50}, {312.5, 312.5}, {"300", 280}, {-400, 280}};
  for (const Case& c : cases) {
    sizes.defaults->set("dock.size.left", c.stored);
    EXPECT_EQ(sizes.size(DockSide::left), c.read) << c.stored.dump();
  }
  sizes.store(DockSide::bottom, 233);
  // A second store on the same file sees the value, so it has reached the disk.
  EXPECT_EQ(JSONFileDefaultsStore(dir / "defaults.json").number("dock.size.bottom"), 233);
}

TEST(DockLayoutGeometryTest, ARegionOpensAsLargeAsAskedWhileTheCentreKeepsItsRoom) {
  const int t = 1;
  struct Case {
    const char* name;
    int width;
    std::optional<int> opposite;
    int asked;
    std::optional<int> placed;
  };
  // The centre keeps 200 after the dividers and the opposite region are taken off: 350 - 1 - 200
  // leaves 149. The floor of 50 beats that rule, as 240 leaves only 39. Below 101, the divider
  // plus 100, nothing is placed.
  const Case cases[] = {
      {"room to spare", 1000, std::nullopt, 280, 280},
      {"350 wide, nothing stored", 350, std::nullopt, 280, 350 - t - 200},
      {"the other side shows", 900, 380, 600, 900 - (t + 380) - t - 200},
      {"never under 50", 240, std::nullopt, 280, 50},
      {"asked for less than 50", 1000, std::nullopt, 10, 50},
      {"narrower than the divider plus 100", 100, std::nullopt, 280, std::nullopt},
      {"just wide enough", 101, std::nullopt, 280, 50},
  };
  for (const Case& c : cases) EXPECT_EQ(sideRegionSize(c.width, t, c.opposite, c.asked), c.placed) << c.name;

  struct BottomCase {
    const char* name;
    int height;
    int asked;
    int minimum;
    std::optional<int> placed;
  };
  // The panel's minimum raises the asked height, but the centre's 120 caps it: 300 - 1 - 120 gives
  // 179 although 280 is needed.
  const BottomCase bottoms[] = {
      {"as asked", 700, 120, 0, 120},
      {"the panel needs more", 700, 120, 280 + 34, 314},
      {"the centre keeps 120", 300, 120, 280, 300 - t - 120},
      {"never under 50", 150, 120, 0, 50},
      {"too low to place", 90, 120, 0, std::nullopt},
  };
  for (const BottomCase& c : bottoms)
    EXPECT_EQ(bottomRegionSize(c.height, t, c.asked, c.minimum), c.placed) << c.name;

  EXPECT_EQ(minimumBottomHeight(280, 1, 30), 280);
  // The extra 30 is added once as soon as the second argument exceeds 1, not once per item. A
  // negative first argument counts as 0.
  EXPECT_EQ(minimumBottomHeight(280, 2, 30), 310);
  EXPECT_EQ(minimumBottomHeight(-5, 3, 30), 30);
}

TEST(DockLayoutGeometryTest, DraggedDividersStopWhereTheCentreOrARegionWouldGetTooSmall) {
  const int t = 1;
  // Left divider: the left region keeps 120, the centre 200.
  const EditorSplit leftShown{1000, t, 280, 380};
  EXPECT_EQ(limitLeftDivider(leftShown, 60), 120);
  EXPECT_EQ(limitLeftDivider(leftShown, 400), 400);
  // 1000 - 381 - 200 stops the divider at 419.
  EXPECT_EQ(limitLeftDivider(leftShown, 900), 1000 - (380 + t) - 200);
  EXPECT_EQ(limitLeftDivider({1000, t, 280, std::nullopt}, 900), 800);
  EXPECT_EQ(limitLeftDivider({250, t, 100, std::nullopt}, 180), 50);  // the centre's 200 wins
  // Right divider: at least the left region plus 200, the right region keeps 120.
  EXPECT_EQ(limitRightDivider(leftShown, 300), 480);
  EXPECT_EQ(limitRightDivider(leftShown, 950), 1000 - 120 - t);
  EXPECT_EQ(limitRightDivider({1000, t, std::nullopt, 380}, 100), 200);
  // The right region's limit would be 400 - 120 - 1 = 279, but the centre's limit of 280 + 200
  // takes precedence.
  EXPECT_EQ(limitRightDivider({400, t, 280, 100}, 300), 480);  // the centre's 200 wins
  // Bottom divider: the centre keeps 120 high, the region 80 or its panel's need.
  EXPECT_EQ(limitBottomDivider(600, t, 0, 50), 120);
  EXPECT_EQ(limitBottomDivider(600, t, 0, 560), 600 - 80 - t);
  EXPECT_EQ(limitBottomDivider(600, t, 314, 400), 600 - 314 - t);
  EXPECT_EQ(limitBottomDivider(300, t, 314, 250), 120);  // only the centre's 120 is kept
  EXPECT_EQ(limitBottomDivider(180, t, 0, 170), 170);    // too low for a bottom minimum
}
