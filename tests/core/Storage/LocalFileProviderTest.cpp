#include "Storage/LocalFileProvider.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Model/LineIndex.h"
#include "platform/Dispatch.h"
#include "support/Gate.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
using namespace std::chrono_literals;

namespace {

std::string openErrorOf(const std::filesystem::path& path) {
  try {
    LocalFileProvider provider(path);
  } catch (const LocalFileProvider::OpenError& error) {
    return error.message;
  }
  return "";
}

}  // namespace

TEST(LocalFileProviderTest, OpensAndDescribesItself) {
  TempDir dir;
  writeFile(dir / "a.txt", "hello\nworld\n");
  LocalFileProvider provider(dir / "a.txt");
  EXPECT_EQ(provider.byteCount(), 12u);
  EXPECT_EQ(toString(provider.bytes({6, 100})), "world\n");
  EXPECT_EQ(provider.storageDescription(), "Local file \u00B7 mmap");
  EXPECT_EQ(provider.openedFileIdentity(), FileIdentityReader::identity(dir / "a.txt"));
  EXPECT_FALSE(provider.originalBytesUnavailable());
}

TEST(LocalFileProviderTest, OpenErrorsNameTheFile) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(openErrorOf(dir / "missing.txt"), "cannot stat missing.txt");
  EXPECT_EQ(openErrorOf(dir / "folder"), "cannot open folder (not a regular file)");
  // A FIFO is refused before it is opened, which would block for ever.
  EXPECT_EQ(openErrorOf(dir / "pipe"), "cannot open pipe (not a regular file)");
}

TEST(LocalFileProviderTest, UnreadableFileGivesTheSystemsText) {
  TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  writeFile(dir / "secret.txt", "x");
  std::filesystem::permissions(dir / "secret.txt", std::filesystem::perms::owner_write);
  auto message = runWithoutPrivileges([&] { return openErrorOf(dir / "secret.txt"); });
  ASSERT_TRUE(message) << "could not run without privileges";
  EXPECT_EQ(*message, "cannot open secret.txt (Permission denied)");
}

TEST(LocalFileProviderTest, EmptyFileReadsNothing) {
  TempDir dir;
  writeFile(dir / "empty", "");
  LocalFileProvider provider(dir / "empty");
  EXPECT_EQ(provider.byteCount(), 0u);
  EXPECT_TRUE(provider.bytes({0, 1}).empty());
}

TEST(LocalFileProviderTest, SafeModeReadsTheSameBytesUntilTheFileChanges) {
  TempDir dir;
  writeFile(dir / "log", "one\ntwo\n");
  LocalFileProvider provider(dir / "log");
  provider.enterSafeMode();
  EXPECT_EQ(provider.storageDescription(), "Local file \u00B7 pread safe-mode");
  EXPECT_EQ(toString(provider.bytes({0, 8})), "one\ntwo\n");

  auto identity = provider.openedFileIdentity();
  {
    std::ofstream append(dir / "log", std::ios::app);
    append << "three\n";
  }
  EXPECT_TRUE(provider.bytes({0, 8}).empty());
  EXPECT_TRUE(provider.originalBytesUnavailable());
  EXPECT_EQ(provider.storageDescription(), "Local file \u00B7 original bytes unavailable after external change");

  // Restoring size and time does not bring the bytes back.
  std::filesystem::resize_file(dir / "log", 8);
  timespec times[2] = {{0, UTIME_OMIT}, {time_t(identity.mtimeSeconds), 0}};
  ::utimensat(AT_FDCWD, (dir / "log").c_str(), times, 0);
  EXPECT_TRUE(provider.originalBytesUnavailable());
  EXPECT_TRUE(provider.bytes({0, 3}).empty());
}

TEST(LocalFileProviderTest, TruncatedFileReadsShortWithoutCrashing) {
  TempDir dir;
  writeFile(dir / "big", std::string(1 << 20, 'x'));
  LocalFileProvider provider(dir / "big");
  std::filesystem::resize_file(dir / "big", 1000);
  EXPECT_TRUE(provider.bytes({4096, 8192}).empty());
  EXPECT_TRUE(provider.originalBytesUnavailable());
}

TEST(LocalFileProviderTest, TruncationDuringTheIndexScanFailsTheIndexCleanly) {
  // Log rotation by copy-and-truncate: the file shrinks under a running scan.
  TempDir dir;
  std::string content;
  for (int i = 0; i < 200'000; ++i) content += "2026-12-14 05:00:00 INFO request " + std::to_string(i) + "\n";
  writeFile(dir / "app.log", content);
  auto local = std::make_shared<LocalFileProvider>(dir / "app.log");

  // Passes reads through, but after the first chunk has a second thread truncate the file and
  // waits until it has. Chunks are read on several threads: the others wait for the first, and
  // only one starts the truncation.
  struct TruncatingProvider final : ContentProvider {
    std::shared_ptr<LocalFileProvider> base;
    std::filesystem::path path;
    test::Gate firstRead;
    std::mutex mutex;
    std::condition_variable cv;
    bool truncating = false;
    bool truncated = false;
    uint64_t byteCount() const override { return base->byteCount(); }
    Bytes bytes(UByteRange in) override { return base->bytes(in); }
    std::string storageDescription() override { return base->storageDescription(); }
    size_t read(uint64_t offset, std::span<uint8_t> into) override {
      if (offset == 0) {
        const size_t got = base->read(offset, into);
        firstRead.open();
        return got;
      }
      firstRead.pass();
      {
        std::unique_lock lock(mutex);
        if (!truncating) {
          truncating = true;
          std::thread([this] {
            std::filesystem::resize_file(path, 100);
            std::lock_guard lock(mutex);
            truncated = true;
            cv.notify_all();
          }).detach();
        }
        cv.wait(lock, [this] { return truncated; });
      }
      return base->read(offset, into);
    }
  };
  auto truncating = std::make_shared<TruncatingProvider>();
  truncating->base = local;
  truncating->path = dir / "app.log";

  std::optional<LineIndex::Progress> last;
  auto index = LineIndex::make(truncating, 64 * 1024, std::make_shared<MainQueueScheduler>(),
                               [&](const LineIndex::Progress& p) { last = p; });
  index->start();
  ASSERT_TRUE(MainQueue::runUntil([&] { return last && (last->finished || last->failed); }, 10s));
  EXPECT_TRUE(last->failed);
  EXPECT_EQ(index->failureMessage(), "Could not read the document at byte 65536. Reopen the file to retry.");
  EXPECT_TRUE(local->originalBytesUnavailable());
  EXPECT_GT(index->newlineCount(), 0);
}

TEST(LocalFileProviderTest, UnsafeFileSystemTypes) {
  const std::pair<const char*, bool> cases[] = {
      {"smbfs", true}, {"nfs", true},    {"NFS", true},  {"afpfs", true},   {"webdav", true},  {"ftp", true},
      {"cifs", true},  {"sshfs", true},  {"fuse", true}, {"fuseblk", true}, {"osxfuse", true}, {"ext4", false},
      {"apfs", false}, {"tmpfs", false}, {"", false},    {"nfs4x", false},
  };
  for (auto [name, unsafe] : cases) EXPECT_EQ(LocalFileProvider::isUnsafeToMmapFileSystemType(name), unsafe) << name;
}

TEST(LocalFileProviderTest, LocalTemporaryFolderIsNotANetworkVolume) {
  TempDir dir;
  writeFile(dir / "f", "x");
  EXPECT_FALSE(LocalFileProvider::isNonLocalVolume(dir / "f"));
  EXPECT_FALSE(LocalFileProvider(dir / "f").isSafeMode());
}
