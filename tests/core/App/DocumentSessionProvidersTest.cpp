/*
 * Checks which provider DocumentSession::makeProvider picks for a path, and whether a block device
 * provider can then be written back through BlockDeviceSaver. Each save passes segments that
 * together describe the whole new content, either added bytes or ranges of the original, so the
 * total length stays that of the device. Real files, a fifo and a loop device attached through the
 * shell are used, and the tests that need root or loop support skip themselves without it.
 * Refusals are compared as exact message text.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "App/DocumentSession.h"
#include "Persistence/BlockDeviceSaver.h"
#include "Storage/BlockDeviceProvider.h"
#include "Storage/LocalFileProvider.h"
#include "support/TestFiles.h"
#include "support/TestSavePlanSource.h"

using namespace quarn;
using namespace quarn::test;

TEST(DocumentSessionProvidersTest, DiskImagesGetABlockDeviceAndOtherFilesALocalFile) {
  TempDir dir;
  // The upper-case extension must still count as a disk image. 1536 bytes is exactly three blocks
  // of 512.
  writeFile(dir / "disk.DMG", std::string(1536, 'i'));
  writeFile(dir / "notes.txt", "hello");

  auto image = DocumentSession::makeProvider(dir / "disk.DMG");
  auto* blockProvider = dynamic_cast<BlockDeviceProvider*>(image.get());
  ASSERT_NE(blockProvider, nullptr);
  EXPECT_EQ(image->byteCount(), 1536u);
  EXPECT_EQ(blockProvider->device->blockSize(), 512);
  // Opened read-write: it can be saved in place.
  EXPECT_TRUE(BlockDeviceSaver::save({SaveSegment::added(toBytes("OK")), SaveSegment::original({2, 1536})},
                                     *blockProvider->inPlaceDevice()));
  // "OK" took bytes 0 and 1, and byte 2 is still the original 'i', so the segments were laid out
  // from offset 0.
  EXPECT_EQ(readFile(dir / "disk.DMG").substr(0, 3), "OKi");

  auto text = DocumentSession::makeProvider(dir / "notes.txt");
  EXPECT_NE(dynamic_cast<LocalFileProvider*>(text.get()), nullptr);
  EXPECT_EQ(text->bytes({0, 5}), toBytes("hello"));

  EXPECT_EQ(errorText([&] { DocumentSession::makeProvider(dir / "missing.iso"); }),
            "cannot open missing.iso (No such file or directory)");
  EXPECT_EQ(errorText([&] { DocumentSession::makeProvider(dir / "missing.txt"); }), "cannot stat missing.txt");

  // Neither a device nor an image: refused at once, never waited on.
  ASSERT_EQ(::mkfifo((dir / "pipe.img").c_str(), 0600), 0);
  // A plain blocking open of a fifo for reading waits for a writer, so losing this refusal could
  // show up as a hang.
  EXPECT_EQ(errorText([&] { DocumentSession::makeProvider(dir / "pipe.img"); }),
            "cannot open pipe.img (not a block device or regular file)");
}

TEST(DocumentSessionProvidersTest, AnImageThatCannotBeWrittenOpensReadOnly) {
  if (!runningAsRoot()) GTEST_SKIP() << "needs root to drop privileges";
  TempDir dir;
  // The unprivileged code must be able to pass through the directory to reach the image.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  writeFile(dir / "disk.img", std::string(1024, 'r'));
  // Anyone may read but only the owner may write, so opening for writing fails once root's
  // override of permission bits is gone.
  ASSERT_EQ(::chmod((dir / "disk.img").c_str(), 0644), 0);
  auto result = runWithoutPrivileges([&] {
    auto provider = DocumentSession::makeProvider(dir / "disk.img");
    std::string out = std::to_string(provider->byteCount()) + " " + toString(provider->bytes({0, 2})) + "\n";
    auto* blockProvider = dynamic_cast<BlockDeviceProvider*>(provider.get());
    out += errorText([&] {
      BlockDeviceSaver::save({SaveSegment::added(toBytes("w")), SaveSegment::original({1, 1024})},
                             *blockProvider->inPlaceDevice());
    });
    return out;
  });
  // Opening and reading succeed; only the save fails, because writing to a descriptor opened for
  // reading gives EBADF.
  EXPECT_EQ(result, "1024 rr\nblock write failed (Bad file descriptor)");
  EXPECT_EQ(readFile(dir / "disk.img"), std::string(1024, 'r'));
}

TEST(DocumentSessionProvidersTest, ALoopDeviceIsMeasuredReadAndSavedInPlace) {
  if (!std::filesystem::exists("/dev/loop-control")) GTEST_SKIP() << "no loop devices here";
  TempDir dir;
  const auto image = dir / "backing.bin";  // no image extension: only the device node decides
  ASSERT_EQ(runShell("truncate -s 1M '" + image.string() + "'"), 0);
  // notrunc keeps the 1 MiB length; without it dd would cut the file to 4107 bytes, the seek
  // offset plus the 11 written.
  ASSERT_EQ(runShell("printf 'loop device' | dd of='" + image.string() + "' bs=1 seek=4096 conv=notrunc status=none"),
            0);
  ASSERT_EQ(
      runShell("losetup --find --show '" + image.string() + "' > '" + (dir / "device").string() + "' 2>/dev/null"), 0)
      << "cannot attach a loop device here";
  std::string device = readFile(dir / "device");
  while (!device.empty() && device.back() == '\n') device.pop_back();
  // A failed ASSERT returns from the test at once, so the detach sits in a destructor. Providers
  // are declared later and therefore destroyed first, closing the device before it is detached. An
  // empty name disarms the guard.
  struct Detach {
    std::string device;
    ~Detach() {
      if (!device.empty()) runShell("losetup -d '" + device + "'");
    }
  } detach{device};
  ASSERT_FALSE(device.empty());

  EXPECT_TRUE(BlockDeviceProvider::opensAsBlockDevice(device));
  auto provider = DocumentSession::makeProvider(device);
  auto* blockProvider = dynamic_cast<BlockDeviceProvider*>(provider.get());
  ASSERT_NE(blockProvider, nullptr);
  EXPECT_EQ(provider->byteCount(), 1u << 20);  // the node reports size 0; the kernel knows better
  EXPECT_EQ(provider->bytes({4096, 4107}), toBytes("loop device"));
  EXPECT_TRUE(BlockDeviceSaver::save(
      {SaveSegment::original({0, 4096}), SaveSegment::added(toBytes("LOOP")), SaveSegment::original({4100, 1 << 20})},
      *blockProvider->inPlaceDevice()));

  // Opened through a link, as the stable names of disks are: a link that names another node now,
  // or a device whose size changed, is not written.
  const std::vector<SaveSegment> patch = {SaveSegment::added(toBytes("X")), SaveSegment::original({1, 1 << 20})};
  std::filesystem::create_symlink(device, dir / "disk");
  auto linked = DocumentSession::makeProvider(dir / "disk");
  auto& linkedDevice = *dynamic_cast<BlockDeviceProvider&>(*linked).inPlaceDevice();
  // The open provider still holds the loop device, but its path now leads to /dev/zero, so the
  // save has to compare the two.
  std::filesystem::remove(dir / "disk");
  std::filesystem::create_symlink("/dev/zero", dir / "disk");
  EXPECT_EQ(errorText([&] { BlockDeviceSaver::save(patch, linkedDevice); }),
            "file replaced on disk since edit; refusing in-place write");
  // losetup -c makes the kernel take up the new backing size, so the device is 2 MiB while the
  // provider was opened at 1 MiB.
  ASSERT_EQ(runShell("truncate -s 2M '" + image.string() + "' && losetup -c '" + device + "'"), 0);
  EXPECT_EQ(errorText([&] { BlockDeviceSaver::save(patch, *blockProvider->inPlaceDevice()); }),
            "file changed on disk since edit; refusing in-place write");
  // Both providers go before the detach, since the kernel puts off detaching a loop device that is
  // still open.
  linked.reset();
  provider.reset();
  runShell("losetup -d '" + device + "'");
  detach.device.clear();
  // Byte 0 is still zero, so neither refused patch wrote its "X", while the accepted save did
  // reach the backing file.
  EXPECT_EQ(readFile(image).substr(0, 1) + readFile(image).substr(4096, 11), std::string(1, '\0') + "LOOP device");
}
