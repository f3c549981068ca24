#include "Persistence/BlockDeviceSaver.h"

#include <gtest/gtest.h>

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
  ASSERT_EQ(runShell("truncate -s 4096 '" + (dir / "disk.img").string() + "'"), 0);
  RecordingBlockDevice device(std::make_shared<FileBlockDevice>(dir / "disk.img", 512, false));

  const std::vector<SaveSegment> plan = {SaveSegment::original({0, 1000}), SaveSegment::added(toBytes("X")),
                                         SaveSegment::original({1001, 3000}), SaveSegment::added(toBytes("YZ")),
                                         SaveSegment::original({3002, 4096})};
  EXPECT_TRUE(BlockDeviceSaver::save(plan, device));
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
  const std::vector<std::vector<SaveSegment>> plans = {
      {SaveSegment::original({0, 100}), SaveSegment::added(toBytes("ins")), SaveSegment::original({100, 2048})},
      {SaveSegment::original({0, 100}), SaveSegment::original({101, 2048})},
      {SaveSegment::original({0, 2048}), SaveSegment::added(toBytes("grow"))},
      {},
  };
  for (const auto& plan : plans) EXPECT_FALSE(BlockDeviceSaver::save(plan, device));
  EXPECT_TRUE(device.requests.empty());
  EXPECT_EQ(readFile(dir / "disk.img"), std::string(2048, 'd'));
}

TEST(BlockDeviceSaverTest, DeviceErrorsPassThrough) {
  TempDir dir;
  writeFile(dir / "disk.img", std::string(2048, 'd'));
  const std::vector<SaveSegment> plan = {SaveSegment::added(toBytes("ab")), SaveSegment::original({2, 2048})};

  FileBlockDevice readOnly(dir / "disk.img", 512, true);
  EXPECT_EQ(errorText([&] { BlockDeviceSaver::save(plan, readOnly); }), "block write failed (Bad file descriptor)");

  FileBlockDevice device(dir / "disk.img", 512, false);
  sys::ScopedFaultHook hook([](sys::Call call) { return call == sys::Call::fsync ? EIO : 0; });
  EXPECT_EQ(errorText([&] { BlockDeviceSaver::save(plan, device); }), "fsync failed (Input/output error)");
}
