#include "Storage/GzipDecompressor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <span>
#include <vector>

#include "Model/ByteRange.h"
#include "Persistence/AtomicSaver.h"
#include "platform/SystemError.h"

namespace quarn::GzipDecompressor {

namespace {

std::string decimalSize(uint64_t bytes) {
  // Decimal units, as file sizes are shown to the user.
  if (bytes >= 1'000'000'000 && bytes % 1'000'000'000 == 0) return std::to_string(bytes / 1'000'000'000) + " GB";
  if (bytes >= 1'000'000 && bytes % 1'000'000 == 0) return std::to_string(bytes / 1'000'000) + " MB";
  return std::to_string(bytes) + " bytes";
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd(fd) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);  // a failing close of a read-only descriptor changes nothing
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  const int fd;
};

// Refuses to fill the output's disk beyond the margin. statvfs is asked again after every
// margin/4 bytes written (at most every 64 MiB), so other programs filling the disk meanwhile
// are noticed while the margin still holds.
class FreeSpaceGuard {
 public:
  FreeSpaceGuard(int fd, uint64_t margin, std::string name)
      : fd_(fd), margin_(margin), interval_(std::min<uint64_t>(margin / 4, 64ull << 20)), name_(std::move(name)) {}

  void reserve(size_t count) {
    if (margin_ == 0) return;
    if (count <= budget_) {
      budget_ -= count;
      return;
    }
    struct statvfs status {};
    if (::fstatvfs(fd_, &status) != 0) return;  // unknown: do not block the copy on a failed query
    const uint64_t available = uint64_t(status.f_bavail) * uint64_t(status.f_frsize);
    if (available < margin_ || available - margin_ < count) {
      throw GzipError("not enough free space to decompress " + name_ + " (less than " + decimalSize(margin_) +
                      " would remain free)");
    }
    budget_ = std::min<uint64_t>(available - margin_ - count, interval_);
  }

 private:
  int fd_;
  uint64_t margin_;
  uint64_t interval_;
  uint64_t budget_ = 0;
  std::string name_;
};

class Inflater {
 public:
  Inflater(int sourceFd, FileHandle& output, const Options& options, const std::string& name)
      : sourceFd_(sourceFd),
        output_(output),
        options_(options),
        name_(name),
        guard_(output.fileDescriptor(), options.freeSpaceMargin, name),
        input_(std::max<size_t>(1, options.inputBlockSize)),
        buffer_(std::max<size_t>(1, options.outputBufferSize)) {
    struct stat status {};
    if (::fstat(sourceFd, &status) == 0 && status.st_size > 0) total_ = uint64_t(status.st_size);
  }

  // The member loop: a flag tells whether the last block ended a member exactly at its end, so
  // that the next block starts a new member.
  void inflateMembers(z_stream& stream) {
    bool memberEnded = false;
    for (;;) {
      checkCancelled();
      const size_t got = readBlock();
      if (got == 0) break;
      consumed_ += got;
      if (memberEnded && inflateReset(&stream) != Z_OK) throw GzipError("zlib reset failed");
      stream.next_in = input_.data();
      stream.avail_in = uInt(got);
      memberEnded = drainBlock(stream);
      reportProgress(false);
    }
    if (!memberEnded) throw GzipError("truncated or corrupt gzip stream");
    reportProgress(true);
  }

 private:
  size_t readBlock() {
    for (;;) {
      ssize_t n = ::read(sourceFd_, input_.data(), input_.size());
      if (n >= 0) return size_t(n);
      if (errno != EINTR) throw GzipError("cannot read " + name_ + " (" + systemErrorText(errno) + ")");
    }
  }

  // Inflates the current input; true when a member ended exactly at its end.
  bool drainBlock(z_stream& stream) {
    for (;;) {
      stream.next_out = buffer_.data();
      stream.avail_out = uInt(buffer_.size());
      const int result = inflate(&stream, Z_NO_FLUSH);
      const size_t produced = buffer_.size() - stream.avail_out;
      if (produced > 0) {
        guard_.reserve(produced);
        output_.write(std::span<const uint8_t>(buffer_.data(), produced));
      }
      if (result == Z_STREAM_END) {
        if (stream.avail_in == 0) return true;
        if (inflateReset(&stream) != Z_OK) throw GzipError("zlib reset failed");
      } else if (result != Z_OK && result != Z_BUF_ERROR) {
        throw GzipError("corrupt gzip data (" + std::to_string(result) + ")");
      }
      if (stream.avail_in == 0 && stream.avail_out != 0) return false;
      checkCancelled();
    }
  }

  void checkCancelled() const {
    if (options_.cancellation && options_.cancellation->isCancelled()) {
      throw GzipError("decompressing " + name_ + " was cancelled", true);
    }
  }

  void reportProgress(bool final) {
    if (!options_.onProgress) return;
    if (!final && consumed_ - lastReported_ < options_.progressInterval) return;
    lastReported_ = consumed_;
    options_.onProgress(consumed_, std::max(total_, consumed_));
  }

  int sourceFd_;
  FileHandle& output_;
  const Options& options_;
  const std::string& name_;
  FreeSpaceGuard guard_;
  std::vector<uint8_t> input_;
  std::vector<uint8_t> buffer_;
  uint64_t total_ = 0;
  uint64_t consumed_ = 0;
  uint64_t lastReported_ = 0;
};

}  // namespace

bool isGzip(const std::filesystem::path& url) {
  // Non-blocking: a FIFO must not hang the caller, and is no archive anyway.
  Descriptor file(::open(url.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.fd < 0) return false;
  struct stat status {};
  if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  uint8_t magic[2] = {};
  size_t got = 0;
  while (got < 2) {
    ssize_t n = ::read(file.fd, magic + got, 2 - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  return got == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
}

void decompressBody(const std::filesystem::path& source, FileHandle& output, const Options& options) {
  const std::string name = source.filename().string();
  Descriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (input.fd < 0) throw GzipError("cannot read " + name);
  ::posix_fadvise(input.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  z_stream stream{};
  // 15 window bits + 16: a 32 KiB window with gzip header and trailer, nothing else accepted.
  if (inflateInit2(&stream, 31) != Z_OK) throw GzipError("zlib init failed");
  try {
    Inflater(input.fd, output, options, name).inflateMembers(stream);
  } catch (...) {
    inflateEnd(&stream);
    throw;
  }
  inflateEnd(&stream);
}

void decompress(const std::filesystem::path& source, const std::filesystem::path& destination, const Options& options) {
  AtomicSaver::write(destination, AtomicSaver::MetadataPolicy::preserve, nullptr,
                     [&](FileHandle& output) { decompressBody(source, output, options); });
}

}  // namespace quarn::GzipDecompressor
