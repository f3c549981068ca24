#pragma once
// The arithmetic of the dock's regions around the editor: how large a region opens, how far the
// user may drag a divider, and the region sizes the user chose. The editor is what the user came
// for, so every answer keeps the centre at least 200 wide and 120 high where it can. Sizes are in
// device-independent pixels; a divider's position is measured from the left or the top, as the
// width of everything before it.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "UI/Docking/DockModel.h"

namespace quarn {

class DefaultsStore;

// The region sizes the user dragged to, under "dock.size.left", "dock.size.right" and
// "dock.size.bottom". A stored size counts only from 50 up; otherwise 280, 380 and 120.
struct DockRegionSizes {
  static constexpr double kSmallestStored = 50;

  static std::string key(DockSide side);
  static double defaultSize(DockSide side);
  double size(DockSide side) const;
  void store(DockSide side, double size) const;

  std::shared_ptr<DefaultsStore> defaults;
};

namespace DockLayoutGeometry {

inline constexpr int kCentreMinimumWidth = 200;
inline constexpr int kCentreMinimumHeight = 120;
// What a side region keeps while the user drags its divider.
inline constexpr int kSideRegionMinimum = 120;
// What the bottom region keeps while the user drags, unless its panel needs more.
inline constexpr int kBottomRegionMinimum = 80;
// A split must be this much larger than its divider before a region is placed in it.
inline constexpr int kPlacementFloor = 100;
// No region is placed smaller.
inline constexpr int kSmallestRegion = 50;

// The largest size the left or right region may take in a split `total` wide: the centre column
// keeps 200. `opposite` is the other side region's width while it shows.
int freeExtent(int total, int divider, std::optional<int> opposite);

// The size a side region asked to be `size` gets; nothing when the split is narrower than the
// divider plus 100 (the caller tries once more later).
std::optional<int> sideRegionSize(int width, int divider, std::optional<int> opposite, int size);
// The same for the bottom region in a column `height` high; it is never smaller than what its
// shown panel needs, as far as the centre's 120 allow.
std::optional<int> bottomRegionSize(int height, int divider, int size, int minimumBottomHeight);

// What the bottom region must hold: its shown panel's need (negative counts as 0) and, while
// several panels share it, the switcher's header.
int minimumBottomHeight(int selectedPanelMinimum, std::size_t panelCount, int headerHeight);

// Where a dragged divider may go, given the proposed position. Where two limits cannot both hold,
// the centre's wins.
struct EditorSplit {
  int width = 0;
  int divider = 0;
  // The regions' widths while they show.
  std::optional<int> leftWidth;
  std::optional<int> rightWidth;
};
int limitLeftDivider(const EditorSplit& split, int proposed);
int limitRightDivider(const EditorSplit& split, int proposed);
int limitBottomDivider(int height, int divider, int minimumBottomHeight, int proposed);

}  // namespace DockLayoutGeometry

}  // namespace quarn
