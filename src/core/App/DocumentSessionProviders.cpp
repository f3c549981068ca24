// How a local path becomes a document's content provider.
#include "App/DocumentSession.h"
#include "Storage/BlockDeviceProvider.h"
#include "Storage/FileBlockDevice.h"
#include "Storage/LocalFileProvider.h"

namespace quarn {

std::shared_ptr<ContentProvider> DocumentSession::makeProvider(const std::filesystem::path& url) {
  if (BlockDeviceProvider::opensAsBlockDevice(url)) {
    constexpr int64_t blockSize = 512;
    std::shared_ptr<FileBlockDevice> device;
    try {
      device = std::make_shared<FileBlockDevice>(url, blockSize, false);
    } catch (const BlockDeviceError&) {
      // Read-only media, or no write permission: the document opens read-only.
      device = std::make_shared<FileBlockDevice>(url, blockSize, true);
    }
    return std::make_shared<BlockDeviceProvider>(device);
  }
  return std::make_shared<LocalFileProvider>(url);
}

}  // namespace quarn
