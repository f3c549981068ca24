/*
 * Checks that a provider over a block device serves arbitrary byte ranges through block-aligned
 * reads, and that disk images are told by their extension.
 */
#include "Storage/BlockDeviceProvider.h"

#include <gtest/gtest.h>

#include "Storage/FileBlockDevice.h"
#include "support/TestBlockDevice.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

TEST(BlockDeviceProviderTest, ReadsClampedRangesThroughAlignedReads) {
  TempDir dir;
  Bytes content(1000);
  for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i);
  writeFile(dir / "disk.img", content);
  auto device = std::make_shared<RecordingBlockDevice>(std::make_shared<FileBlockDevice>(dir / "disk.img", 512, true));
  BlockDeviceProvider provider(device);
  EXPECT_EQ(provider.byteCount(), 1000u);
  EXPECT_EQ(provider.storageDescription(), "Block device");
  EXPECT_EQ(provider.inPlaceDevice(), device);
  // The end is clamped to 1000 and the start rounded down to 512, so the device is asked for 1000
  // - 512 = 488 bytes.
  EXPECT_EQ(provider.bytes({990, 5000}), Bytes(content.begin() + 990, content.end()));
  EXPECT_TRUE(provider.bytes({1000, 5000}).empty());
  EXPECT_TRUE(provider.bytes({7, 7}).empty());
  // A single request also proves that the two empty ranges never reached the device.
  EXPECT_EQ(device->requests, (std::vector<RecordingBlockDevice::Request>{{'r', 512, 488}}));
}

TEST(BlockDeviceProviderTest, DiskImagesAreRecognisedByExtensionInAnyCase) {
  // Only the last extension counts, and ".img" is a name without one.
  const std::pair<const char*, bool> cases[] = {
      {"disk.img", true}, {"Install.DMG", true}, {"cd.Iso", true},     {"disk.img.gz", false},
      {"img", false},     {".img", false},       {"notes.txt", false}, {"image", false},
  };
  for (auto [name, expected] : cases) EXPECT_EQ(BlockDeviceProvider::opensAsBlockDevice(name), expected) << name;
}
