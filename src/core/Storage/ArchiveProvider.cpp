/*
 * Presents the plain copy of a decompressed archive as document content, forwarding size, read,
 * identity and safe-mode requests to the copy's LocalFileProvider. What it adds is the save
 * policy: sourceURL() names the archive rather than the copy, and allowsExport() refuses a target
 * that resolves to either file.
 */
#include "Storage/ArchiveProvider.h"

#include <system_error>

namespace quarn {

namespace {

// The path with symbolic links resolved as far as it exists, and standardised.
std::filesystem::path resolved(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) absolute = path;
  // An export target need not exist yet, which weakly_canonical accepts. It also clears the error
  // when it succeeds, so an earlier failure of absolute() does not discard its result.
  std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : canonical;
}

class ArchiveProvider final : public ContentProvider,
                              public OriginalByteAvailability,
                              public FileBaselineProviding,
                              public CrashSafeFallbackStorage,
                              public SaveAsRequiredStorage {
 public:
  ArchiveProvider(std::shared_ptr<DecompressedArchive> owner, std::shared_ptr<LocalFileProvider> source)
      : owner(std::move(owner)), source(std::move(source)) {}

  uint64_t byteCount() const override { return source->byteCount(); }
  Bytes bytes(UByteRange in) override { return source->bytes(in); }
  size_t read(uint64_t offset, std::span<uint8_t> into) override { return source->read(offset, into); }
  std::string storageDescription() override { return kArchiveStorageDescription; }

  bool originalBytesUnavailable() override { return source->originalBytesUnavailable(); }
  FileIdentity openedFileIdentity() const override { return source->openedFileIdentity(); }
  std::optional<FileIdentity> currentFileIdentity() const override { return source->currentFileIdentity(); }
  void enterSafeMode() override { source->enterSafeMode(); }

  std::filesystem::path sourceURL() const override { return owner->archiveURL; }
  std::string saveAsMessage() const override { return kArchiveSaveAsMessage; }
  // Both sides are resolved first, so another spelling is still recognised: with the archive
  // /d/a.gz, the target /d/./a.gz resolves to the same path and is refused.
  bool allowsExport(const std::filesystem::path& to) const override {
    const std::filesystem::path target = resolved(to);
    return target != resolved(owner->archiveURL) && target != resolved(owner->temporaryURL);
  }

  // Members are destroyed in reverse order, so source is released before owner, whose last release
  // deletes the copy.
  const std::shared_ptr<DecompressedArchive> owner;
  const std::shared_ptr<LocalFileProvider> source;
};

}  // namespace

std::shared_ptr<ContentProvider> makeArchiveProvider(std::shared_ptr<DecompressedArchive> owner,
                                                     std::shared_ptr<LocalFileProvider> source) {
  return std::make_shared<ArchiveProvider>(std::move(owner), std::move(source));
}

}  // namespace quarn
