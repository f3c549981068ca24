#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Model/ContentProvider.h"
#include "Model/LineIndex.h"
#include "platform/OrderedParallel.h"

namespace quarn {

// A provider whose host indexes the file elsewhere (the remote agent). Batches of absolute line
// starts arrive in order, the first beginning with 0, the last with done set. indexLines blocks
// until the host's answer has ended and every batch has been delivered; it returns nothing after
// the last batch, otherwise the text of what ended the answer early (the host's error, "timeout",
// "connection closed").
class HostLineIndexing {
 public:
  using Progress = std::function<void(std::span<const int64_t> lineStarts, bool done)>;
  virtual ~HostLineIndexing() = default;
  virtual std::optional<std::string> indexLines(const Progress& onProgress) = 0;
};

// A provider whose bytes come a page per round trip (a remote file read without the agent): its
// line index is scanned a page per chunk, with as many pages read at once as it can fetch at
// once, so the first lines are known as soon as the first page has arrived.
class PagedReading {
 public:
  virtual ~PagedReading() = default;
  virtual int64_t scanChunkSize() const = 0;
  virtual int scanReadsAtOnce() const = 0;
};

// Scans the provider's bytes in chunks, reading each (in pieces of at most 256 KiB) into a buffer
// reused by its thread and finding its line feeds, and notes the digest of the last bytes. Chunks
// are scanned on up to `threads` threads and appended in order. With a start past 0 it goes on from there after the line
// starts the sink already holds: no byte-order mark, no begin().
class LocalScanLineIndexBuilder final : public LineIndexBuilder {
 public:
  // A seam for the tests that run the program (App/IndexScanHold): before a scan appends each
  // chunk after its first, it reports the lines found so far and runs the hold, which may wait
  // (asking whether the scan was cancelled meanwhile). Set once at start-up, before any document
  // opens; none by default.
  using Hold = std::function<void(const std::function<bool()>& cancelled)>;
  static void setHoldForTesting(Hold hold);

  LocalScanLineIndexBuilder(std::shared_ptr<ContentProvider> provider, int64_t chunkSize, int64_t startAt = 0,
                            int threads = defaultScanThreads());
  void build(const std::shared_ptr<LineIndexSink>& into) override;

  const std::shared_ptr<ContentProvider> provider;
  const int64_t chunkSize;
  const int64_t startAt;
  const int threads;
};

// Takes the line starts from the host. What the host sends is checked as outside input: starts must
// begin at 0, ascend strictly across batches and stay within the file; anything else, and an answer
// that ends before its last batch, fails the index with a message saying why.
class HostLineIndexBuilder final : public LineIndexBuilder {
 public:
  static constexpr const char* kInvalidIndexReason = "the host sent an invalid line index";
  // "Remote line indexing failed: <reason>. Reopen the file to retry."
  static std::string failureMessage(const std::string& reason);

  HostLineIndexBuilder(std::shared_ptr<ContentProvider> provider, std::shared_ptr<HostLineIndexing> host)
      : provider(std::move(provider)), host(std::move(host)) {}
  void build(const std::shared_ptr<LineIndexSink>& into) override;

  const std::shared_ptr<ContentProvider> provider;
  const std::shared_ptr<HostLineIndexing> host;
};

}  // namespace quarn
