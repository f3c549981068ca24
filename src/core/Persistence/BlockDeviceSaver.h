#pragma once
// Saves a block device or disk image, which cannot be replaced by rename: only the blocks covering
// the changed bytes are rewritten (read, patched, written back whole), then the device is synced.
#include <vector>

#include "Model/SaveSegment.h"
#include "Storage/BlockDevice.h"

namespace quarn::BlockDeviceSaver {

// Returns false, writing nothing, when the plan is not a same-length overwrite of the device's
// bytes. A device whose path no longer names what was opened, or an image changed since, is
// refused before anything is written. Throws the device's error; regions written before a failure
// stay written.
bool save(const std::vector<SaveSegment>& plan, BlockDevice& device);

}  // namespace quarn::BlockDeviceSaver
