#pragma once
// A block device presented as a document's content. Such documents are never rewritten as a
// whole: they are saved in place through the device, so the provider is in-place-only storage.
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "Storage/BlockDevice.h"

namespace quarn {

class BlockDeviceProvider final : public ContentProvider, public InPlaceOnlyStorage {
 public:
  static const std::set<std::string>& diskImageExtensions();  // {"img", "dmg", "iso"}
  // True for a block device node (symbolic links followed) and for a path whose extension,
  // lower-cased, is a disk-image extension.
  static bool opensAsBlockDevice(const std::filesystem::path& url);

  explicit BlockDeviceProvider(std::shared_ptr<BlockDevice> device) : device(std::move(device)) {}

  uint64_t byteCount() const override;
  Bytes bytes(UByteRange in) override;
  std::string storageDescription() override { return "Block device"; }
  std::shared_ptr<BlockDevice> inPlaceDevice() override { return device; }

  const std::shared_ptr<BlockDevice> device;
};

}  // namespace quarn
