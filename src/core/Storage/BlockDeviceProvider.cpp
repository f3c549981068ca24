/*
 * Decides which paths open as block devices and serves a device's bytes to the document,
 * converting between the document's unsigned offsets and the device's signed ones.
 */
#include "Storage/BlockDeviceProvider.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace quarn {

const std::set<std::string>& BlockDeviceProvider::diskImageExtensions() {
  static const std::set<std::string> extensions = {"img", "dmg", "iso"};
  return extensions;
}

bool BlockDeviceProvider::opensAsBlockDevice(const std::filesystem::path& url) {
  struct stat status {};
  if (::stat(url.c_str(), &status) == 0 && S_ISBLK(status.st_mode)) return true;
  std::string extension = url.extension().string();
  // extension() keeps its dot, so a size below 2 means there is no extension or just a dot.
  if (extension.size() < 2) return false;
  extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return diskImageExtensions().count(extension) > 0;
}

uint64_t BlockDeviceProvider::byteCount() const { return uint64_t(std::max<int64_t>(device->byteCount(), 0)); }

Bytes BlockDeviceProvider::bytes(UByteRange in) {
  const uint64_t size = byteCount();
  // Clamping to the size first keeps both offsets within int64_t for the casts below.
  uint64_t lower = std::min(in.lower, size);
  uint64_t upper = std::min(in.upper, size);
  if (lower >= upper) return {};
  return device->alignedRead({int64_t(lower), int64_t(upper)});
}

}  // namespace quarn
