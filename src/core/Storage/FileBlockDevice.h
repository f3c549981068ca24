#pragma once
// A block device over a descriptor of a device node or a disk-image file, read and written with
// positioned calls in whole blocks. The length of a device node (which reports size 0) comes from
// the kernel's BLKGETSIZE64, or from seeking to its end.
#include <filesystem>
#include <optional>

#include "Storage/BlockDevice.h"

namespace quarn {

class FileBlockDevice final : public BlockDevice {
 public:
  // Opens the path read-only or read-write; without a byte count the device is measured.
  // Throws BlockDeviceError.
  FileBlockDevice(const std::filesystem::path& url, int64_t blockSize, bool readOnly,
                  std::optional<int64_t> byteCount = std::nullopt);
  ~FileBlockDevice() override;
  FileBlockDevice(const FileBlockDevice&) = delete;
  FileBlockDevice& operator=(const FileBlockDevice&) = delete;

  int64_t byteCount() const override { return byteCount_; }
  int64_t blockSize() const override { return blockSize_; }
  Bytes readRaw(int64_t at, int64_t count) override;
  Bytes readRawChecked(int64_t at, int64_t count) override;
  void writeRaw(std::span<const uint8_t> bytes, int64_t at) override;
  void sync() override;

 private:
  int64_t blockSize_;
  int64_t byteCount_ = 0;
  int fd_ = -1;
  bool ownsFD_ = true;
};

}  // namespace quarn
