#pragma once
// The storage of a document's original bytes, and the side protocols through which a provider
// tells the rest of the editor what it can do. Reads never throw: a failed read returns fewer
// bytes than asked for, possibly none. Providers are read from several threads at once.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "Model/ByteRange.h"
#include "Persistence/FileIdentity.h"

namespace quarn {

class ContentProvider {
 public:
  virtual ~ContentProvider() = default;
  // Fixed for the provider's life; a changed file is opened as a new provider.
  virtual uint64_t byteCount() const = 0;
  // The bytes of the range, or a shorter (possibly empty) result when they cannot be read.
  virtual Bytes bytes(UByteRange in) = 0;
  virtual std::string storageDescription() = 0;

  // Copies the bytes at the offset into the caller's buffer and returns how many were copied, with
  // the same rules as bytes(in:). Sequential scans use it to reuse one buffer; providers that can
  // read without an intermediate copy override it.
  virtual size_t read(uint64_t offset, std::span<uint8_t> into);
};

// Reads by explicit reads from now on, so that a file changed on disk cannot crash the reader.
class CrashSafeFallbackStorage {
 public:
  virtual ~CrashSafeFallbackStorage() = default;
  virtual void enterSafeMode() = 0;
};

// The identity of the file as it was when the provider opened it.
class FileBaselineProviding {
 public:
  virtual ~FileBaselineProviding() = default;
  virtual FileIdentity openedFileIdentity() const = 0;
  // The identity the file at the provider's path has now; nothing when it cannot be read.
  virtual std::optional<FileIdentity> currentFileIdentity() const { return openedFileIdentity(); }

  // The file at the path is still the one opened: same device, inode, size and modification time.
  bool fileMatchesBaseline() const {
    const std::optional<FileIdentity> now = currentFileIdentity();
    const FileIdentity opened = openedFileIdentity();
    return now && *now == opened && (!now->device || !opened.device || *now->device == *opened.device);
  }
};

// True once the original bytes can no longer be trusted; the document refuses edits then.
class OriginalByteAvailability {
 public:
  virtual ~OriginalByteAvailability() = default;
  virtual bool originalBytesUnavailable() = 0;
};

// The document cannot be written back where its bytes came from (a decompressed archive): it is
// saved under a new name only.
class SaveAsRequiredStorage {
 public:
  virtual ~SaveAsRequiredStorage() = default;
  // Where the content came from; Save As proposes its name without the last extension.
  virtual std::filesystem::path sourceURL() const = 0;
  // The message of the Save As panel.
  virtual std::string saveAsMessage() const = 0;
  // False for targets that would overwrite the source or the storage itself.
  virtual bool allowsExport(const std::filesystem::path& to) const = 0;
};

}  // namespace quarn
