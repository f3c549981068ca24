#include "Storage/LocalFileProvider.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Model/LineIndex.h"
#include "platform/Dispatch.h"
#include "support/Gate.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
using namespace std::chrono_literals;

namespace {

// The threads that close a file, as the kernel reports them; nothing to watch where the system does
// not let the process (fanotify wants CAP_SYS_ADMIN).
class FileCloses {
 public:
  explicit FileCloses(const std::filesystem::path& file)
      : watch_(::fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_TID | FAN_CLOEXEC, O_RDONLY)) {
    if (watch_ >= 0 && ::fanotify_mark(watch_, FAN_MARK_ADD, FAN_CLOSE_NOWRITE, AT_FDCWD, file.c_str()) != 0) {
      ::close(watch_);
      watch_ = -1;
    }
  }
  ~FileCloses() {
    if (watch_ >= 0) ::close(watch_);
  }
  FileCloses(const FileCloses&) = delete;
  FileCloses& operator=(const FileCloses&) = delete;

  bool watching() const { return watch_ >= 0; }
  // The thread of the file's next close; nothing when none comes within 30 s.
  std::optional<pid_t> nextCloser() {
    pollfd ready{watch_, POLLIN, 0};
    if (::poll(&ready, 1, 30'000) <= 0) return std::nullopt;
    fanotify_event_metadata event{};
    if (::read(watch_, &event, sizeof event) < ssize_t(sizeof event)) return std::nullopt;
    // The event's own descriptor of the file, opened so that closing it reports nothing.
    if (event.fd >= 0) ::close(event.fd);
    return pid_t(event.pid);
  }

 private:
  int watch_;
};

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

// The last descriptor of a replaced file takes its cached pages with it, which the kernel frees in
// the close: a big file let go on the interface thread is closed on the pool. The close waits for
// the last holder, so a reader that still holds the provider reads on after the interface thread
// let go, and the file closes where the reader lets go.
TEST(LocalFileProviderTest, ABigFileIsClosedOffTheInterfaceThreadOnceNothingHoldsIt) {
  MainQueue::adoptCurrentThread();
  TempDir dir;
  const std::filesystem::path path = dir / "big.log";
  const uint64_t size = LocalFileProvider::kCloseElsewhereBytes;
  writeFile(path, "");
  std::filesystem::resize_file(path, size - 5);
  std::ofstream(path, std::ios::binary | std::ios::app) << "tail\n";
  FileCloses closes(path);
  if (!closes.watching()) GTEST_SKIP() << "fanotify, which tells the thread that closes a file, is not allowed here";
  const pid_t interfaceThread = ::gettid();

  std::make_shared<LocalFileProvider>(path).reset();
  std::optional<pid_t> closer = closes.nextCloser();
  ASSERT_TRUE(closer);
  EXPECT_NE(*closer, interfaceThread);

  auto provider = std::make_shared<LocalFileProvider>(path);
  Gate letGo;
  std::string read;
  pid_t readerThread = 0;
  std::thread reader([&, held = provider]() mutable {
    letGo.pass();
    read = toString(held->bytes({size - 5, size}));
    readerThread = ::gettid();
    held.reset();
  });
  letGo.waitUntilEntered();
  provider.reset();
  letGo.open();
  reader.join();
  EXPECT_EQ(read, "tail\n");
  closer = closes.nextCloser();
  ASSERT_TRUE(closer);
  EXPECT_EQ(*closer, readerThread);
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
