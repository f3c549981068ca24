#pragma once
// Storage read and written in whole blocks: disk devices and disk-image files. Unaligned reads and
// writes are served by reading the covering blocks (and, for a write, patching them and writing
// them back whole), so the device only ever sees block-aligned requests and never changes length.
#include <cstdint>
#include <memory>
#include <string>

#include "Model/ByteRange.h"
#include "Model/ContentProvider.h"
#include "platform/QuarnError.h"

namespace quarn {

class BlockDeviceError : public QuarnError {
 public:
  explicit BlockDeviceError(const std::string& message) : QuarnError(message), message(message) {}
  std::string message;
};

class BlockDevice {
 public:
  virtual ~BlockDevice() = default;
  virtual int64_t byteCount() const = 0;
  virtual int64_t blockSize() const = 0;
  // Never throws: empty on any failure.
  virtual Bytes readRaw(int64_t at, int64_t count) = 0;
  // Throws BlockDeviceError.
  virtual Bytes readRawChecked(int64_t at, int64_t count) = 0;
  virtual void writeRaw(std::span<const uint8_t> bytes, int64_t at) = 0;
  virtual void sync() = 0;
  // Before a save writes anything: refuses a device whose path no longer names what was opened, or
  // an image changed by someone else since it was opened or last written here. Throws
  // BlockDeviceError. A device without a path has nothing to check.
  virtual void checkUnchanged() {}

  // The bytes of the range, clamped to the device; empty on failure.
  Bytes alignedRead(ByteRange range);
  // Read-modify-write of the blocks covering [at, at + bytes.size()). The device is not written
  // unless the covering read came back whole. sync() is left to the caller. Throws
  // BlockDeviceError or the device's write error.
  void alignedWrite(std::span<const uint8_t> bytes, int64_t at);

 private:
  // The end rounded up to a block boundary, but never beyond byteCount.
  int64_t coveringBlockEnd(int64_t end) const;
};

// A provider whose document can only be saved by patching its storage in place (block devices and
// disk images); the save takes the block-device saver through the device handed out here.
class InPlaceOnlyStorage {
 public:
  virtual ~InPlaceOnlyStorage() = default;
  virtual std::shared_ptr<BlockDevice> inPlaceDevice() = 0;
};

}  // namespace quarn
