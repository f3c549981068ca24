/*
 * Works out how large docked regions may be and where their dividers may stand, so that the centre
 * keeps its minimum. DockRegionSizes remembers a wanted size per side; the geometry functions hold
 * no state and fit such sizes or proposed positions into the space given. Where limits conflict,
 * the clamp applied last wins, so the order of min and max matters.
 */
#include "UI/Docking/DockLayoutGeometry.h"

#include <algorithm>

#include "platform/DefaultsStore.h"

namespace quarn {

std::string DockRegionSizes::key(DockSide side) { return "dock.size." + std::string(persistedWord(side)); }

double DockRegionSizes::defaultSize(DockSide side) {
  switch (side) {
    case DockSide::left: return 280;
    case DockSide::right: return 380;
    case DockSide::bottom: return 120;
  }
  return 280;
}

// Falls back to the side's default when there is no store, no entry or an entry below
// kSmallestStored. The test sits here because store writes any size unchecked.
double DockRegionSizes::size(DockSide side) const {
  std::optional<double> stored = defaults ? defaults->number(key(side)) : std::nullopt;
  return stored && *stored >= kSmallestStored ? *stored : defaultSize(side);
}

void DockRegionSizes::store(DockSide side, double size) const {
  if (defaults) defaults->set(key(side), size);
}

namespace DockLayoutGeometry {

// A shown opposite region costs its own divider too: with a total of 1000, dividers of 1 and an
// opposite of 300, 698 remain before the centre's minimum is taken off.
int freeExtent(int total, int divider, std::optional<int> opposite) {
  const int taken = opposite ? divider + *opposite : 0;
  return std::max(total - taken - divider - kCentreMinimumWidth, kSmallestRegion);
}

// No value means the width is too small to place the region at all, which differs from a region
// squeezed to kSmallestRegion.
std::optional<int> sideRegionSize(int width, int divider, std::optional<int> opposite, int size) {
  if (width < divider + kPlacementFloor) return std::nullopt;
  return std::max(std::min(freeExtent(width, divider, opposite), size), kSmallestRegion);
}

std::optional<int> bottomRegionSize(int height, int divider, int size, int minimumBottomHeight) {
  if (height < divider + kPlacementFloor) return std::nullopt;
  const int room = std::max(height - divider - kCentreMinimumHeight, kSmallestRegion);
  // The panel's minimum raises the wanted size, but the room beside the centre still caps it.
  return std::max(std::min(room, std::max(size, minimumBottomHeight)), kSmallestRegion);
}

int minimumBottomHeight(int selectedPanelMinimum, std::size_t panelCount, int headerHeight) {
  // The header's height counts only from two panels up.
  return std::max(selectedPanelMinimum, 0) + (panelCount >= 2 ? headerHeight : 0);
}

int limitLeftDivider(const EditorSplit& split, int proposed) {
  int position = split.leftWidth ? std::max(proposed, kSideRegionMinimum) : proposed;
  // The centre keeps its 200 beside a shown right region too.
  const int right = split.rightWidth ? *split.rightWidth + split.divider : 0;
  // Comes after the region's own minimum and so overrides it in a narrow window. A width of 0 or
  // less skips this limit.
  if (split.width > 0) position = std::min(position, split.width - right - kCentreMinimumWidth);
  return position;
}

int limitRightDivider(const EditorSplit& split, int proposed) {
  int position = proposed;
  if (split.width > 0 && split.rightWidth)
    position = std::min(position, split.width - kSideRegionMinimum - split.divider);
  // Applied last, so the centre's minimum wins over the right region's.
  return std::max(position, split.leftWidth.value_or(0) + kCentreMinimumWidth);
}

int limitBottomDivider(int height, int divider, int minimumBottomHeight, int proposed) {
  // A column this low or lower has no room to keep a bottom minimum as well as the centre's.
  constexpr int kLowColumn = 200;
  int position = proposed;
  if (height > kLowColumn) {
    // The bottom's minimum is itself capped by what the centre leaves, and never goes below 0.
    const int bottom = std::min(std::max(height - kCentreMinimumHeight - divider, 0),
                                std::max(kBottomRegionMinimum, minimumBottomHeight));
    position = std::min(position, height - bottom - divider);
  }
  return std::max(position, kCentreMinimumHeight);
}

}  // namespace DockLayoutGeometry

}  // namespace quarn
