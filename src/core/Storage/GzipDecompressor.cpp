#include "Storage/GzipDecompressor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#if __has_include(<isa-l/igzip_lib.h>)
#include <isa-l/igzip_lib.h>
#define QUARN_HAS_ISAL 1
#else
#define QUARN_HAS_ISAL 0
#endif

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

// Output buffers handed to a writer thread, so inflating the next bytes overlaps writing the last.
// The inflating thread fills a free buffer and queues it; the writer writes queued buffers in order
// and frees them. A write error is raised on the inflating thread at its next hand-over or at the
// end; whatever happens, the writer has stopped before this object is gone.
class OverlappedWriter {
 public:
  OverlappedWriter(FileHandle& output, FreeSpaceGuard& guard, size_t bufferSize, size_t buffers)
      : output_(output), guard_(guard) {
    for (size_t i = 0; i < std::max<size_t>(buffers, 2); ++i) free_.emplace_back(std::max<size_t>(bufferSize, 1));
    writer_ = std::thread([this] { writeQueued(); });
  }
  ~OverlappedWriter() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    writer_.join();
  }
  OverlappedWriter(const OverlappedWriter&) = delete;
  OverlappedWriter& operator=(const OverlappedWriter&) = delete;

  // A free buffer to fill; waits while every buffer is queued.
  std::span<uint8_t> acquire() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !free_.empty() || failure_; });
    raiseFailureLocked();
    current_ = std::move(free_.back());
    free_.pop_back();
    return current_;
  }
  // Queues the first `count` bytes of the buffer acquired last (none: it goes back unwritten).
  void submit(size_t count) {
    if (count > 0) guard_.reserve(count);
    std::lock_guard lock(mutex_);
    if (count == 0) {
      free_.push_back(std::move(current_));
    } else {
      queued_.push_back({std::move(current_), count});
    }
    changed_.notify_all();
  }
  // Waits until everything queued is written; raises a write error.
  void finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return (queued_.empty() && !writing_) || failure_; });
    raiseFailureLocked();
  }

 private:
  struct Filled {
    Bytes bytes;
    size_t count;
  };

  void writeQueued() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return !queued_.empty() || closing_; });
      if (queued_.empty() || failure_) return;
      Filled next = std::move(queued_.front());
      queued_.pop_front();
      writing_ = true;
      lock.unlock();
      std::exception_ptr error;
      try {
        output_.write(std::span<const uint8_t>(next.bytes.data(), next.count));
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      writing_ = false;
      if (error) failure_ = error;
      free_.push_back(std::move(next.bytes));
      changed_.notify_all();
    }
  }
  void raiseFailureLocked() {
    if (failure_) std::rethrow_exception(failure_);
  }

  FileHandle& output_;
  FreeSpaceGuard& guard_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Bytes> free_;
  std::deque<Filled> queued_;
  Bytes current_;
  bool writing_ = false;
  bool closing_ = false;
  std::exception_ptr failure_;
  std::thread writer_;
};

[[noreturn]] void corrupt(int zlibCode) { throw GzipError("corrupt gzip data (" + std::to_string(zlibCode) + ")"); }

// zlib, the reference inflater: window bits 31 (a 32 KiB window with gzip header and trailer).
class ZlibMember {
 public:
  ZlibMember() {
    if (inflateInit2(&stream_, 31) != Z_OK) throw GzipError("zlib init failed");
  }
  ~ZlibMember() { inflateEnd(&stream_); }
  ZlibMember(const ZlibMember&) = delete;
  ZlibMember& operator=(const ZlibMember&) = delete;

  void reset() {
    if (inflateReset(&stream_) != Z_OK) throw GzipError("zlib reset failed");
  }
  void setInput(const uint8_t* bytes, size_t count) {
    stream_.next_in = const_cast<uint8_t*>(bytes);
    stream_.avail_in = uInt(count);
  }
  size_t inputLeft() const { return stream_.avail_in; }
  // Inflates into the buffer; returns the bytes produced and whether the member ended.
  std::pair<size_t, bool> inflateInto(std::span<uint8_t> out) {
    stream_.next_out = out.data();
    stream_.avail_out = uInt(out.size());
    const int result = inflate(&stream_, Z_NO_FLUSH);
    const size_t produced = out.size() - stream_.avail_out;
    if (result != Z_OK && result != Z_BUF_ERROR && result != Z_STREAM_END) {
      pendingError_ = result;
    }
    return {produced, result == Z_STREAM_END};
  }
  // An error of the last call, raised once its output has been written.
  void raisePendingError() {
    if (pendingError_) corrupt(*pendingError_);
  }

 private:
  z_stream stream_{};
  std::optional<int> pendingError_;
};

#if QUARN_HAS_ISAL
// ISA-L's igzip, loaded when the system has it; nothing links the program to it.
struct IsalLibrary {
  void (*init)(inflate_state*) = nullptr;
  void (*reset)(inflate_state*) = nullptr;
  int (*run)(inflate_state*) = nullptr;

  static const IsalLibrary* shared() {
    static const IsalLibrary* library = [] () -> const IsalLibrary* {
      void* handle = ::dlopen("libisal.so.2", RTLD_NOW | RTLD_LOCAL);
      if (!handle) return nullptr;
      auto* loaded = new IsalLibrary;
      loaded->init = reinterpret_cast<void (*)(inflate_state*)>(::dlsym(handle, "isal_inflate_init"));
      loaded->reset = reinterpret_cast<void (*)(inflate_state*)>(::dlsym(handle, "isal_inflate_reset"));
      loaded->run = reinterpret_cast<int (*)(inflate_state*)>(::dlsym(handle, "isal_inflate"));
      if (!loaded->init || !loaded->reset || !loaded->run) {
        delete loaded;
        return nullptr;
      }
      return loaded;
    }();
    return library;
  }
};

// A member's gzip header read as it streams in, with zlib's checks at zlib's moments: the magic
// once two bytes are in, the method and the reserved flags once four are, the header's own check
// (when it has one) once its two bytes are. Names, comments and extra fields of any length pass
// without being kept.
class GzipHeaderReader {
 public:
  bool done() const { return step_ == Step::done; }
  void reset() { *this = GzipHeaderReader(); }
  // Takes header bytes from the front of the input; returns how many it took.
  size_t take(const uint8_t* bytes, size_t count) {
    size_t used = 0;
    while (used < count && step_ != Step::done) {
      const size_t from = used;
      switch (step_) {
        case Step::fixed:
          fixed_[have_++] = bytes[used++];
          if (have_ == 2 && (fixed_[0] != 0x1F || fixed_[1] != 0x8B)) corrupt(Z_DATA_ERROR);
          if (have_ == 4 && (fixed_[2] != Z_DEFLATED || (fixed_[3] & 0xE0) != 0)) corrupt(Z_DATA_ERROR);
          if (have_ == 10) next(Step::extraLength);
          break;
        case Step::extraLength:
          pair_[have_++] = bytes[used++];
          if (have_ == 2) {
            extraLeft_ = size_t(pair_[0]) | size_t(pair_[1]) << 8;
            next(Step::extra);
          }
          break;
        case Step::extra: {
          const size_t n = std::min(count - used, extraLeft_);
          used += n;
          extraLeft_ -= n;
          if (extraLeft_ == 0) next(Step::name);
          break;
        }
        case Step::name:
        case Step::comment: {
          auto* end = static_cast<const uint8_t*>(std::memchr(bytes + used, 0, count - used));
          used = end ? size_t(end - bytes) + 1 : count;
          if (end) next(step_ == Step::name ? Step::comment : Step::check);
          break;
        }
        case Step::check:
          pair_[have_++] = bytes[used++];
          if (have_ == 2) {
            if ((uint32_t(pair_[0]) | uint32_t(pair_[1]) << 8) != (crc_ & 0xFFFF)) corrupt(Z_DATA_ERROR);
            next(Step::done);
          }
          continue;  // the check is not part of what it checks
        case Step::done:
          break;
      }
      crc_ = uint32_t(crc32(crc_, bytes + from, uInt(used - from)));
    }
    return used;
  }

 private:
  enum class Step { fixed, extraLength, extra, name, comment, check, done };
  static constexpr uint8_t kExtra = 0x04, kName = 0x08, kComment = 0x10, kCheck = 0x02;

  // Moves on to `step`, or past it when the flags leave it out.
  void next(Step step) {
    have_ = 0;
    const uint8_t flags = fixed_[3];
    if (step == Step::extraLength && !(flags & kExtra)) step = Step::name;
    if (step == Step::extra && extraLeft_ == 0) step = Step::name;
    if (step == Step::name && !(flags & kName)) step = Step::comment;
    if (step == Step::comment && !(flags & kComment)) step = Step::check;
    if (step == Step::check && !(flags & kCheck)) step = Step::done;
    step_ = step;
  }

  Step step_ = Step::fixed;
  uint8_t fixed_[10] = {};
  uint8_t pair_[2] = {};
  size_t have_ = 0;
  size_t extraLeft_ = 0;
  uint32_t crc_ = 0;
};

// ISA-L inflates the deflate data and checks the trailer (its own reading of headers that arrive
// in pieces is unreliable); the header is read above. Every ISA-L error is zlib's data error (-3).
class IsalMember {
 public:
  explicit IsalMember(const IsalLibrary& library) : library_(library), state_(std::make_unique<inflate_state>()) {
    reset();
  }
  void reset() {
    library_.init(state_.get());
    state_->crc_flag = ISAL_GZIP_NO_HDR_VER;
    header_.reset();
  }
  void setInput(const uint8_t* bytes, size_t count) {
    const size_t used = header_.done() ? 0 : header_.take(bytes, count);
    state_->next_in = const_cast<uint8_t*>(bytes + used);
    state_->avail_in = uint32_t(count - used);
  }
  size_t inputLeft() const { return state_->avail_in; }
  std::pair<size_t, bool> inflateInto(std::span<uint8_t> out) {
    if (!header_.done()) return {0, false};
    state_->next_out = out.data();
    state_->avail_out = uint32_t(out.size());
    const int result = library_.run(state_.get());
    const size_t produced = out.size() - state_->avail_out;
    if (result != ISAL_DECOMP_OK && result != ISAL_END_INPUT && result != ISAL_OUT_OVERFLOW) pendingError_ = true;
    return {produced, !pendingError_ && state_->block_state == ISAL_BLOCK_FINISH};
  }
  void raisePendingError() {
    if (pendingError_) corrupt(Z_DATA_ERROR);
  }
  // The input after a member that ended inside it starts the next member.
  void nextMemberInSameInput() {
    const uint8_t* rest = state_->next_in;
    const size_t count = state_->avail_in;
    reset();
    setInput(rest, count);
  }

 private:
  const IsalLibrary& library_;
  std::unique_ptr<inflate_state> state_;
  GzipHeaderReader header_;
  bool pendingError_ = false;
};
#endif

// The member loop over one inflater: a flag tells whether the last block ended a member exactly at
// its end, so that the next block starts a new member.
template <class Member>
class MemberInflater {
 public:
  MemberInflater(Member& member, int sourceFd, FileHandle& output, const Options& options, const std::string& name)
      : member_(member),
        sourceFd_(sourceFd),
        options_(options),
        name_(name),
        guard_(output.fileDescriptor(), options.freeSpaceMargin, name),
        writer_(output, guard_, options.outputBufferSize, kOutputBuffers),
        input_(std::max<size_t>(1, options.inputBlockSize)) {
    struct stat status {};
    if (::fstat(sourceFd, &status) == 0 && status.st_size > 0) total_ = uint64_t(status.st_size);
  }

  void inflateMembers() {
    bool memberEnded = false;
    for (;;) {
      checkCancelled();
      const size_t got = readBlock();
      if (got == 0) break;
      consumed_ += got;
      if (memberEnded) member_.reset();
      member_.setInput(input_.data(), got);
      memberEnded = drainBlock();
      reportProgress(false);
    }
    writer_.finish();
    if (!memberEnded) throw GzipError("truncated or corrupt gzip stream");
    reportProgress(true);
  }

 private:
  // Output buffers between the inflater and the writer.
  static constexpr size_t kOutputBuffers = 4;

  size_t readBlock() {
    for (;;) {
      ssize_t n = ::read(sourceFd_, input_.data(), input_.size());
      if (n >= 0) return size_t(n);
      if (errno != EINTR) throw GzipError("cannot read " + name_ + " (" + systemErrorText(errno) + ")");
    }
  }

  // Inflates the current input; true when a member ended exactly at its end.
  bool drainBlock() {
    for (;;) {
      std::span<uint8_t> out = writer_.acquire();
      auto [produced, ended] = member_.inflateInto(out);
      writer_.submit(produced);
      member_.raisePendingError();
      if (ended) {
        if (member_.inputLeft() == 0) return true;
        nextMember();
      }
      if (member_.inputLeft() == 0 && produced < out.size()) return false;
      checkCancelled();
    }
  }

  void nextMember() {
    if constexpr (requires { member_.nextMemberInSameInput(); }) {
      member_.nextMemberInSameInput();
    } else {
      member_.reset();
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

  Member& member_;
  int sourceFd_;
  const Options& options_;
  const std::string& name_;
  FreeSpaceGuard guard_;
  OverlappedWriter writer_;
  std::vector<uint8_t> input_;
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

bool isalAvailable() {
#if QUARN_HAS_ISAL
  return IsalLibrary::shared() != nullptr;
#else
  return false;
#endif
}

void decompressBody(const std::filesystem::path& source, FileHandle& output, const Options& options) {
  const std::string name = source.filename().string();
  Descriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (input.fd < 0) throw GzipError("cannot read " + name);
  ::posix_fadvise(input.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

#if QUARN_HAS_ISAL
  if (options.engine != Engine::zlib) {
    if (const IsalLibrary* library = IsalLibrary::shared()) {
      IsalMember member(*library);
      MemberInflater(member, input.fd, output, options, name).inflateMembers();
      return;
    }
  }
#endif
  if (options.engine == Engine::isal) throw GzipError("ISA-L is not available");
  ZlibMember member;
  MemberInflater(member, input.fd, output, options, name).inflateMembers();
}

void decompress(const std::filesystem::path& source, const std::filesystem::path& destination, const Options& options) {
  AtomicSaver::write(destination, AtomicSaver::MetadataPolicy::preserve, nullptr,
                     [&](FileHandle& output) { decompressBody(source, output, options); });
}

}  // namespace quarn::GzipDecompressor
