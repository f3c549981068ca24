#pragma once
// Remote files reached without the agent, through plain ssh commands run one at a time: the size
// from `wc -c`, then 64 KiB pages from `dd` piped through `base64`, one ssh run per page, the most
// recently used pages kept. Reads block while pages are fetched (there is no read-ahead and no
// notice of arriving pages). The same commands serve the connection's plain probe and folder
// probe, and a saved document is uploaded with a script that stages it beside the file and
// replaces the file in one rename, refusing when the file changed meanwhile.
//
// Every command line is the shared options, the host, then one command for the host's shell in
// which every path is one single-quoted word.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/ByteRange.h"
#include "Model/ContentProvider.h"
#include "Remote/RemotePageCache.h"
#include "Remote/SSHClient.h"

namespace quarn {

class SSHByteProvider final : public ContentProvider {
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

  // Runs ssh with the arguments; its standard output when it succeeded, nothing otherwise.
  using Run = std::function<std::optional<Bytes>(const std::vector<std::string>& arguments)>;
  // Uploads a staged local file over the remote path: host, remote path, staged file, its size.
  using Uploader = std::function<bool(const std::string& host, const std::string& path,
                                      const std::filesystem::path& stagedFile, int64_t byteCount)>;

  // Reads the file's size on the host; nothing when it cannot be read (or the host would be read
  // as an option). `run` defaults to spawnSSH through /usr/bin/ssh. Blocks for one ssh run.
  static std::shared_ptr<SSHByteProvider> make(std::string host, std::string path, int64_t pageSize = kPageSize,
                                               size_t maxPages = kMaxPages, Run run = {});

  uint64_t byteCount() const override { return uint64_t(totalBytes); }
  // The bytes of the range, fetching the pages it needs; empty when any of them cannot be had.
  Bytes bytes(UByteRange in) override;
  std::string storageDescription() override { return kStorageDescription; }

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

  // The ssh arguments of an upload: the shared options, the host and the upload script, which
  // reads the new content from its standard input. Throws SSHClient::InvalidHost.
  static std::vector<std::string> uploadArguments(const std::string& host, const std::string& path, int64_t byteCount,
                                                  const std::string& tmpSuffix);
  // Runs the executable with the local file as its standard input (output and errors to the null
  // device), with no time limit: an upload lasts as long as its file takes. True on exit status 0.
  static bool spawnReadingFile(const std::string& executable, const std::vector<std::string>& arguments,
                               const std::filesystem::path& file);
  // The two together, with a new staging suffix each time; a negative size or a refused host
  // fails without running anything.
  static Uploader uploader(std::string executable = SSHClient::kExecutable);

  const std::string host;
  const std::string path;
  const int64_t pageSize;
  const size_t maxPages;
  const int64_t totalBytes;

 private:
  using Page = RemotePageCache::Page;

  SSHByteProvider(std::string host, std::string path, int64_t pageSize, size_t maxPages, Run run, int64_t totalBytes);
  Page fetch(int64_t index) const;

  const Run run_;
  RemotePageCache cache_;
};

}  // namespace quarn
