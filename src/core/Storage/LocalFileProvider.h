#pragma once
// The bytes of a file on a local or mounted volume. The file is opened once and read with
// positioned reads (pread): unlike a memory mapping, a read of a file truncated underneath fails
// softly instead of killing the process, and sequential scans run at page-cache copy speed.
// In safe mode every read is checked against the identity the file had when it was opened; once
// a check fails, or a read comes up short because the file shrank, the original bytes are
// unavailable for good and no more bytes are returned, so edits are never mixed with foreign
// content.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "Model/ContentProvider.h"
#include "Model/FileRangeCopying.h"
#include "platform/QuarnError.h"

namespace quarn {

class LocalFileProvider final : public ContentProvider,
                                public CrashSafeFallbackStorage,
                                public FileBaselineProviding,
                                public OriginalByteAvailability,
                                public FileRangeCopying {
 public:
  class OpenError : public QuarnError {
   public:
    explicit OpenError(const std::string& message) : QuarnError(message), message(message) {}
    std::string message;
  };

  // From this size on, a provider let go on the interface thread closes its file on the pool.
  static constexpr uint64_t kCloseElsewhereBytes = uint64_t(16) << 20;

  // Throws OpenError.
  explicit LocalFileProvider(std::filesystem::path url);
  ~LocalFileProvider() override;
  LocalFileProvider(const LocalFileProvider&) = delete;
  LocalFileProvider& operator=(const LocalFileProvider&) = delete;

  uint64_t byteCount() const override { return byteCount_; }
  Bytes bytes(UByteRange in) override;
  size_t read(uint64_t offset, std::span<uint8_t> into) override;
  std::string storageDescription() override;
  Result copyRange(uint64_t offset, int64_t count, int toFD) override;

  void enterSafeMode() override;
  FileIdentity openedFileIdentity() const override { return openedFileIdentity_; }
  std::optional<FileIdentity> currentFileIdentity() const override { return FileIdentityReader::identity(url); }
  bool originalBytesUnavailable() override;
  bool isSafeMode() const { return safeMode_.load(); }

  // Volumes on which reads must be checked: network and user-space file systems.
  static bool isNonLocalVolume(const std::filesystem::path& path);
  static bool isUnsafeToMmapFileSystemType(const std::string& name);
  // The file system's type name from statfs ("nfs", "smbfs", "fuse", "ext4", ...).
  static std::string fileSystemTypeName(const std::filesystem::path& path);

  const std::filesystem::path url;

 private:
  bool validateBaseline();
  size_t readChecked(uint64_t offset, std::span<uint8_t> into);

  FileIdentity openedFileIdentity_;
  uint64_t byteCount_ = 0;
  int fileDescriptor_ = -1;
  std::atomic<bool> safeMode_{false};
  std::atomic<bool> originalBytesUnavailable_{false};
};

// Positioned read of up to into.size() bytes, repeating after EINTR and short reads, stopping at
// end of file or an error. Returns the bytes read.
size_t preadFully(int fd, uint64_t offset, std::span<uint8_t> into);

}  // namespace quarn
