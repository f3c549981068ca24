/*
 * Runs a file-backed block device against real files. Aligned access takes any range and works on
 * the covering blocks, reading them before it writes them back, whereas raw access insists on a
 * block-aligned start. A recording wrapper shows which requests reach the device, a plain byte
 * array serves as the model for random access, and a fault hook makes single system calls fail.
 * Throughout, the length measured at opening is a fixed bound: no write may change the size of the
 * file.
 */
#include "Storage/FileBlockDevice.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/SystemCalls.h"
#include "support/TestBlockDevice.h"
#include "support/TestFiles.h"
#include "support/TestSavePlanSource.h"

using namespace quarn;
using namespace quarn::test;
using Request = RecordingBlockDevice::Request;

namespace {

// Different seeds below 256 give different bytes at the same position, so a write with a new seed
// can't pass for the old content.
Bytes pattern(size_t size, int seed = 0) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t((i * 37 + size_t(seed) * 11 + i / 251) & 0xFF);
  return bytes;
}

std::filesystem::path makeImage(const TempDir& dir, const char* name, const Bytes& content) {
  writeFile(dir / name, content);
  return dir / name;
}

}  // namespace

TEST(FileBlockDeviceTest, UnalignedAccessReadsAndWritesTheCoveringBlocks) {
  TempDir dir;
  // Creates 1000 zero bytes, which is not a whole number of blocks: the second one has only 488.
  ASSERT_EQ(runShell("truncate -s 1000 '" + (dir / "disk.img").string() + "'"), 0);
  auto device = std::make_shared<RecordingBlockDevice>(std::make_shared<FileBlockDevice>(dir / "disk.img", 512, false));
  ASSERT_EQ(device->byteCount(), 1000);

  // The covering end is capped at the device's end.
  EXPECT_EQ(device->alignedRead({500, 600}), Bytes(100, 0));
  // 500 to 600 touches blocks 0 and 1, which would end at 1024 but for the cap at 1000.
  EXPECT_EQ(device->requests, (std::vector<Request>{{'r', 0, 1000}}));

  device->requests.clear();
  // Offsets 511 and 512 lie on both sides of a block boundary, so two blocks are involved.
  device->alignedWrite(toBytes("AB"), 511);
  // The covering blocks are read first, so the bytes around the two new ones are written back
  // unchanged.
  EXPECT_EQ(device->requests, (std::vector<Request>{{'c', 0, 1000}, {'w', 0, 1000}}));
  Bytes expected(1000, 0);
  expected[511] = 'A';
  expected[512] = 'B';
  EXPECT_EQ(toBytes(readFile(dir / "disk.img")), expected);

  device->requests.clear();
  // The last byte lies in the partial block, so only 512 to 1000 is read and written.
  device->alignedWrite(toBytes("z"), 1000 - 1);
  device->alignedWrite({}, 5000);  // nothing to write, nothing checked
  EXPECT_EQ(device->requests, (std::vector<Request>{{'c', 512, 488}, {'w', 512, 488}}));

  // Nothing that would change the device's length is written.
  device->requests.clear();
  // Two bytes at 999 would end at 1001, one past the end. The other offsets start at the end,
  // beyond it or before the beginning.
  for (int64_t at : {int64_t(999), int64_t(1000), int64_t(1001), int64_t(-1)}) {
    EXPECT_EQ(errorText([&] { device->alignedWrite(toBytes("xy"), at); }),
              "block write out of bounds (would resize the device)")
        << at;
  }
  EXPECT_TRUE(device->requests.empty());
  EXPECT_EQ(std::filesystem::file_size(dir / "disk.img"), 1000u);
}

TEST(FileBlockDeviceTest, AlignedAccessMatchesAPlainModelForAnyBlockSize) {
  TempDir dir;
  // Sizes such as 3 and 7 are not powers of two, so rounding by bit masks would fail here.
  for (int64_t blockSize : {1, 2, 3, 7, 512}) {
    for (size_t size : {size_t(0), size_t(1), size_t(1000), size_t(4099)}) {
      SCOPED_TRACE("block " + std::to_string(blockSize) + " size " + std::to_string(size));
      Bytes model = pattern(size);
      auto path = makeImage(dir, "model.img", model);
      FileBlockDevice device(path, blockSize, false);
      ASSERT_EQ(device.byteCount(), int64_t(size));
      // Seeded from the block and file size, so a failing sequence repeats on the next run.
      std::mt19937 random(unsigned(blockSize * 1000 + int64_t(size)));
      for (int step = 0; step < 60; ++step) {
        // An empty image has no valid offset, and the modulo would divide by zero.
        int64_t at = size ? int64_t(random() % size) : 0;
        int64_t length = int64_t(random() % 700);
        if (step % 2 == 0 && size > 0) {
          // Writes are cut at the end because one that runs over is refused; reads below may
          // overrun on both sides.
          length = std::min<int64_t>(length, int64_t(size) - at);
          Bytes bytes = pattern(size_t(length), step + 1);
          device.alignedWrite(bytes, at);
          std::copy(bytes.begin(), bytes.end(), model.begin() + at);
        } else {
          int64_t lower = at - 50;
          int64_t upper = at + length;
          // The model clamps as the device should: with size 1000, -30 to 719 becomes 0 to 719.
          int64_t lo = std::clamp<int64_t>(lower, 0, int64_t(size));
          int64_t hi = std::clamp<int64_t>(upper, lo, int64_t(size));
          EXPECT_EQ(device.alignedRead({lower, upper}), Bytes(model.begin() + lo, model.begin() + hi));
        }
      }
      device.sync();
      // Comparing the whole file also catches bytes changed outside the written ranges.
      EXPECT_EQ(toBytes(readFile(path)), model);
    }
  }
}

TEST(FileBlockDeviceTest, RawAccessMustBeAlignedAndInBounds) {
  TempDir dir;
  auto path = makeImage(dir, "raw.img", pattern(1000));
  FileBlockDevice device(path, 512, false);
  for (int64_t at : {int64_t(100), int64_t(-512), int64_t(-1)}) {
    // The checked read throws on a bad offset, while the plain one answers with no bytes.
    EXPECT_EQ(errorText([&] { device.readRawChecked(at, 512); }), "unaligned block read") << at;
    EXPECT_TRUE(device.readRaw(at, 512).empty());
  }
  // An aligned start past the end is not an error, and neither is a length of zero.
  EXPECT_TRUE(device.readRawChecked(1024, 512).empty());
  EXPECT_TRUE(device.readRawChecked(512, 0).empty());
  const Bytes content = pattern(1000);
  // Only 488 of the 4096 bytes exist after 512, and the read is shortened to them.
  EXPECT_EQ(device.readRawChecked(512, 4096), Bytes(content.begin() + 512, content.end()));

  // In turn: an unaligned start, an end one byte past 1000, an aligned start past the end and a
  // negative one.
  const std::pair<int64_t, size_t> badWrites[] = {{100, 10}, {512, 489}, {1024, 1}, {-512, 1}};
  for (auto [at, length] : badWrites) {
    EXPECT_EQ(errorText([&] { device.writeRaw(Bytes(length, 1), at); }), "unaligned or out-of-bounds block write")
        << at;
  }
  device.writeRaw(Bytes(100, 9), 512);  // a length that is not a whole block is fine
  device.writeRaw({}, 512);
  Bytes expected = pattern(1000);
  std::fill(expected.begin() + 512, expected.begin() + 612, 9);
  EXPECT_EQ(toBytes(readFile(path)), expected);
}

TEST(FileBlockDeviceTest, OpeningAndMeasuring) {
  TempDir dir;
  auto path = makeImage(dir, "disk.iso", pattern(3000));
  EXPECT_EQ(FileBlockDevice(path, 512, true).byteCount(), 3000);
  // A fourth argument replaces the measured length. Zero is taken as a real length, not as a
  // request to measure.
  EXPECT_EQ(FileBlockDevice(path, 512, true, 2048).byteCount(), 2048);
  EXPECT_EQ(FileBlockDevice(path, 512, true, 0).byteCount(), 0);
  EXPECT_EQ(errorText([&] { FileBlockDevice(path, 0, true); }), "invalid block size or device length");
  EXPECT_EQ(errorText([&] { FileBlockDevice(path, 512, true, -1); }), "invalid block size or device length");
  EXPECT_EQ(errorText([&] { FileBlockDevice(dir / "missing.img", 512, false); }),
            "cannot open missing.img (No such file or directory)");
}

// A FIFO would hang the open (read-only) or every read; a folder or a socket has no blocks. Each is
// refused at once, before it is opened, whichever way it would be opened.
TEST(FileBlockDeviceTest, RefusesWhatIsNeitherABlockDeviceNorARegularFile) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "disk.img").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "dir.iso");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying one byte less than the field holds keeps the final zero from the initialisation.
  std::strncpy(address.sun_path, (dir / "s.dmg").c_str(), sizeof address.sun_path - 1);
  int socketFD = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // Binding creates the socket's file, which stays in the folder after the descriptor is closed.
  ASSERT_EQ(::bind(socketFD, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(socketFD);
  // The names carry disk image extensions, so the refusal rests on the kind of file. Messages give
  // only the last path component, hence "null".
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {dir / "disk.img", "cannot open disk.img (not a block device or regular file)"},
      {dir / "dir.iso", "cannot open dir.iso (Is a directory)"},
      {dir / "s.dmg", "cannot open s.dmg (not a block device or regular file)"},
      {"/dev/null", "cannot open null (not a block device or regular file)"},
  };
  for (const auto& [path, message] : cases) {
    for (bool readOnly : {false, true}) {
      EXPECT_EQ(errorText([&] { FileBlockDevice(path, 512, readOnly); }), message) << path << " " << readOnly;
    }
  }
}

TEST(FileBlockDeviceTest, FailuresOfTheDeviceAreReported) {
  TempDir dir;
  auto path = makeImage(dir, "disk.img", pattern(2048));

  // Opened read-only, the device refuses the write itself.
  FileBlockDevice readOnly(path, 512, true);
  // Offset 10 is in bounds and its block can be read, so the failure comes from the write call.
  EXPECT_EQ(errorText([&] { readOnly.alignedWrite(toBytes("x"), 10); }), "block write failed (Bad file descriptor)");

  // The image shrank after it was opened: the covering read comes back short and nothing is written.
  FileBlockDevice device(path, 512, false);
  std::filesystem::resize_file(path, 1500);
  // Offset 1600 needs the block from 1536 to 2048, which now lies wholly beyond the file's 1500
  // bytes.
  EXPECT_EQ(errorText([&] { device.alignedWrite(toBytes("x"), 1600); }),
            "incomplete block read; device was not written");
  EXPECT_EQ(std::filesystem::file_size(path), 1500u);
  writeFile(path, pattern(2048));

  struct Case {
    sys::Call call;
    std::function<void()> action;
    std::string message;
  };
  // The aligned write appears under read because its covering read fails before anything is
  // written.
  const Case cases[] = {
      {sys::Call::read, [&] { device.readRawChecked(0, 512); }, "block read failed (Input/output error)"},
      {sys::Call::read, [&] { device.alignedWrite(toBytes("x"), 10); }, "block read failed (Input/output error)"},
      {sys::Call::write, [&] { device.writeRaw(Bytes(512, 1), 0); }, "block write failed (No space left on device)"},
      {sys::Call::fsync, [&] { device.sync(); }, "fsync failed (Input/output error)"},
  };
  for (const Case& c : cases) {
    // Returning 0 lets a call through; another value makes it fail with that error. The hook lasts
    // for one case only.
    sys::ScopedFaultHook hook([&](sys::Call call) {
      if (call != c.call) return 0;
      return call == sys::Call::write ? ENOSPC : EIO;
    });
    EXPECT_EQ(errorText(c.action), c.message);
    // The unchecked reads give no bytes when reading fails. For the other cases the second half
    // makes these checks pass.
    EXPECT_TRUE(device.readRaw(0, 512).empty() || c.call != sys::Call::read);
    EXPECT_TRUE(device.alignedRead({0, 10}).empty() || c.call != sys::Call::read);
  }
  // None of the failed writes left a trace.
  EXPECT_EQ(toBytes(readFile(path)), pattern(2048));

  // Interrupted reads and writes are repeated.
  int interruptions = 0;
  // The counter advances on every read or write, and every second one, starting with the first, is
  // interrupted. Each retry therefore succeeds.
  sys::ScopedFaultHook hook([&](sys::Call call) {
    bool transfer = call == sys::Call::read || call == sys::Call::write;
    return transfer && interruptions++ % 2 == 0 ? EINTR : 0;
  });
  device.alignedWrite(toBytes("ok"), 700);
  device.sync();
  EXPECT_EQ(device.alignedRead({700, 702}), toBytes("ok"));
}
