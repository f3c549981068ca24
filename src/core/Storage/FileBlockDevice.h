#pragma once
// A block device over a descriptor of a device node or a disk-image file, read and written with
// positioned calls in whole blocks. The length of a device node (which reports size 0) comes from
// the kernel's BLKGETSIZE64, or from seeking to its end. The device remembers what it opened, so a
// save can tell that the path still names the same device or the same, unchanged image.
#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "Persistence/FileIdentity.h"
#include "Storage/BlockDevice.h"

namespace quarn {

class FileBlockDevice final : public BlockDevice {
 public:
  // Opens the path read-only or read-write; without a byte count the device is measured. Anything
  // but a block device or a regular file (a FIFO, a folder, a socket) is refused before it is
  // opened. Throws BlockDeviceError.
  FileBlockDevice(const std::filesystem::path& url, int64_t blockSize, bool readOnly,
                  std::optional<int64_t> byteCount = std::nullopt);
  ~FileBlockDevice() override;
  FileBlockDevice(const FileBlockDevice&) = delete;
  FileBlockDevice& operator=(const FileBlockDevice&) = delete;

  int64_t byteCount() const override { return byteCount_; }
  int64_t blockSize() const override { return blockSize_; }
  Bytes readRaw(int64_t at, int64_t count) override;
  Bytes readRawChecked(int64_t at, int64_t count) override;
  // A write of this device is its own change: an image's new size and time become the baseline.
  void writeRaw(std::span<const uint8_t> bytes, int64_t at) override;
  void sync() override;
  // The path must still name the opened device (device, inode and device number) or image (device
  // and inode, and the size and modification time it had when opened or last written here).
  void checkUnchanged() override;

 private:
  const std::filesystem::path url_;
  int64_t blockSize_;
  int64_t byteCount_ = 0;
  int fd_ = -1;
  bool ownsFD_ = true;
  mode_t type_ = 0;                              // S_IFBLK or S_IFREG
  dev_t deviceNumber_ = 0;                       // st_rdev of a device node
  std::optional<uint64_t> measuredDeviceBytes_;  // BLKGETSIZE64 at open, for a device node
  FileIdentity baseline_;
};

}  // namespace quarn
