/*
 * Reduces a save plan to the regions that differ and patches only those into the device, with one
 * sync after the last write.
 */
#include "Persistence/BlockDeviceSaver.h"

#include "Persistence/InPlaceSaver.h"

namespace quarn::BlockDeviceSaver {

bool save(const std::vector<SaveSegment>& plan, BlockDevice& device) {
  std::optional<std::vector<ChangedRegion>> regions = InPlaceSaver::changedRegions(plan, device.byteCount());
  if (!regions) return false;
  // Has to precede the loop, since a refusal after the first write would leave the device partly
  // changed.
  device.checkUnchanged();
  for (const ChangedRegion& region : *regions) device.alignedWrite(region.bytes, region.offset);
  device.sync();
  return true;
}

}  // namespace quarn::BlockDeviceSaver
