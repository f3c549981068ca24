#pragma once
// Inflates gzip files (one or more concatenated members) into a plain copy with ISA-L's igzip where
// the system has it, else with zlib, through one input block and a few output buffers that a
// writer thread writes while the next bytes are inflated, so memory stays bounded whatever the
// archive's size. Both inflaters fail alike, with the same messages. Inflation can run on any
// thread: it polls a cancellation token between blocks, reports how much of the archive it has
// consumed, and stops before the copy would eat the last free space of its disk.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Model/CancellationToken.h"
#include "platform/FileHandle.h"
#include "platform/QuarnError.h"

namespace quarn::GzipDecompressor {

class GzipError : public QuarnError {
 public:
  explicit GzipError(const std::string& message, bool cancelled = false)
      : QuarnError(message), message(message), cancelled(cancelled) {}
  std::string message;
  // Set when the run stopped because it was cancelled; nothing to show the user then.
  bool cancelled;
};

inline constexpr size_t kBlockSize = 65'536;
// Free space the copy leaves on its disk; a fuller disk breaks the user's other programs.
inline constexpr uint64_t kDefaultFreeSpaceMargin = 500'000'000;

// Which inflater runs: ISA-L when it can be loaded, else zlib; or one of them (tests run both).
enum class Engine { automatic, zlib, isal };

struct Options {
  Engine engine = Engine::automatic;
  size_t inputBlockSize = kBlockSize;
  size_t outputBufferSize = kBlockSize;
  std::shared_ptr<const CancellationToken> cancellation;
  // Compressed bytes consumed so far and the archive's size, on the inflating thread, at most
  // once per progressInterval consumed bytes and once at the end.
  std::function<void(uint64_t consumed, uint64_t total)> onProgress;
  uint64_t progressInterval = 4 * 1024 * 1024;
  // 0 turns the free-space check off.
  uint64_t freeSpaceMargin = kDefaultFreeSpaceMargin;
};

// Whether ISA-L's inflater was built in and its library can be loaded.
bool isalAvailable();

// True when the file is a regular file whose first two bytes are 1F 8B.
bool isGzip(const std::filesystem::path& url);

// Writes the inflated content of every member of the source, in order, to the destination
// through the atomic saver (metadata preserved): on any failure the destination is left as it
// was. Throws GzipError, or the saver's or the write's error.
void decompress(const std::filesystem::path& source, const std::filesystem::path& destination,
                const Options& options = {});

// The body of decompress: inflates the source into an open, writable handle. Throws GzipError
// or the handle's write error; GzipError "ISA-L is not available" when Engine::isal was asked of
// a system without it.
void decompressBody(const std::filesystem::path& source, FileHandle& output, const Options& options = {});

}  // namespace quarn::GzipDecompressor
