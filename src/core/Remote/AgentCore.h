#pragma once
// The remote agent's work: files opened by handle, paths described and listed, byte ranges read,
// line starts and pattern matches streamed chunk by chunk, and new versions of a file written
// from a plan of original ranges and added bytes. Requests run on many threads at once; the only
// shared state is the table of open files. It knows nothing of frames or standard input.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "Remote/AgentProtocol.h"
#include "platform/OrderedParallel.h"

struct stat;

namespace quarn {

class AgentCore {
 public:
  struct Options {
    // Bytes of a line index per answer: each is one unit of the parallel scan, and large ones
    // keep the threads' hand-offs (costly wake-ups) few.
    int64_t indexChunk = 4'194'304;
    // Bytes read at once within an index answer: the buffer of each scanning thread, small enough
    // to stay in the processor's cache between the read and the scan.
    int64_t indexRead = 262'144;
    // Threads that read and scan the chunks of a line index or a search ahead of the answers,
    // which go out in file order from the request's own thread.
    int scanThreads = std::min(4, defaultScanThreads());
    int64_t searchChunk = 1'048'576;  // bytes read per step when searching
    // The largest answer that can still be framed: a range whose base64 text alone would exceed
    // it is refused before it is read, with the answer the server would give after reading it.
    int64_t maxAnswerBytes = 268'435'456;
    // Called after every read of an index or a search, on the thread that read it; tests
    // use it to act mid-stream.
    std::function<void()> didReadScanChunk;
  };

  class InvalidPlan : public QuarnError {
   public:
    using QuarnError::QuarnError;
  };

  using Emit = std::function<void(const AgentResponse&)>;
  // How a server that frames the answers lets a stream frame its bulk on the threads that scan:
  // `frame` makes an answer's frame on any thread, `send` hands frames on in the stream's order.
  struct Framing {
    std::function<std::string(const AgentResponse&)> frame;
    std::function<void(std::string&&)> send;
  };

  // The refusals of a write whose target is not the file that was opened; the saves without the
  // agent refuse in the same words.
  static constexpr const char* kChangedSinceOpened = "write refused: the remote file changed since it was opened";
  static constexpr const char* kChangedWhileSaving = "write refused: the remote file changed while it was being saved";
  // What a write that fails says before the failure's own words.
  static constexpr const char* kWriteFailed = "write failed: ";
  // A write to a path that is a symbolic link or no regular file fails in the atomic saver's words;
  // the saves without the agent refuse such a path in the same words.
  static std::string notRegularFileRefusal();

  AgentCore();
  explicit AgentCore(Options options);
  ~AgentCore();
  AgentCore(const AgentCore&) = delete;
  AgentCore& operator=(const AgentCore&) = delete;

  // Runs the request to its end on the calling thread and emits its answers in order. Never
  // throws: every failure is an `error` answer. With framing, a line index sends its progress
  // answers framed instead of emitting them.
  void handle(const AgentRequest& request, const Emit& emit, const Framing* framing = nullptr);

  // "<inode>:<modification time>", the time in seconds with a fractional part and never in
  // exponent notation; "?:0.0" when the path's attributes cannot be read.
  static std::string identityText(const std::string& path);
  static std::string identityText(const struct stat& status);
  // The decoded added pieces by their index in the plan, or the first fault of the plan.
  static std::variant<std::map<size_t, Bytes>, InvalidPlan> validate(const std::vector<PlanPiece>& plan,
                                                                     int64_t byteCount);

 private:
  class OpenFile;

  std::shared_ptr<OpenFile> file(int64_t handle);
  void open(const std::string& path, const Emit& emit);
  void stat(const std::string& path, const Emit& emit);
  void list(const std::string& path, const Emit& emit);
  void readRange(const AgentRequest::ReadRange& request, const Emit& emit);
  // Reads up to into.size() bytes at the offset for a stream's scan, and calls the chunk hook.
  // A failed read gives nothing and leaves its reason in `error`.
  using ChunkRead =
      std::function<std::optional<size_t>(int64_t offset, std::span<uint8_t> into, std::optional<std::string>& error)>;
  ChunkRead chunkReader(std::shared_ptr<OpenFile> file) const;
  void indexLines(const AgentRequest::IndexLines& request, const Emit& emit, const Framing* framing);
  void search(const AgentRequest::Search& request, const Emit& emit);
  void write(const AgentRequest::Write& request, const Emit& emit);
  void close(int64_t handle, const Emit& emit);
  bool targetMatchesOpenFile(const OpenFile& file, const std::string& path);

  Options options_;
  std::mutex stateLock_;
  std::map<int64_t, std::shared_ptr<OpenFile>> files_;
  int64_t nextHandle_ = 1;
};

}  // namespace quarn
