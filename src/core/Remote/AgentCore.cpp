/*
 * Answers one agent request at a time through an emit callback, on the thread that calls it. A
 * request is dispatched by its type; those that name a handle look it up in a locked table and
 * keep a shared reference, so a close on another thread cannot destroy the file under them. Line
 * indexes and searches split the file, at the size it had when opened, into fixed chunks scanned
 * in parallel and answered in file order. A write checks its plan, builds the new version in a
 * staging file and commits it only while the path still shows the size and identity recorded at
 * open.
 */
#include "Remote/AgentCore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <shared_mutex>

#include "Encoding/Base64.h"
#include "Model/LineFeeds.h"
#include "Persistence/AtomicSaver.h"
#include "Persistence/FileIdentity.h"
#include "Search/AgentSearchMatcher.h"
#include "platform/SystemError.h"
#include "platform/WriteAll.h"

namespace quarn {

namespace {

// Separates a failed positioned read from other errors: a range read puts its own words before it,
// and a search's word test takes it as no neighbour.
class ReadError : public QuarnError {
 public:
  using QuarnError::QuarnError;
};

// The system calls take C strings, which end at the first NUL: a path "a\0b" would reach the file
// "a". Callers turn such a path down before using c_str().
bool hasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// Line starts an index's answer slot keeps room for between chunks (a 4 MiB chunk of 100-byte
// lines has about 42,000).
constexpr size_t kKeptLineStarts = 262'144;

// Without a precision, to_chars gives the shortest digits that read back as the same double, so
// equal times give equal text. A whole number has no point and gets one: 1700000000 becomes
// "1700000000.0", while 1700000000.25 stays as it is.
std::string timeText(double seconds) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace

// One opened file. Reads are positioned (pread), so concurrent requests never disturb each other;
// the lock only keeps the descriptor from being closed under a read.
class AgentCore::OpenFile {
 public:
  // Takes ownership of the descriptor, which is closed by close() or at the latest by the
  // destructor.
  OpenFile(int fd, int64_t byteCount, std::string identity, std::string path)
      : byteCount(byteCount), identity(std::move(identity)), path(std::move(path)), fd_(fd) {}
  ~OpenFile() { close(); }

  // Brings an offset into 0 to byteCount, both included, so byteCount minus the result is never
  // negative.
  int64_t clamp(int64_t x) const { return std::max<int64_t>(0, std::min(byteCount, x)); }

  // Up to into.size() bytes at the start; fewer at the end of the file. Throws ReadError.
  size_t readInto(int64_t start, std::span<uint8_t> into) {
    // Shared, so reads run side by side; close() takes the same mutex exclusively and waits for
    // them. Were the descriptor closed mid-read, its number could be given to another open and the
    // next pread would return bytes of a different file.
    std::shared_lock lock(mutex_);
    if (closed_) throw ReadError("the file was closed");
    size_t done = 0;
    while (done < into.size()) {
      // pread may return less than asked for, so the loop goes on from what it has. Only a zero,
      // the end of the file, makes the result short.
      ssize_t n = ::pread(fd_, into.data() + done, into.size() - done, off_t(start) + off_t(done));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw ReadError(systemErrorText(errno));
      }
      if (n == 0) break;
      done += size_t(n);
    }
    return done;
  }

  Bytes read(int64_t start, int64_t length) {
    // A negative length counts as zero. The buffer is then cut to what was read, so a caller
    // learns of a short read from its size.
    Bytes bytes(size_t(std::max<int64_t>(0, length)));
    bytes.resize(readInto(start, bytes));
    return bytes;
  }

  // The descriptor's attributes now; nothing once closed or when they cannot be read.
  std::optional<struct stat> status() {
    std::shared_lock lock(mutex_);
    struct stat attributes {};
    if (closed_ || ::fstat(fd_, &attributes) != 0) return std::nullopt;
    return attributes;
  }

  void close() {
    std::unique_lock lock(mutex_);
    if (closed_) return;
    // Set under the exclusive lock, so a second close does nothing and a request still holding
    // this object gets a ReadError instead of using a stale descriptor.
    closed_ = true;
    ::close(fd_);
  }

  // The size at open, never updated. Ranges, chunk counts and the check before a write all measure
  // against it, even when the file has since grown or shrunk.
  const int64_t byteCount;
  const std::string identity;
  const std::string path;

 private:
  std::shared_mutex mutex_;
  int fd_;
  bool closed_ = false;
};

AgentCore::AgentCore() : AgentCore(Options{}) {}
AgentCore::AgentCore(Options options) : options_(std::move(options)) {}
AgentCore::~AgentCore() = default;

std::string AgentCore::identityText(const struct stat& status) {
  return std::to_string(uint64_t(status.st_ino)) + ":" + timeText(FileIdentity::fromStat(status).mtimeSeconds);
}

std::string AgentCore::identityText(const std::string& path) {
  struct stat status {};
  // The fallback has "?" where an inode number would stand, so it never equals the identity of a
  // file whose attributes could be read.
  if (hasNul(path) || ::stat(path.c_str(), &status) != 0) return "?:0.0";
  return identityText(status);
}

std::shared_ptr<AgentCore::OpenFile> AgentCore::file(int64_t handle) {
  // The pointer is copied under the lock and used outside it. A close meanwhile removes the entry,
  // but the object lives until the last request lets go of it.
  std::lock_guard lock(stateLock_);
  auto it = files_.find(handle);
  return it == files_.end() ? nullptr : it->second;
}

void AgentCore::handle(const AgentRequest& request, const Emit& emit, const Framing* framing) {
  try {
    std::visit(
        [&](const auto& r) {
          using T = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<T, AgentRequest::Ping>) {
            emit(AgentResponse::pong(kAgentProtocolVersion));
          } else if constexpr (std::is_same_v<T, AgentRequest::Open>) {
            open(r.path, emit);
          } else if constexpr (std::is_same_v<T, AgentRequest::Stat>) {
            stat(r.path, emit);
          } else if constexpr (std::is_same_v<T, AgentRequest::List>) {
            list(r.path, emit);
          } else if constexpr (std::is_same_v<T, AgentRequest::ReadRange>) {
            readRange(r, emit);
          } else if constexpr (std::is_same_v<T, AgentRequest::IndexLines>) {
            indexLines(r, emit, framing);
          } else if constexpr (std::is_same_v<T, AgentRequest::Search>) {
            search(r, emit);
          } else if constexpr (std::is_same_v<T, AgentRequest::Write>) {
            write(r, emit);
          } else {
            // Whatever no branch above matched lands here and has its handle closed, so a new
            // request type needs its own branch before this one.
            close(r.handle, emit);
          }
        },
        request.value);
  } catch (const std::exception& error) {
    // Only memory exhaustion gets here; the request fails instead of the whole agent.
    emit(AgentResponse::error(error.what()));
  }
}

void AgentCore::open(const std::string& path, const Emit& emit) {
  // Non-blocking, so that a named pipe without a writer cannot hold the request for ever.
  int fd = hasNul(path) ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    emit(AgentResponse::error("cannot open " + path));
    return;
  }
  // The descriptor's own attributes: the same file as the path unless it was replaced meanwhile,
  // which the identity check of a later write then notices.
  struct stat status {};
  int64_t byteCount = 0;
  // Stays so if fstat fails. The file can still be opened, but a write through the handle is
  // refused, because no readable path has this identity.
  std::string identity = "?:0.0";
  if (::fstat(fd, &status) == 0) {
    byteCount = int64_t(status.st_size);
    identity = identityText(status);
  }
  int64_t handle;
  {
    std::lock_guard lock(stateLock_);
    // Handles count up from 1 and are not given out again, so a handle that was closed cannot come
    // to mean another file.
    handle = nextHandle_++;
    files_[handle] = std::make_shared<OpenFile>(fd, byteCount, identity, path);
  }
  // Emitted after the lock is released, so a slow receiver does not hold up other requests' handle
  // lookups.
  emit(AgentResponse::opened(handle, byteCount, identity));
}

void AgentCore::stat(const std::string& path, const Emit& emit) {
  struct stat status {};
  if (hasNul(path) || ::stat(path.c_str(), &status) != 0) {
    emit(AgentResponse::error("no such path: " + path));
    return;
  }
  // stat follows links, so a link to a folder is described as a folder here, unlike in a listing.
  // A folder's size is given as 0.
  bool isDirectory = S_ISDIR(status.st_mode);
  emit(AgentResponse::pathKind(isDirectory, isDirectory ? 0 : int64_t(status.st_size)));
}

void AgentCore::list(const std::string& path, const Emit& emit) {
  struct stat status {};
  if (hasNul(path) || ::stat(path.c_str(), &status) != 0) {
    emit(AgentResponse::error("no such path: " + path));
    return;
  }
  if (!S_ISDIR(status.st_mode)) {
    emit(AgentResponse::error("not a directory: " + path));
    return;
  }
  std::vector<RemoteDirectoryEntry> entries;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      // A link is an entry of its own, never a folder: a walk of the listing must not leave the
      // folder through it (a link to "/" would list the whole host).
      bool isDirectory = entry->d_type == DT_DIR;
      // Some file systems leave the entry type unknown. The entry is then looked up itself,
      // without following a link, which keeps the same rule as the type test above.
      if (entry->d_type == DT_UNKNOWN) {
        struct stat child {};
        isDirectory = ::fstatat(::dirfd(dir), entry->d_name, &child, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(child.st_mode);
      }
      entries.push_back({std::move(name), isDirectory});
    }
    ::closedir(dir);
  }
  emit(AgentResponse::listing(std::move(entries)));
}

void AgentCore::readRange(const AgentRequest::ReadRange& request, const Emit& emit) {
  auto file = this->file(request.handle);
  if (!file) {
    emit(AgentResponse::error("bad handle"));
    return;
  }
  int64_t s = file->clamp(request.start);
  // The part of the range inside the file. With 100 bytes, start 90 and length 50 give 10 bytes;
  // start 200 is clamped to 100, leaves 0 and is answered with empty bytes, not an error.
  int64_t n = std::min(file->byteCount - s, request.length);
  if (n < 1) {
    emit(AgentResponse::bytes(""));
    return;
  }
  // Tested before any buffer is allocated. Base64 makes four characters of three bytes, so the
  // default limit of 268,435,456 lets through ranges of up to 201,326,592 bytes.
  if (Base64::encodedLength(uint64_t(n)) > uint64_t(options_.maxAnswerBytes)) {
    emit(AgentResponse::error("frame encode failed"));
    return;
  }
  Bytes bytes;
  try {
    bytes = file->read(s, n);
  } catch (const ReadError& error) {
    emit(AgentResponse::error(std::string("read failed: ") + error.what()));
    return;
  }
  // The file the bytes came from, as it is after the read: another program's change to it before
  // then (rewritten, truncated, appended to) shows in its size or time.
  std::optional<std::string> identity;
  // Both stay unset when the file was closed after the read or its attributes cannot be read; the
  // bytes are sent all the same.
  std::optional<int64_t> size;
  if (std::optional<struct stat> now = file->status()) {
    identity = identityText(*now);
    size = int64_t(now->st_size);
  }
  emit(AgentResponse::bytes(Base64::encode(bytes), std::move(identity), size));
}

AgentCore::ChunkRead AgentCore::chunkReader(std::shared_ptr<OpenFile> file) const {
  // The reader holds its own reference to the file and its own copy of the hook. Failures come
  // back as text in `error`, so the scan can store them in its result and the answer step can
  // report them in file order.
  return [file = std::move(file), hook = options_.didReadScanChunk](
             int64_t offset, std::span<uint8_t> into, std::optional<std::string>& error) -> std::optional<size_t> {
    size_t got;
    try {
      got = std::min(into.size(), file->readInto(file->clamp(offset), into));
    } catch (const std::exception& failure) {
      error = failure.what();
      return std::nullopt;
    }
    if (hook) hook();
    return got;
  };
}

// Each unit is one chunk: `scan` fills its result on a worker thread, and `answer` sends the
// results in order and returns false to end the stream. The last answer of a complete stream is
// marked as done.
void AgentCore::indexLines(const AgentRequest::IndexLines& request, const Emit& emit, const Framing* framing) {
  auto file = this->file(request.handle);
  if (!file) {
    emit(AgentResponse::error("bad handle"));
    return;
  }
  const int64_t byteCount = file->byteCount;
  // An empty file has one line, starting at 0. It would give no units below and so no answer at
  // all.
  if (byteCount == 0) {
    emit(AgentResponse::indexProgress({0}, true, request.form));
    return;
  }
  // Chunks are read, scanned and (given framing) framed on several threads at fixed offsets, while
  // the answers of the ones before them go out in file order.
  const int64_t chunkBytes = std::max<int64_t>(1, options_.indexChunk);
  // Rounded up so the remainder gets a unit: 10,000,000 bytes in chunks of 4,194,304 make 3 units,
  // the last of 1,611,392 bytes.
  const size_t units = size_t((byteCount + chunkBytes - 1) / chunkBytes);
  struct Scanned {
    std::vector<int64_t> starts;
    size_t length = 0;
    std::optional<std::string> error;
    std::string frame;  // the progress answer, framed on the scanning thread
  };
  // A chunk read short found the file shorter than it was when it was opened: the stream ends
  // there, with the starts it found.
  auto endsShort = [&](size_t unit, const Scanned& result) {
    const int64_t offset = int64_t(unit) * chunkBytes;
    return offset + int64_t(result.length) < std::min(byteCount, offset + chunkBytes);
  };
  // Moves the starts out of the result, which is left without them until takeBack or the caller
  // returns the vector. The done mark is set only when the unit reaches the size at open.
  auto progressOf = [&](size_t unit, Scanned& result) {
    const int64_t reached = int64_t(unit) * chunkBytes + int64_t(result.length);
    return AgentResponse::indexProgress(std::move(result.starts), reached >= byteCount, request.form);
  };
  // Takes an answer's vector back once it is sent: its capacity serves a later chunk, unless a
  // chunk of very short lines made it large, when every slot keeping one would add up.
  auto takeBack = [](Scanned& result, AgentResponse& progress) {
    result.starts = std::move(std::get<AgentResponse::IndexProgress>(progress.value).lineStarts);
    result.starts.clear();
    // clear() keeps the capacity; swapping with a new vector is what gives the memory back.
    if (result.starts.capacity() > kKeptLineStarts) std::vector<int64_t>().swap(result.starts);
  };
  const ChunkRead read = chunkReader(file);
  const int64_t readBytes = std::clamp<int64_t>(options_.indexRead, 1, chunkBytes);
  auto scan = [&](size_t unit, Scanned& result, Bytes& buffer) {
    const int64_t offset = int64_t(unit) * chunkBytes;
    const int64_t unitBytes = std::min(chunkBytes, byteCount - offset);
    buffer.resize(size_t(std::min(readBytes, unitBytes)));
    // Results are reused for later units, so everything the previous one left must be reset: an
    // old error or frame would be sent again as this unit's answer.
    result.starts.clear();
    result.error.reset();
    result.frame.clear();
    result.length = 0;
    // The first line has no line feed before it, so its start is added by hand.
    if (unit == 0) result.starts.push_back(0);
    while (int64_t(result.length) < unitBytes) {
      const int64_t at = offset + int64_t(result.length);
      const auto piece = std::span(buffer.data(), size_t(std::min(readBytes, unitBytes - int64_t(result.length))));
      const std::optional<size_t> got = read(at, piece, result.error);
      if (!got) return;
      LineFeeds::appendLineStarts(piece.first(*got), at, result.starts);
      result.length += *got;
      // Less than asked for means the end of the file. The length stays below the unit's size,
      // which is how endsShort recognises it.
      if (*got < piece.size()) break;
    }
    // A unit that read nothing and ends short gets no progress answer; the closing one in `answer`
    // covers it.
    if (framing && (result.length > 0 || !endsShort(unit, result))) {
      AgentResponse progress = progressOf(unit, result);
      result.frame = framing->frame(progress);
      // Kept when no frame could be made, for the answer to emit as usual.
      if (result.frame.empty()) {
        result.starts = std::move(std::get<AgentResponse::IndexProgress>(progress.value).lineStarts);
      } else {
        takeBack(result, progress);
      }
    }
  };
  auto answer = [&](size_t unit, Scanned& result) {
    if (result.error) {
      emit(AgentResponse::error("index failed: " + *result.error));
      return false;
    }
    const bool shorter = endsShort(unit, result);
    // An empty frame means that there is no framing or that none could be made. The answer is then
    // built here from the starts the scan left in place.
    if (!result.frame.empty()) {
      framing->send(std::move(result.frame));
      result.frame = {};
    } else if (result.length > 0 || !shorter) {
      AgentResponse progress = progressOf(unit, result);
      emit(progress);
      takeBack(result, progress);
    }
    if (shorter) {
      // A short unit never reaches byteCount, so its progress was not marked as done and this one
      // closes the stream. If even the first unit read nothing, start 0 has not been sent yet and
      // goes out here, as for an empty file.
      emit(AgentResponse::indexProgress(
          unit == 0 && result.length == 0 ? std::vector<int64_t>{0} : std::vector<int64_t>{}, true, request.form));
      return false;
    }
    return true;
  };
  OrderedParallelOptions parallel;
  parallel.threads = options_.scanThreads;
  // Lets results be prepared beyond those being scanned: 4 threads give 6. The maximum keeps a
  // thread count of zero or less from shrinking it.
  parallel.ahead = size_t(std::max(options_.scanThreads, 1)) + 2;
  runOrderedParallel<Scanned, Bytes>(units, parallel, scan, answer, {});
}

void AgentCore::search(const AgentRequest::Search& request, const Emit& emit) {
  auto file = this->file(request.handle);
  if (!file) {
    emit(AgentResponse::error("bad handle"));
    return;
  }
  const AgentSearchMatcher matcher(
      std::span(reinterpret_cast<const uint8_t*>(request.query.data()), request.query.size()), request.caseSensitive);
  const int64_t m = int64_t(matcher.pattern().size());
  // An empty pattern has no matches to report, and the overlap below, its length minus one, would
  // be negative.
  if (m == 0) {
    emit(AgentResponse::searchDone());
    return;
  }
  const int64_t byteCount = file->byteCount;
  const int64_t from = file->clamp(request.start);
  int64_t end = from;
  if (request.length >= 0) {
    int64_t sum;
    // A length that would overflow means up to the end of the file. A negative one leaves `end` at
    // the start, so the search finishes at once without matches.
    end = __builtin_add_overflow(from, request.length, &sum) ? byteCount : std::min(sum, byteCount);
  }
  if (from >= end) {
    emit(AgentResponse::searchDone());
    return;
  }

  // Chunks are read and scanned on several threads, each with the pattern's length minus one bytes
  // before it, so a match across a boundary is found once; matches go out in file order.
  const int64_t chunkBytes = std::max<int64_t>(1, options_.searchChunk);
  // With 5 pattern bytes and chunks of 1,048,576 from 0, the second window starts at 1,048,572. A
  // match at 1,048,574 runs past the first window and is found only in the second; the 4 repeated
  // bytes are too few to hold a whole match, so none is reported twice.
  const int64_t carry = m - 1;
  const size_t units = size_t((end - from + chunkBytes - 1) / chunkBytes);
  struct Scanned {
    std::vector<int64_t> starts;
    bool shorter = false;
    std::optional<std::string> error;
  };
  auto isWordByte = [](uint8_t b) {
    // Only ASCII letters, digits and the underscore count. The bytes of any other UTF-8 character
    // are not word bytes, so a match beside one still passes as a whole word.
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_';
  };
  const ChunkRead read = chunkReader(file);
  auto scan = [&](size_t unit, Scanned& result, Bytes& buffer) {
    const int64_t offset = from + int64_t(unit) * chunkBytes;
    const int64_t want = std::min(chunkBytes, end - offset);
    // Never before `from`: a match must lie wholly inside the requested range, so bytes ahead of
    // it take no part in the matching.
    const int64_t windowOffset = std::max(from, offset - carry);
    buffer.resize(size_t(offset + want - windowOffset));
    result.starts.clear();
    result.error.reset();
    const std::optional<size_t> got = read(windowOffset, buffer, result.error);
    if (!got) return;
    result.shorter = *got < buffer.size();
    const std::span<const uint8_t> window(buffer.data(), *got);
    // Neighbours inside the window are taken from it; only those outside cost a read.
    auto wordByte = [&](int64_t at) {
      // Bounded by the file and not by the searched range, so a word that continues past the
      // range's edge still rules a match out. The edges of the file count as word boundaries.
      if (at < 0 || at >= byteCount) return false;
      if (at >= windowOffset && at < windowOffset + int64_t(window.size())) {
        return isWordByte(window[size_t(at - windowOffset)]);
      }
      uint8_t byte;
      try {
        if (file->readInto(at, std::span(&byte, 1)) != 1) return false;
      } catch (const ReadError&) {
        return false;
      }
      return isWordByte(byte);
    };
    matcher.scan(window, [&](size_t i) {
      const int64_t start = windowOffset + int64_t(i);
      // For a 3-byte pattern found at 10, the bytes at 9 and 13 are tested; one word byte on
      // either side drops the match.
      if (request.wholeWord && (wordByte(start - 1) || wordByte(start + m))) return;
      result.starts.push_back(start);
    });
  };
  bool failed = false;
  auto answer = [&](size_t, Scanned& result) {
    if (result.error) {
      emit(AgentResponse::error("search failed: " + *result.error));
      failed = true;
      return false;
    }
    // The matches of a chunk that was read short are still sent before the search ends.
    for (int64_t start : result.starts) emit(AgentResponse::match(start, m));
    // A chunk read short found the file shorter than it was when it was opened: the search ends.
    return !result.shorter;
  };
  OrderedParallelOptions parallel;
  parallel.threads = options_.scanThreads;
  parallel.ahead = size_t(std::max(options_.scanThreads, 1)) + 2;
  runOrderedParallel<Scanned, Bytes>(units, parallel, scan, answer, {});
  // The error was the last answer; a done answer after it would make the failed search look
  // complete.
  if (failed) return;
  emit(AgentResponse::searchDone());
}

void AgentCore::close(int64_t handle, const Emit& emit) {
  std::shared_ptr<OpenFile> file;
  {
    std::lock_guard lock(stateLock_);
    auto it = files_.find(handle);
    if (it != files_.end()) {
      // Taken out of the table under its lock but closed after it is released: closing waits for
      // the file's running reads, and other requests must not wait with it.
      file = std::move(it->second);
      files_.erase(it);
    }
  }
  if (file) file->close();
  // An unknown handle is answered the same way, so closing twice is harmless.
  emit(AgentResponse::ok());
}

std::string AgentCore::notRegularFileRefusal() { return std::string(kWriteFailed) + AtomicSaver::kNotRegularFile; }

bool AgentCore::targetMatchesOpenFile(const OpenFile& file, const std::string& path) {
  if (path != file.path || hasNul(path)) return false;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  // A file replaced by a rename shows another inode, and one rewritten in place another time or
  // size. `write` asks this twice, before staging and again before the commit.
  return int64_t(status.st_size) == file.byteCount && identityText(status) == file.identity;
}

std::variant<std::map<size_t, Bytes>, AgentCore::InvalidPlan> AgentCore::validate(const std::vector<PlanPiece>& plan,
                                                                                  int64_t byteCount) {
  std::map<size_t, Bytes> added;
  for (size_t index = 0; index < plan.size(); ++index) {
    const PlanPiece& piece = plan[index];
    // Equal when both are present or both are missing, so one test refuses either case.
    if (piece.original.has_value() == piece.addedBase64.has_value()) {
      return InvalidPlan("invalid plan piece (must be exactly one of original/added)");
    }
    if (piece.original) {
      const auto& range = *piece.original;
      int64_t sum;
      // The size is tested first because the elements are read next, and the sum is tested for
      // overflow before it is compared. In a file of 100 bytes, {90, 10} passes and {90, 11} is
      // refused.
      if (range.size() != 2 || range[0] < 0 || range[1] < 0 || __builtin_add_overflow(range[0], range[1], &sum) ||
          sum > byteCount) {
        return InvalidPlan("invalid original range in plan");
      }
    } else {
      auto bytes = Base64::decode(*piece.addedBase64);
      if (!bytes) return InvalidPlan("invalid base64 in plan");
      // Keyed by the position in the plan, so `write` can walk the plan and find each added piece
      // by its index.
      added.emplace(index, std::move(*bytes));
    }
  }
  return added;
}

namespace {

void writeOrThrow(int fd, const uint8_t* data, size_t size) {
  if (int error = writeAll(fd, data, size)) throw QuarnError(systemErrorText(error));
}

}  // namespace

void AgentCore::write(const AgentRequest::Write& request, const Emit& emit) {
  auto file = this->file(request.handle);
  if (!file) {
    emit(AgentResponse::error("bad handle"));
    return;
  }
  if (!targetMatchesOpenFile(*file, request.path)) {
    emit(AgentResponse::error(kChangedSinceOpened));
    return;
  }
  // The whole plan is checked and decoded before a staging file exists, so a faulty plan leaves
  // nothing to clean up.
  auto validated = validate(request.plan, file->byteCount);
  if (auto* invalid = std::get_if<InvalidPlan>(&validated)) {
    emit(AgentResponse::error(invalid->what()));
    return;
  }
  const auto& added = std::get<std::map<size_t, Bytes>>(validated);

  std::unique_ptr<AtomicSaver::StagingFile> staging;
  try {
    staging = std::make_unique<AtomicSaver::StagingFile>(std::filesystem::path(request.path));
  } catch (const std::exception& error) {
    emit(AgentResponse::error(std::string("cannot create private temp: ") + error.what()));
    return;
  }
  // The failures below call this before they answer, so that a refused or failed write leaves no
  // staged file behind.
  auto removeStagedFile = [&] {
    staging->handle.closeQuietly();
    ::unlink(staging->url.c_str());
  };

  try {
    const int out = staging->handle.fileDescriptor();
    Bytes buffer;
    for (size_t index = 0; index < request.plan.size(); ++index) {
      const PlanPiece& piece = request.plan[index];
      if (piece.addedBase64) {
        // Cannot miss: validation stored an entry for every piece that has added bytes.
        const Bytes& bytes = added.at(index);
        writeOrThrow(out, bytes.data(), bytes.size());
        continue;
      }
      int64_t position = (*piece.original)[0];
      int64_t remaining = (*piece.original)[1];
      while (remaining > 0) {
        int64_t s = file->clamp(position);
        int64_t n = std::min(remaining, file->byteCount - s);
        if (n < 1) break;
        // At most 1 MiB is held at once. A range of 2,500,000 bytes is copied as 1,048,576,
        // 1,048,576 and 402,848.
        buffer.resize(size_t(std::min<int64_t>(n, 1'048'576)));
        size_t got = file->readInto(s, buffer);
        // The file became shorter than its size at open. The copy stops here, and the check before
        // the commit finds the changed size and refuses the write.
        if (got == 0) break;
        writeOrThrow(out, buffer.data(), got);
        position += int64_t(got);
        remaining -= int64_t(got);
      }
    }
    // The contents must be on storage before the commit puts them under the real name; otherwise a
    // crash could leave that name on incomplete data.
    staging->handle.synchronize();
    staging->handle.close();
  } catch (const std::exception& error) {
    removeStagedFile();
    emit(AgentResponse::error(std::string(kWriteFailed) + error.what()));
    return;
  }

  // The copy may have taken long, and the ranges came from a file that others can change
  // meanwhile. Without this second look, their change would be overwritten by a mix of old and new
  // bytes.
  if (!targetMatchesOpenFile(*file, request.path)) {
    removeStagedFile();
    emit(AgentResponse::error(kChangedWhileSaving));
    return;
  }

  try {
    AtomicSaver::commit(staging->url, std::filesystem::path(request.path));
  } catch (const std::exception& error) {
    removeStagedFile();
    emit(AgentResponse::error(std::string(kWriteFailed) + error.what()));
    return;
  }
  // The folder entry of the renamed file goes to storage too; a failure here changes nothing.
  int folder = ::open(std::filesystem::path(request.path).parent_path().empty()
                          ? "."
                          : std::filesystem::path(request.path).parent_path().c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  // The handle goes on reading the file it opened, not the new one. The path now has another
  // identity, so a further write needs a new open.
  emit(AgentResponse::ok());
}
}  // namespace quarn
