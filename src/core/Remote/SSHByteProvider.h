#pragma once
// Remote files reached without the agent, through plain ssh commands: the file's identity and
// size once, then 64 KiB pages from `dd` piped through `base64`, one ssh run per page, the most
// recently used pages kept. A run is a round trip to the host, so the views never wait for one:
// they draw the rows of pages not here yet as loading and ask for them to be fetched, and the line
// index reads a page per chunk, several at once, so the first rows show as soon as the first page
// has arrived. A page that fails is asked for again, after a pause, before the read that needs it
// fails. The page runs of one host are bounded, because they share one ssh connection and sshd
// serves only so many sessions on it; they run on threads of the host's own, where a read someone
// waits for goes before the views' warms, and a warm of a page the views no longer show is dropped.
// A reader that may not wait (HostWait::WithoutWaiting) gets only the pages held. The same commands
// serve the connection's plain probe and folder probe, and a saved document is uploaded with a
// script that stages it beside the file and replaces the file in one rename, refusing when the
// file is no longer the one that was opened.
//
// Nothing holds the file open between runs, so each page run opens it once and reads both the
// page and the identity of the file read through that one descriptor: a page of a file that is no
// longer the one opened (a new file at the path, one rewritten, truncated or grown) is no page, and
// the provider reads nothing more (HostFileReplacement).
//
// Every command line is the shared options, the host, then one command for the host's shell in
// which every path is one single-quoted word.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Model/ByteRange.h"
#include "Model/ContentProvider.h"
#include "Model/LineIndexBuilders.h"
#include "Model/ProgressiveByteSource.h"
#include "Remote/HostFileReplacement.h"
#include "Remote/RemotePageCache.h"
#include "Remote/RemoteUpload.h"
#include "Remote/SSHClient.h"

namespace quarn {

class SSHSessionSlots;

// How often a page that failed is asked for again, and the pause before each time.
struct SSHPageRetries {
  int count = 3;
  std::chrono::milliseconds pause{1000};
};

class SSHByteProvider final : public ContentProvider,
                              public ProgressiveByteSource,
                              public PagedReading,
                              public RemoteFileIdentity,
                              public HostFileReplacement,
                              public OriginalByteAvailability,
                              public std::enable_shared_from_this<SSHByteProvider> {
 public:
  // A command that has not ended by then is terminated: a host that accepts the connection and
  // then says nothing must not hold its caller for ever.
  static constexpr std::chrono::seconds kSpawnTimeout{30};
  // More output than this is no answer of ours; the command is ended and fails.
  static constexpr size_t kMaxOutputBytes = 16 * 1024 * 1024;
  static constexpr int64_t kPageSize = 65'536;
  static constexpr size_t kMaxPages = 64;
  static constexpr const char* kStorageDescription = "Remote · no agent (ssh)";
  static constexpr const char* kStagingInfix = ".quarn-tmp-";
  // Page runs of one host at once: sshd serves 10 sessions on a connection by default, and two
  // stay free for uploads and probes.
  static constexpr size_t kRunsAtOnce = 8;
  // Of those, the most the views' warms take: the rest stay free for reads someone waits for.
  static constexpr size_t kWarmsAtOnce = 6;
  // The upload script's exit statuses for its two refusals of a changed file, and for a target
  // that is a link or no regular file.
  static constexpr int kExitChangedSinceOpened = 3;
  static constexpr int kExitChangedWhileSaving = 4;
  static constexpr int kExitNotRegularFile = 5;
  // ssh's own status: the connection failed or was lost.
  static constexpr int kExitSSHFailed = 255;

  // Runs ssh with the arguments; its standard output when it succeeded, nothing otherwise.
  using Run = std::function<std::optional<Bytes>(const std::vector<std::string>& arguments)>;

  using Retries = SSHPageRetries;

  // Reads the file's identity and size on the host; nothing when the size cannot be read (or the
  // host would be read as an option). `run` defaults to spawnSSH through /usr/bin/ssh. Blocks for
  // one ssh run.
  static std::shared_ptr<SSHByteProvider> make(std::string host, std::string path, int64_t pageSize = kPageSize,
                                               size_t maxPages = kMaxPages, Run run = {}, Retries retries = {});
  ~SSHByteProvider() override;

  uint64_t byteCount() const override { return uint64_t(totalBytes); }
  // The bytes of the range, fetching the pages it needs (several at once); empty when any of them
  // cannot be had.
  Bytes bytes(UByteRange in) override;
  size_t read(uint64_t offset, std::span<uint8_t> into) override;
  std::string storageDescription() override { return kStorageDescription; }

  // ProgressiveByteSource: the pages a view waits for are fetched on the pool.
  std::vector<ByteRange> pendingRanges(ByteRange in) override;
  void warm(ByteRange range) override;
  std::function<void()> onReady() const override;
  void setOnReady(std::function<void()> callback) override;

  // PagedReading: a page per chunk, as many at once as the host's runs allow.
  int64_t scanChunkSize() const override { return pageSize; }
  int scanReadsAtOnce() const override { return int(kRunsAtOnce); }

  // RemoteFileIdentity: what `stat` printed for the file before its size was read, and what it
  // prints now.
  std::optional<std::string> identityOnHost() const override { return identity; }
  std::optional<std::string> identityOnHostNow() const override;

  // HostFileReplacement: known only on a host whose `stat` printed the identity at open.
  // OriginalByteAvailability: the file's pages not held cannot be read any more once it changed.
  bool originalBytesUnavailable() override { return isReplacedOnHost(); }

  // Runs ssh with the arguments (its standard input and standard error the null device) and
  // answers its whole standard output when it exits with status 0; nothing when it cannot start,
  // fails, runs past the limit or prints too much. Blocks its caller.
  static std::optional<Bytes> spawnSSH(const std::vector<std::string>& arguments,
                                       const std::string& executable = SSHClient::kExecutable,
                                       std::chrono::milliseconds limit = kSpawnTimeout);
  // spawnSSH through another executable.
  static Run runner(std::string executable);
  // The size `wc -c` printed: decimal digits with an optional "+", blanks around, within signed
  // 64 bits; nothing for anything else.
  static std::optional<int64_t> parseSize(const Bytes& output);
  // The command that prints the file's identity line (nothing on a host whose `stat` is unknown,
  // or for a missing file).
  static std::string identityCommand(const std::string& path);
  // The identity line, then the file's size, of the file the path names, opened once.
  static std::string openCommand(const std::string& path);
  // The page's bytes in Base64 from `dd`. Checked, the path is opened once and the page read through
  // that descriptor, and the identity line of the file read follows on a line of its own:
  // "identity:" and the line (nothing after the colon when `stat` printed none).
  static std::string pageCommand(const std::string& path, int64_t pageSize, int64_t index, bool checked);

  // The ssh arguments of an upload: the shared options, the host and the upload script, which
  // reads the new content from its standard input and, given an identity, first checks that the
  // target still has it. Throws SSHClient::InvalidHost.
  static std::vector<std::string> uploadArguments(const std::string& host, const std::string& path, int64_t byteCount,
                                                  const std::string& tmpSuffix,
                                                  const std::optional<std::string>& expectedIdentity = std::nullopt);
  // Runs the executable with the local file as its standard input (output and errors to the null
  // device), with no time limit: an upload lasts as long as its file takes. True on exit status 0.
  static bool spawnReadingFile(const std::string& executable, const std::vector<std::string>& arguments,
                               const std::filesystem::path& file);
  // The same, answering the wait status; nothing when the file cannot be opened or the program
  // cannot start. While it runs, `onProgress` is told every so often how far into the file the
  // program has read.
  static std::optional<int> spawnReadingFileStatus(const std::string& executable,
                                                   const std::vector<std::string>& arguments,
                                                   const std::filesystem::path& file,
                                                   const std::function<void(int64_t read)>& onProgress = {});
  // How often an upload's progress is looked at.
  static constexpr std::chrono::milliseconds kUploadProgressInterval{250};
  // The two together, with a new staging suffix each time; a negative size or a refused host
  // fails without running anything.
  static RemoteUploader uploader(std::string executable = SSHClient::kExecutable);

  const std::string host;
  const std::string path;
  const int64_t pageSize;
  const size_t maxPages;
  const int64_t totalBytes;
  const std::optional<std::string> identity;

 private:
  using Page = RemotePageCache::Page;

  SSHByteProvider(std::string host, std::string path, int64_t pageSize, size_t maxPages, Run run, Retries retries,
                  int64_t totalBytes, std::optional<std::string> identity);
  // Copies [offset, end) into `into`; false when a page cannot be had.
  bool copy(int64_t offset, int64_t end, uint8_t* into);
  // Whether this thread may wait for the pages first ... last to be fetched; when it may not
  // (HostWait::WithoutWaiting), they are warmed instead.
  bool mayWaitFor(int64_t first, int64_t last);
  // Asks for the page until it arrives or the retries are spent: in one of the host's slots.
  Page fetch(int64_t index) const;
  // The same from any thread, waiting for a slot.
  Page fetchInSlot(int64_t index) const;
  Page fetchOnce(int64_t index) const;
  // The page's bytes from a checked page run's output; nothing when the identity after them is not
  // the opened file's (the provider is then marked changed) or the output is no such run's.
  std::optional<std::string_view> checkedPage(std::string_view output) const;

  const Run run_;
  const Retries retries_;
  const std::shared_ptr<SSHSessionSlots> slots_;
  RemotePageCache cache_;
};

}  // namespace quarn
