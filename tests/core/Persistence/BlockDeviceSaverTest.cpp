/*
 * Runs BlockDeviceSaver::save against small image files in temporary folders and checks which
 * block requests result, what the image then holds and which error comes back. A save plan lists
 * the segments that make up the new content: ranges of the original, end exclusive, and added
 * bytes. Save returns true once the plan is written and false when it is not a same-length
 * overwrite; it throws when the device fails or the image is no longer the one opened.
 * RecordingBlockDevice wraps a FileBlockDevice and keeps the requests, which shows whether
 * anything was written.
 */
#include "Persistence/BlockDeviceSaver.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "Storage/FileBlockDevice.h"
#include "platform/SystemCalls.h"
#include "support/TestBlockDevice.h"
#include "support/TestFiles.h"
#include "support/TestSavePlanSource.h"

using namespace quarn;
using namespace quarn::test;
using Request = RecordingBlockDevice::Request;

TEST(BlockDeviceSaverTest, RewritesOnlyTheBlocksCoveringTheChanges) {
  TempDir dir;
  // The new file reads as 4096 zero bytes, eight blocks of 512, so the expected content below
  // starts as zeros.
  ASSERT_EQ(runShell("truncate -s 4096 '" + (dir / "disk.img").string() + "'"), 0);
  RecordingBlockDevice device(std::make_shared<FileBlockDevice>(dir / "disk.img", 512, false));

  // The gaps between the original ranges are the bytes overwritten: 1000 takes "X", 3000 and 3001
  // take "YZ". The lengths 1000 + 1 + 1999 + 2 + 1094 add up to 4096, so no byte moves.
  const std::vector<SaveSegment> plan = {SaveSegment::original({0, 1000}), SaveSegment::added(toBytes("X")),
                                         SaveSegment::original({1001, 3000}), SaveSegment::added(toBytes("YZ")),
                                         SaveSegment::original({3002, 4096})};
  EXPECT_TRUE(BlockDeviceSaver::save(plan, device));
  // Requests are aligned to blocks: 1000 / 512 is 1, giving offset 512, and 3000 / 512 is 5,
  // giving 2560. Bytes 3000 and 3001 both lie below 3072, so one block covers them. The 'c' for a
  // block comes before its 'w', and a single 's' closes the save.
  EXPECT_EQ(device.requests, (std::vector<Request>{{'c', 512, 512},
                                                   {'w', 512, 512},  // 1 byte at 1000
                                                   {'c', 2560, 512},
                                                   {'w', 2560, 512},  // 2 bytes at 3000
                                                   {'s', 0, 0}}));
  Bytes expected(4096, 0);
  expected[1000] = 'X';
  expected[3000] = 'Y';
  expected[3001] = 'Z';
  EXPECT_EQ(toBytes(readFile(dir / "disk.img")), expected);
}

TEST(BlockDeviceSaverTest, DeclinesAnythingButASameLengthOverwrite) {
  TempDir dir;
  writeFile(dir / "disk.img", std::string(2048, 'd'));
  RecordingBlockDevice device(std::make_shared<FileBlockDevice>(dir / "disk.img", 512, false));
  // Against 2048 bytes on disk these plans give 2051, 2047, 2052 and 0 bytes: an insertion, a
  // deletion, an append and no content.
  const std::vector<std::vector<SaveSegment>> plans = {
      {SaveSegment::original({0, 100}), SaveSegment::added(toBytes("ins")), SaveSegment::original({100, 2048})},
      {SaveSegment::original({0, 100}), SaveSegment::original({101, 2048})},
      {SaveSegment::original({0, 2048}), SaveSegment::added(toBytes("grow"))},
      {},
  };
  for (const auto& plan : plans) EXPECT_FALSE(BlockDeviceSaver::save(plan, device));
  // The plan is turned down before the device gets a request, so a false result leaves the image
  // as it was.
  EXPECT_TRUE(device.requests.empty());
  EXPECT_EQ(readFile(dir / "disk.img"), std::string(2048, 'd'));
}

TEST(BlockDeviceSaverTest, DeviceErrorsPassThrough) {
  TempDir dir;
  writeFile(dir / "disk.img", std::string(2048, 'd'));
  const std::vector<SaveSegment> plan = {SaveSegment::added(toBytes("ab")), SaveSegment::original({2, 2048})};

  // This descriptor is open for reading only, so the write fails and the file is unchanged for the
  // second half.
  FileBlockDevice readOnly(dir / "disk.img", 512, true);
  EXPECT_EQ(errorText([&] { BlockDeviceSaver::save(plan, readOnly); }), "block write failed (Bad file descriptor)");

  FileBlockDevice device(dir / "disk.img", 512, false);
  // Returning 0 lets a call through, so the block write succeeds and the error comes from the
  // flush after it.
  sys::ScopedFaultHook hook([](sys::Call call) { return call == sys::Call::fsync ? EIO : 0; });
  EXPECT_EQ(errorText([&] { BlockDeviceSaver::save(plan, device); }), "fsync failed (Input/output error)");
}

// The path must still be the image that was opened: one renamed over it, or the same one rewritten
// or resized by another program, is refused before a byte is written, in the in-place saver's
// words. The image's own saves move the baseline along, so saving twice works.
TEST(BlockDeviceSaverTest, RefusesAnImageThatIsNoLongerTheOneOpened) {
  // 600 + 2 + 1446 = 2048, so the plan itself is acceptable and a refusal must come from the state
  // of the image.
  const std::vector<SaveSegment> plan = {SaveSegment::original({0, 600}), SaveSegment::added(toBytes("ab")),
                                         SaveSegment::original({602, 2048})};
  struct Case {
    const char* name;
    // Runs after the device has been opened, so the device still holds the first image while the
    // path shows the change.
    std::function<void(const std::filesystem::path&)> change;
    std::string content;  // what the path holds afterwards, untouched by the refused save
    std::string message;
  };
  const std::string other(2048, 'o');
  // The first two changes keep the size at 2048, so the size alone cannot reveal them. Growing to
  // 2560 adds one block of zeros and is reported as changed; the other cases, the removed path
  // included, are reported as replaced.
  const Case cases[] = {
      {"renamed over",
       [&](const std::filesystem::path& image) {
         // The rename puts another inode of equal size at the path, while the open descriptor
         // stays on the old file.
         writeFile(image.parent_path() / "other.img", other);
         std::filesystem::rename(image.parent_path() / "other.img", image);
       },
       other, "file replaced on disk since edit; refusing in-place write"},
      {"rewritten in place",
       [&](const std::filesystem::path& image) {
         writeFile(image, other);
         // However coarse the clock, the rewrite leaves another time behind.
         const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
         ::utimensat(AT_FDCWD, image.c_str(), times, 0);
       },
       other, "file replaced on disk since edit; refusing in-place write"},
      {"grown", [&](const std::filesystem::path& image) { std::filesystem::resize_file(image, 2560); },
       std::string(2048, 'd') + std::string(512, '\0'), "file changed on disk since edit; refusing in-place write"},
      {"removed", [&](const std::filesystem::path& image) { std::filesystem::remove(image); }, "",
       "file replaced on disk since edit; refusing in-place write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto image = dir / "disk.img";
    writeFile(image, std::string(2048, 'd'));
    RecordingBlockDevice device(std::make_shared<FileBlockDevice>(image, 512, false));
    c.change(image);
    EXPECT_EQ(errorText([&] { BlockDeviceSaver::save(plan, device); }), c.message);
    EXPECT_TRUE(
        std::none_of(device.requests.begin(), device.requests.end(), [](const Request& r) { return r.kind == 'w'; }));
    // For the removed image this also checks that the refused save did not create the path again.
    EXPECT_EQ(std::filesystem::exists(image) ? readFile(image) : "", c.content);
    // The opened image, wherever it went, was not written either.
    EXPECT_NE(toString(device.alignedRead({600, 602})), "ab");
  }

  TempDir dir;
  writeFile(dir / "disk.img", std::string(2048, 'd'));
  FileBlockDevice device(dir / "disk.img", 512, false);
  EXPECT_TRUE(BlockDeviceSaver::save(plan, device));
  EXPECT_TRUE(BlockDeviceSaver::save({SaveSegment::added(toBytes("z")), SaveSegment::original({1, 2048})}, device));
  // Byte 0 is "z" from the second save, and bytes 598 to 603 read "ddabdd" with the first save's
  // "ab" still at 600.
  EXPECT_EQ(readFile(dir / "disk.img").substr(0, 1) + readFile(dir / "disk.img").substr(598, 6), "zddabdd");
}
